#include "driver/ScaleReading.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace z38driver {
namespace {

Reading lost(const Outcome &outcome, std::size_t arrived = 0)
{
    Reading gone{outcome, {}, true, false};
    gone.bytesReceived = arrived;
    return gone;
}

Reading failed(std::string why, Reason reason, bool replyMayFollow)
{
    return {Outcome::failure(std::move(why), reason), {}, false, replyMayFollow};
}

Reading timedOut(std::chrono::milliseconds timeout, std::size_t arrived, bool asked)
{
    const std::string within = std::to_string(timeout.count()) + " ms";
    return failed(arrived == 0 ? "no reply from the scale within " + within +
                                     ": the line stayed silent; check the cable and the scale's speed and settings "
                                     "(scale-probe finds them)"
                               : "no complete reply from the scale within " + within + " (" +
                                     std::to_string(arrived) + " bytes of something else)",
                  Reason::NoReply, asked);
}

// The reading a decided reply makes.
Reading decided(const Reply &reply, bool asked)
{
    Reading reading;
    if (reply.kind == ReplyKind::Weight)
        reading = {Outcome::success(), reply.weight, false, false};
    else
        reading = failed("the scale answered: " + reply.why, reply.reason, asked && reply.kind == ReplyKind::Malformed);
    reading.reply = reply.kind;
    if (reply.kind == ReplyKind::Status)
        reading.answer = reply.why;
    return reading;
}

// Reads and throws away what arrives for `window`: bytes that were on their
// way (inside an adapter) when the call came.
Outcome throwAwayFor(SerialPort &port, std::chrono::milliseconds window)
{
    const Clock::time_point end = Clock::now() + window;
    std::string arrived;
    while (Clock::now() < end) {
        arrived.clear();
        if (Outcome read = port.readSome(arrived, end); !read)
            return read;
    }
    return Outcome::success();
}

}  // namespace

Reading requestWeight(SerialPort &port, const ProtocolChoice &protocol, std::chrono::milliseconds timeout)
{
    const WireProtocol &wire = *protocol.wire;
    if (Outcome discarded = port.discardInput(); !discarded)
        return lost(discarded);
    if (const auto settle = protocol.options.settle.value_or(wire.settle); settle.count() > 0)
        if (Outcome settled = throwAwayFor(port, settle); !settled)
            return lost(settled);
    const Clock::time_point deadline = Clock::now() + timeout;
    int step = 0;
    if (Outcome sent = port.write(wire.request(step), deadline); !sent)
        return lost(sent);

    std::string received;
    std::size_t arrived = 0;
    bool paced = false;
    for (;;) {
        const std::size_t before = received.size();
        if (Outcome read = port.readSome(received, deadline); !read)
            return lost(read, arrived);
        arrived += received.size() - before;
        Reading reading;
        if (received.size() == before) {
            reading = timedOut(timeout, arrived, wire.asks());
        } else {
            received.erase(0, wire.leadingNoise(received, step));
            const Reply reply = wire.parse(received, step, protocol.options);
            if (reply.kind == ReplyKind::Next) {
                // The scale is ready for the exchange's next step.
                received.erase(0, reply.consumed);
                paced = false;
                if (Outcome sent = port.write(wire.request(++step), deadline); !sent)
                    return lost(sent, arrived);
                continue;
            }
            if (reply.kind == ReplyKind::Incomplete) {
                // Once a reply has begun (what is left starts with it), the
                // rest of it cannot arrive sooner than the line carries it:
                // the next look comes then, one wake-up instead of one a
                // character. What is still missing after that is read as it
                // arrives.
                const std::size_t shortest = wire.shortestReply(step);
                if (!paced && !received.empty() && received.size() < shortest) {
                    port.awaitCharacters(shortest - received.size(), deadline);
                    paced = true;
                }
                continue;
            }
            reading = decided(reply, wire.asks());
        }
        reading.bytesReceived = arrived;
        return reading;
    }
}

Reading requestWeight(SerialPort &port, std::chrono::milliseconds timeout)
{
    return requestWeight(port, ProtocolChoice{}, timeout);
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

void LateReply::expect(std::chrono::milliseconds timeout, const WireProtocol &protocol)
{
    expectSince(Clock::now(), timeout, protocol);
}

void LateReply::expectSince(Clock::time_point since, std::chrono::milliseconds window, const WireProtocol &protocol)
{
    quietSince_ = since;
    window_ = window;
    beginsFrame_ = protocol.beginsFrame;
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
        if (std::any_of(arrived.begin(), arrived.end(), beginsFrame_))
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
