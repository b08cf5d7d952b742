// The scale's reply frame: STX, exactly 5 printable characters, ETX.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace z38driver {

inline constexpr char ENQ = 0x05;
inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr std::size_t weightTextLength = 5;

// What the bytes received so far after a request amount to.
enum class FrameKind {
    Incomplete,  // no complete frame yet: keep waiting
    Weight,      // a weight; `text` holds its 5 characters as sent
    NotStable,   // IIIII
    Negative,    // NNNNN
    Overload,    // SSSSS
    Malformed,   // a frame started but broke the format: give up on this reply
};

struct Frame {
    FrameKind kind = FrameKind::Incomplete;
    std::string text;  // the 5 characters between STX and ETX (Weight and the status kinds)
};

// Decides the reply from everything received since the request. Bytes
// before the first STX are line noise and skipped; what follows the ETX is
// ignored.
Frame parseReply(std::string_view received);

// How many bytes at the start of `received` are line noise (all of them when
// no STX has come): dropping them changes no verdict of parseReply, and
// keeps what a reader holds to one frame whatever a device sends.
std::size_t leadingNoise(std::string_view received);

const char *describe(FrameKind kind);

}  // namespace z38driver
