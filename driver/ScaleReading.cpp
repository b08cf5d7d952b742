#include "ScaleReading.h"

#include "ScaleFrame.h"

#include <charconv>
#include <cstring>

namespace z38driver {
namespace {

Reading lost(const Outcome &outcome) { return {outcome, {}, true}; }

}  // namespace

Reading requestWeight(SerialPort &port, std::chrono::milliseconds timeout)
{
    if (Outcome discarded = port.discardInput(); !discarded)
        return lost(discarded);
    const Clock::time_point deadline = Clock::now() + timeout;
    if (Outcome sent = port.write(std::string_view(&ENQ, 1), deadline); !sent)
        return lost(sent);

    std::string received;
    for (;;) {
        const std::size_t before = received.size();
        if (Outcome read = port.readSome(received, deadline); !read)
            return lost(read);
        if (received.size() == before)
            return {Outcome::failure("no complete reply from the scale within " + std::to_string(timeout.count()) +
                                     " ms"),
                    {},
                    false};
        const Frame frame = parseReply(received);
        switch (frame.kind) {
        case FrameKind::Incomplete:
            continue;
        case FrameKind::Weight:
            return {Outcome::success(), frame.text, false};
        default:
            return {Outcome::failure(std::string("the scale answered: ") + describe(frame.kind)), {}, false};
        }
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

}  // namespace z38driver
