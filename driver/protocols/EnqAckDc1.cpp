/*
 * Judges both answers of a two-step exchange: one byte after ENQ, a fixed-length frame after DC1.
 * The step number selects the rules for skipping noise, parsing and shortest length alike. An
 * empty Reply means that more bytes are needed, and parse starts again from the first byte on the
 * next call, as nothing is stored between calls. Once the frame is whole, frameVerdict checks its
 * form and check byte before it looks at the status or the weight.
 */
#include "driver/protocols/EnqAckDc1.h"

#include "driver/protocols/FrameText.h"
#include "driver/ScaleFrame.h"

namespace z38driver {

char blockCheck(std::string_view bytes)
{
    unsigned char check = 0;
    for (char c : bytes)
        check ^= static_cast<unsigned char>(c);
    return static_cast<char>(check);
}

namespace {

// SOH STX | status sign weight(6) unit(2) | BCC ETX EOT
constexpr std::size_t checkedStart = 2, checkedLength = 1 + 1 + 6 + 2;
// 2 + 10 = 12, so the BCC sits at index 12, ETX at 13 and EOT at 14, which makes a frame 15 bytes
// long.
constexpr std::size_t bccAt = checkedStart + checkedLength;
constexpr std::size_t frameLength = bccAt + 3;

Reply frameVerdict(std::string_view frame)
{
    const std::string_view checked = frame.substr(checkedStart, checkedLength);
    if (firstUnprintable(checked) != std::string_view::npos)
        return malformed("unexpected byte in '" + shownBytes(checked) + "'");
    if (frame[bccAt + 1] != ETX || frame[bccAt + 2] != EOT)
        return malformed("frame not ended by ETX EOT");
    if (frame[bccAt] != blockCheck(checked))
        return malformed("check byte does not match the frame");
    const char state = checked[0], sign = checked[1];
    if (sign != '+' && sign != '-' && sign != ' ')
        return malformed("unexpected sign '" + shownBytes(std::string_view(&sign, 1)) + "'");
    switch (state) {
    // The sign stays with the six weight characters (indexes 1 to 7), so it reaches gramsText as
    // part of the number; the unit is at 8 and 9.
    case 'S': return weighed(gramsText(checked.substr(1, 7), checked.substr(8, 2)));
    case 'U': return status(Reason::NotStable, "scale not stable");
    case 'F': return status(Reason::Overload, "scale overloaded");
    default: return malformed("unexpected status '" + shownBytes(checked.substr(0, 1)) + "'");
    }
}

std::size_t leadingNoise(std::string_view received, int step)
{
    // After DC1 an ACK counts as noise, so one left over from the first step cannot hold up the
    // frame behind it.
    return step == 0 ? noiseBefore(received, std::string_view("\x06\x15", 2)) : noiseBefore(received, "\x01");
}

Reply parse(std::string_view received, int step, const ProtocolOptions &)
{
    if (received.empty())
        return {};
    if (step == 0) {
        if (received.front() == ACK)
            return {ReplyKind::Next, {}, Reason::Other, {}, 1};
        if (received.front() == NAK)
            return status(Reason::ScaleError, "the scale refused the request (NAK)");
        return {};
    }
    if (received.front() != SOH)
        return {};
    // A wrong second byte fails at once instead of waiting for all 15 bytes.
    if (received.size() >= 2 && received[1] != STX)
        return malformed("SOH not followed by STX");
    if (received.size() < frameLength)
        return {};
    return frameVerdict(received.substr(0, frameLength));
}

std::size_t shortestReply(int step) { return step == 0 ? 1 : frameLength; }

bool beginsFrame(char byte) { return byte == ACK || byte == SOH; }

}  // namespace

const WireProtocol enqAckDc1Protocol = {"enq-ack-dc1",
                                        {std::string_view(&ENQ, 1), std::string_view(&DC1, 1)},
                                        leadingNoise,
                                        parse,
                                        shortestReply,
                                        beginsFrame};

}  // namespace z38driver
