/*
 * Finds one frame in the bytes received so far and names what it says; nothing is kept between
 * calls, so a caller passes the growing buffer again while the verdict is Incomplete.
 */
#include "driver/ScaleFrame.h"

namespace z38driver {
namespace {

// Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it is
// unsigned they fail the upper.
bool printable(char c) { return c >= 0x20 && c <= 0x7E; }

FrameKind classify(std::string_view text)
{
    if (text == "IIIII") return FrameKind::NotStable;
    if (text == "NNNNN") return FrameKind::Negative;
    if (text == "SSSSS") return FrameKind::Overload;
    return FrameKind::Weight;
}

}  // namespace

Frame parseReply(std::string_view received)
{
    const std::size_t start = received.find(STX);
    if (start == std::string_view::npos)
        return {};
    const std::string_view body = received.substr(start + 1);
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == ETX) {
            // The index counts from just after STX, so in STX 00123 ETX the ETX sits at 5; one at
            // 3 is malformed.
            if (i != weightTextLength)
                return {FrameKind::Malformed, {}};
            const std::string_view text = body.substr(0, weightTextLength);
            return {classify(text), std::string(text)};
        }
        // A sixth character or a control byte, a second STX included, settles the verdict at once
        // instead of leaving the caller waiting.
        if (i >= weightTextLength || !printable(body[i]))
            return {FrameKind::Malformed, {}};
    }
    return {};
}

std::size_t leadingNoise(std::string_view received)
{
    const std::size_t start = received.find(STX);
    return start == std::string_view::npos ? received.size() : start;
}

const char *describe(FrameKind kind)
{
    switch (kind) {
    case FrameKind::Incomplete: return "incomplete reply";
    case FrameKind::Weight: return "weight";
    case FrameKind::NotStable: return "scale not stable";
    case FrameKind::Negative: return "negative weight";
    case FrameKind::Overload: return "scale overloaded";
    case FrameKind::Malformed: return "malformed reply";
    }
    return "unknown";
}

}  // namespace z38driver
