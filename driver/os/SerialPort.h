// One serial device, opened exclusively with the scale's line settings. The
// interface is the same on every system; what holds the open device (a
// descriptor and its termios, or a handle and its DCB) is each system's own.
#pragma once

#include "driver/Clock.h"
#include "driver/Outcome.h"
#include "driver/SerialSettings.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace z38driver {

class SerialPort {
public:
    SerialPort(std::string device, SerialSettings settings);
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens the device exclusively, keeping its own settings for close(),
    // and sets the scale's. A failure leaves the port closed; when the
    // device is another program's, it is left exactly as it was found.
    // On POSIX an advisory lock that holds against every process, root
    // included, plus TIOCEXCL take it; on Windows the device opened with no
    // sharing plus a named object of the session that lives as long as
    // this open, since some systems (Wine) let two open one device.
    Outcome open();
    // Gives the device back as it was found (line settings, exclusive
    // flag, time-outs); nothing when closed.
    void close();
    bool isOpen() const;
    // Sets other line settings on the open device; close() still puts back
    // what open() found.
    Outcome changeSettings(SerialSettings settings);
    // True when the open device is a pseudo-terminal, which has no line to
    // frame: only its speed is set. A COM port never is.
    bool isPseudoTerminal() const;

    // True when the device has hung up or reports an error (an adapter
    // pulled, the other side gone) while idle.
    bool hungUp() const;

    // Throws away whatever arrived and was not read.
    Outcome discardInput();
    // Writes all of `bytes` before `deadline`.
    Outcome write(std::string_view bytes, Clock::time_point deadline);
    // Appends to `received` what arrives, waiting until something does or
    // `deadline` passes. Returns success with nothing appended on time-out.
    Outcome readSome(std::string &received, Clock::time_point deadline);
    // Sleeps as long as `count` more characters take to cross the line (not
    // past `deadline`): none of them can be read sooner, so a reader that
    // needs them all wakes once instead of once a character.
    void awaitCharacters(std::size_t count, Clock::time_point deadline) const;

    const std::string &device() const { return device_; }
    const SerialSettings &settings() const { return settings_; }

private:
    struct Line;  // the open device, as each system holds it

    std::string device_;
    SerialSettings settings_;
    std::unique_ptr<Line> line_;
};

}  // namespace z38driver
