// A scale polled with "W": STX, the weight with a point (blanks before it,
// a trailing N for a net weight), CR; without a valid weight STX, '?', a
// status byte, CR. The frame names no unit: kg unless the port's line
// says `unit=g` or `unit=kg`, and a weight without a point is read only
// when the line names its unit.
#pragma once

#include "driver/protocols/WireProtocol.h"

namespace z38driver {

extern const WireProtocol wPollProtocol;

}  // namespace z38driver
