// A scale that sends its weight without being asked, line after line:
// "ST,GS,+  1.234kg" CR LF. The header is ST (stable), US (unstable) or OL
// (overloaded); the second field GS (gross) or NT (net); then the signed
// weight and its unit.
//
// A reading takes the first whole line that began after it started: what
// waited in the buffer is discarded, what arrives within the settle window
// (bytes a USB adapter still held at the call) is thrown away, and the line
// under way when the window ends is skipped, as its beginning is gone or
// older than the call. A reply therefore starts at the LF that ended the
// line before it.
#pragma once

#include "driver/protocols/WireProtocol.h"

namespace z38driver {

// Longer than a USB serial adapter keeps bytes back: its latency timer
// (16 ms on FTDI's, up to about 40 ms on others) plus USB scheduling.
inline constexpr std::chrono::milliseconds streamSettle{50};

extern const WireProtocol streamProtocol;

}  // namespace z38driver
