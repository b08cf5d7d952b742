// What every process that may open a port must know about the last
// exchange on it: whether a request went unanswered, so that its late
// reply is not taken for the next request's, even when the process that
// asked was killed. The record's bytes and what a reader makes of them;
// where the record lives is PortRecord's business.
#pragma once

#include "driver/Clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace z38driver {

struct ExchangeMark {
    enum class State : std::uint32_t {
        Settled = 0,         // no reply on the way
        RequestInFlight = 1, // a request was sent at `moment` and has no verdict yet
        ReplyMayFollow = 2,  // an exchange failed at `moment` with its reply perhaps still coming
    };
    State state = State::Settled;
    Clock::time_point moment{};
    std::chrono::milliseconds window{0};  // the reply time-out of that exchange
};

inline constexpr std::size_t exchangeRecordSize = 32;
using ExchangeRecordBytes = std::array<unsigned char, exchangeRecordSize>;

ExchangeRecordBytes encode(const ExchangeMark &mark);
// The mark the bytes hold; nothing when they are no record of ours (torn,
// corrupt, or written by someone else).
std::optional<ExchangeMark> decode(const ExchangeRecordBytes &bytes);

// When the line must have been quiet for `window` before a request, and
// since when it may count as quiet.
struct QuietLine {
    Clock::time_point since;
    std::chrono::milliseconds window;
};

// What a process that opens the port must wait out before its first
// request, from what the record says (nothing: it could not be read as a
// record). A request in flight counts from its deadline, a failure from its
// moment. Whatever the record says, the wait stays bounded: the window is at
// most the longer of `ownTimeout` and `longestForeignWindow`, and the
// moment is no later than one window from `now`. A record that cannot be
// read is treated as a failure just now.
std::optional<QuietLine> quietLineBefore(const std::optional<ExchangeMark> &recorded, Clock::time_point now,
                                         std::chrono::milliseconds ownTimeout);

inline constexpr std::chrono::milliseconds longestForeignWindow{10000};

}  // namespace z38driver
