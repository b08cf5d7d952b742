// The default scale: ENQ, answered by STX, five characters, ETX. The five
// characters are the weight text as sent; IIIII, NNNNN and SSSSS are the
// scale's status (in motion, negative, overloaded).
#pragma once

#include "driver/protocols/WireProtocol.h"

namespace z38driver {

extern const WireProtocol enqStx5Protocol;

}  // namespace z38driver
