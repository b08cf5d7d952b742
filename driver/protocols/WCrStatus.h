// A scale polled with "W" CR that answers LF, the signed weight with its
// point and a two-character unit, CR, LF, two status characters, CR, ETX;
// with no weight to give LF, the status characters, CR, ETX; to a request
// it does not know, LF '?' CR. The LF before and the CR after the status
// characters are optional (some scales leave them out).
#pragma once

#include "driver/protocols/WireProtocol.h"

namespace z38driver {

extern const WireProtocol wCrStatusProtocol;

}  // namespace z38driver
