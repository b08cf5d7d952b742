// A scale asked in two steps: ENQ, to which it answers ACK; then DC1, to
// which it answers SOH STX, a status character (S stable, U unstable, F
// overloaded), the sign, six characters of weight with its point, a
// two-character unit, the BCC (the XOR of the bytes from the status
// character through the unit), ETX EOT. A NAK to the ENQ is a refusal.
#pragma once

#include "driver/protocols/WireProtocol.h"

namespace z38driver {

extern const WireProtocol enqAckDc1Protocol;

// The BCC of a frame's checked bytes: their XOR.
char blockCheck(std::string_view bytes);

}  // namespace z38driver
