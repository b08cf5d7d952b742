// A scale that sends its weight without being asked, line after line:
// "ST,GS,+  1.234kg" CR LF. The header is ST (stable), US (unstable) or OL
// (overloaded); the second field GS (gross) or NT (net); then the signed
// weight and its unit.
//
// A reading takes the first whole line that began after it started: what
// waited in the buffer is discarded, and the line under way when reading
// starts is skipped, as its beginning is gone or older than the call. A
// reply therefore starts at the LF that ended the line before it.
#pragma once

#include "WireProtocol.h"

namespace z38driver {

extern const WireProtocol streamProtocol;

}  // namespace z38driver
