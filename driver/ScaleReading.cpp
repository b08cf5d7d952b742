#include "ScaleReading.h"

#include "ScaleFrame.h"

#include <charconv>
#include <cstring>

namespace z38driver {
namespace {

// STX, the weight text, ETX.
constexpr std::size_t frameLength = weightTextLength + 2;

Reading lost(const Outcome &outcome) { return {outcome, {}, true, false}; }

Reading failed(std::string why, Reason reason, bool replyMayFollow)
{
    return {Outcome::failure(std::move(why), reason), {}, false, replyMayFollow};
}

Reason reasonOf(FrameKind kind)
{
    switch (kind) {
    case FrameKind::NotStable: return Reason::NotStable;
    case FrameKind::Negative: return Reason::Negative;
    case FrameKind::Overload: return Reason::Overload;
    default: return Reason::BadFrame;
    }
}

}  // namespace

Reading requestWeight(SerialPort &port, std::chrono::milliseconds timeout)
{
    if (Outcome discarded = port.discardInput(); !discarded)
        return lost(discarded);
    const Clock::time_point deadline = Clock::now() + timeout;
    if (Outcome sent = port.write(std::string_view(&ENQ, 1), deadline); !sent)
        return lost(sent);

    std::string received;
    std::size_t arrived = 0;
    bool paced = false;
    for (;;) {
        const std::size_t before = received.size();
        if (Outcome read = port.readSome(received, deadline); !read) {
            Reading gone = lost(read);
            gone.bytesReceived = arrived;
            return gone;
        }
        arrived += received.size() - before;
        Reading reading;
        if (received.size() == before) {
            reading = failed(arrived == 0 ? "no reply from the scale within " + std::to_string(timeout.count()) +
                                                " ms: the line stayed silent; check the cable and the scale's speed "
                                                "and settings (scale-probe finds them)"
                                          : "no complete reply from the scale within " +
                                                std::to_string(timeout.count()) + " ms (" + std::to_string(arrived) +
                                                " bytes of something else)",
                             Reason::NoReply, true);
        } else {
            received.erase(0, leadingNoise(received));
            const Frame frame = parseReply(received);
            if (frame.kind == FrameKind::Incomplete) {
                // Once a frame has begun (what is left starts with its STX), the
                // rest of it cannot arrive sooner than the line carries it: the
                // next look comes then, one wake-up instead of one a character.
                // What is still missing after that is read as it arrives.
                if (!paced && !received.empty() && received.size() < frameLength) {
                    port.awaitCharacters(frameLength - received.size(), deadline);
                    paced = true;
                }
                continue;
            }
            if (frame.kind == FrameKind::Weight)
                reading = {Outcome::success(), frame.text, false, false};
            else
                reading = failed(std::string("the scale answered: ") + describe(frame.kind), reasonOf(frame.kind),
                                 frame.kind == FrameKind::Malformed);
            reading.frame = frame.kind;
        }
        reading.bytesReceived = arrived;
        return reading;
    }
}

std::chrono::milliseconds replyTimeout(const char *value)
{
    if (value == nullptr || value[0] == '\0')
        return defaultReplyTimeout;
    const char *end = value + std::strlen(value);
    long milliseconds = 0;
    const auto [stop, error] = std::from_chars(value, end, milliseconds);
    if (error != std::errc() || stop != end || milliseconds < 1 || milliseconds > 600000)
        return defaultReplyTimeout;
    return std::chrono::milliseconds(milliseconds);
}

void LateReply::expect(std::chrono::milliseconds timeout) { expectSince(Clock::now(), timeout); }

void LateReply::expectSince(Clock::time_point since, std::chrono::milliseconds window)
{
    quietSince_ = since;
    window_ = window;
}

LateReply::Wait LateReply::awaitQuietLine(SerialPort &port)
{
    if (!quietSince_)
        return {};
    const Clock::time_point giveUp = Clock::now() + 2 * window_;
    std::string arrived;
    for (;;) {
        // What waits unread arrived at some moment we cannot know: a frame
        // start in it counts as just now.
        arrived.clear();
        if (Outcome read = port.readSome(arrived, std::min(*quietSince_ + window_, giveUp)); !read) {
            forget();
            return {read, true};
        }
        const Clock::time_point now = Clock::now();
        if (arrived.find(STX) != std::string::npos)
            quietSince_ = now;
        else if (now >= *quietSince_ + window_) {
            // Bytes that begin no frame are skipped by any reply's parse,
            // and the request discards what is still queued.
            forget();
            return {};
        }
        if (now >= giveUp)
            return {Outcome::failure("the line did not fall quiet within " + std::to_string((2 * window_).count()) +
                                         " ms after the failed reading",
                                     Reason::LineNotQuiet),
                    false};
    }
}

}  // namespace z38driver
