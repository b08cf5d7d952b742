// Serial line settings as termios values.
#pragma once

#include "driver/SerialSettings.h"

#include <termios.h>

namespace z38driver {

// Sets `t` to raw 8-bit-clean mode with the given settings: 1 stop bit, no
// flow control, receiver on, modem lines ignored, one byte makes a read
// (the port is used non-blocking: an empty line reads as EAGAIN).
void applySettings(termios &t, const SerialSettings &settings);

// True when the line settings of `t` are those of `settings` (what the
// device actually took after tcsetattr).
bool hasSettings(const termios &t, const SerialSettings &settings);

// Unix98 pseudo-terminal slaves have majors 136 to 143.
inline bool isPseudoTerminalMajor(unsigned int deviceMajor) { return deviceMajor >= 136 && deviceMajor <= 143; }

}  // namespace z38driver
