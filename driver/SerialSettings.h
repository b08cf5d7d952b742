// The serial settings named by the contract's index tables, as termios values.
#pragma once

#ifdef _WIN32
#include "driver/os/win32/SerialSettings.h"
#else

#include "driver/PortDevicePath.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <termios.h>

namespace z38driver {

struct SerialSettings {
    speed_t speed = B2400;
    tcflag_t characterSize = CS7;  // CS7 or CS8
    tcflag_t parity = 0;           // the parity bits of c_cflag: 0, PARENB, PARENB|PARODD or PARENB|CMSPAR

    bool operator==(const SerialSettings &) const = default;
};

// The settings for a baud index (0 = 2400, 1 = 4800, 2 = 9600), a data-bits
// index (0 = 7, 1 = 8) and a parity index (0 none, 1 odd, 2 even, 3 space);
// nothing when an index lies outside its table.
std::optional<SerialSettings> settingsFromIndices(int32_t baudIndex, int32_t dataBitsIndex, int32_t parityIndex);

// Sets `t` to raw 8-bit-clean mode with the given settings: 1 stop bit, no
// flow control, receiver on, modem lines ignored, one byte makes a read
// (the port is used non-blocking: an empty line reads as EAGAIN).
void applySettings(termios &t, const SerialSettings &settings);

// True when the line settings of `t` are those of `settings` (what the
// device actually took after tcsetattr).
bool hasSettings(const termios &t, const SerialSettings &settings);

// How long one character takes on a line with these settings: a start bit,
// the data bits, the parity bit if any and one stop bit.
std::chrono::nanoseconds characterTime(const SerialSettings &settings);

}  // namespace z38driver

#endif  // _WIN32
