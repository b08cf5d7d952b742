// A balance asked with "S" CR LF for its next stable weight, which answers
// one line ended by CR LF: "S S     12.345 kg" (a stable weight), "S I"
// (it cannot now: busy, or no stable weight within its own time), "S +"
// (over its range), "S -" (under it), or "ES", "ET", "EL" (a command,
// transmission or logical error). "S D", a weight in motion, answers only
// "SI", which is never sent: a weight is always a stable one.
#pragma once

#include "driver/protocols/WireProtocol.h"

namespace z38driver {

extern const WireProtocol sSiProtocol;

}  // namespace z38driver
