// One serial device (\\.\COMn), opened exclusively with the scale's line
// settings, through the Win32 communications API.
#pragma once

#include "driver/Clock.h"
#include "driver/Outcome.h"
#include "driver/os/win32/SerialSettings.h"

#include <chrono>
#include <string>
#include <string_view>
#include <windows.h>

namespace z38driver {

class SerialPort {
public:
    SerialPort(std::string device, SerialSettings settings);
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens the device with no sharing (a port another program holds is
    // refused and left as it was), keeps its line settings and time-outs
    // for close() and sets the scale's. A failure leaves the port closed.
    // Besides the system's own exclusion, the port is claimed by a named
    // object of the session that lives as long as this open (a process
    // that dies gives it up): a second program of ours is refused even
    // where the system lets two open one device (Wine does).
    Outcome open();
    // Gives the device back with the settings open() found; nothing when
    // closed.
    void close();
    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Sets other line settings on the open device; close() still puts back
    // what open() found.
    Outcome changeSettings(SerialSettings settings);
    // A COM port is always a line of its own.
    bool isPseudoTerminal() const { return false; }

    // True when the device reports an error of its own (an adapter pulled).
    bool hungUp() const;

    // Throws away whatever arrived and was not read.
    Outcome discardInput();
    // Writes all of `bytes` before `deadline`.
    Outcome write(std::string_view bytes, Clock::time_point deadline);
    // Appends to `received` what arrives, waiting until something does or
    // `deadline` passes. Returns success with nothing appended on time-out.
    Outcome readSome(std::string &received, Clock::time_point deadline);
    // Sleeps as long as `count` more characters take to cross the line (not
    // past `deadline`).
    void awaitCharacters(std::size_t count, Clock::time_point deadline) const;

    const std::string &device() const { return device_; }
    const SerialSettings &settings() const { return settings_; }

private:
    Outcome configure();
    // Claims the port among this session's processes; false when another
    // holds it.
    bool claim();
    void release();
    Outcome openFailure(DWORD error) const;
    // Sets the time-outs that make the next read or write wait at most
    // `milliseconds` (a read returning as soon as anything has arrived).
    bool setTimeouts(DWORD milliseconds);

    std::string device_;
    SerialSettings settings_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE claim_ = nullptr;
    DCB found_{};
    COMMTIMEOUTS foundTimeouts_{};
    DWORD timeoutSet_ = 0;  // of the time-outs last set; 0 = none yet
};

}  // namespace z38driver
