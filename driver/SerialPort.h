// One serial device, opened exclusively with the scale's line settings.
#pragma once

#ifdef _WIN32
#include "driver/os/win32/SerialPort.h"
#else

#include "driver/Clock.h"
#include "driver/Outcome.h"
#include "driver/SerialSettings.h"

#include <chrono>
#include <string>
#include <termios.h>

namespace z38driver {

// Unix98 pseudo-terminal slaves have majors 136 to 143.
inline bool isPseudoTerminalMajor(unsigned int deviceMajor) { return deviceMajor >= 136 && deviceMajor <= 143; }

class SerialPort {
public:
    SerialPort(std::string device, SerialSettings settings);
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens the device non-blocking, takes it exclusively (an advisory lock
    // that holds against every process, root included, plus TIOCEXCL) and
    // sets raw mode with the settings, keeping the device's own settings
    // for close(). A failure leaves the port closed; when the device is
    // another program's, it is left exactly as it was found.
    Outcome open();
    // Gives the device back as it was found (line settings, exclusive
    // flag); nothing when closed.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Sets other line settings on the open device; close() still puts back
    // what open() found.
    Outcome changeSettings(SerialSettings settings);
    // True when the open device is a pseudo-terminal, which has no line to
    // frame: only its speed is set.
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
    Outcome configure();
    // The failed open's reason, with what to do about a permission denied.
    Outcome openFailure(int error) const;
    // Closes a descriptor that never owned the device: no flush, no ioctl.
    void abandon();
    // Waits for `events` on the device until `deadline`; false on time-out.
    Outcome waitFor(short events, Clock::time_point deadline, bool &ready);

    std::string device_;
    SerialSettings settings_;
    int fd_ = -1;
    std::chrono::nanoseconds characterTime_{0};  // of the line as it was set up
    termios found_{};          // the device's settings when we took it
    bool foundExclusive_ = false;  // whether it was already in exclusive mode
};

}  // namespace z38driver

#endif  // _WIN32
