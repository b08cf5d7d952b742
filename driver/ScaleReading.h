// One exchange with the scale: request, reply, verdict; and the wait that
// keeps a late reply from being taken for a later request's.
#pragma once

#include "driver/Outcome.h"
#include "driver/os/SerialPort.h"
#include "driver/protocols/ProtocolTable.h"

#include <chrono>
#include <optional>
#include <string>

namespace z38driver {

inline constexpr std::chrono::milliseconds defaultReplyTimeout{1000};

struct Reading {
    Outcome outcome = Outcome::success();
    std::string weight;     // the 5 characters, on success
    bool lineLost = false;  // the device failed or hung up: reopen it before the next request
    // The exchange failed while the scale may still be answering it (no
    // complete reply in time, or a reply that broke the format part-way).
    bool replyMayFollow = false;
    // The reply that decided the reading (Incomplete when none came):
    // a Weight or a Status is a scale's own answer.
    ReplyKind reply = ReplyKind::Incomplete;
    std::string answer = {};  // what the scale said, for a Status
    std::size_t bytesReceived = 0;  // everything that arrived after the request
};

// Discards stale input, sends the protocol's request (each step's, as the
// scale answers the one before) and waits up to `timeout` from the first
// for the reply. A status (not stable, negative, overload, ...), a
// malformed reply or no complete reply in time is a failure. Line noise
// before a reply is dropped as it comes, so a flooding device costs no
// memory. A scale that sends unasked is only listened to: what arrives
// within its protocol's settle window is thrown away too, and its weight
// comes from the first reply that begins after that; `timeout` counts from
// the end of the window.
Reading requestWeight(SerialPort &port, const ProtocolChoice &protocol, std::chrono::milliseconds timeout);

// The same with the default protocol.
Reading requestWeight(SerialPort &port, std::chrono::milliseconds timeout);

// The reply time-out from the value of Z38_TIMEOUT_MS: a whole number of
// milliseconds from 1 to 600000; anything else (or no value) gives the
// default.
std::chrono::milliseconds replyTimeout(const char *value);

// The protocol numbers no request, so a reply that comes after its
// exchange failed looks like the answer to whatever is asked next. After
// such a failure nothing is asked, and the port is not given up, until no
// frame has begun (no byte that begins one of the protocol's replies) on
// the line for one reply time-out of the failed exchange: a late reply that
// arrives by then is read and thrown away.
class LateReply {
public:
    struct Wait {
        Outcome outcome = Outcome::success();
        bool lineLost = false;  // the device hung up while we waited
    };

    // An exchange of `protocol` that used `timeout` failed just now with
    // its reply perhaps still on the way.
    void expect(std::chrono::milliseconds timeout, const WireProtocol &protocol = defaultProtocol());
    // The same for an exchange of another process (or an earlier one): the
    // line counts as quiet from `since`, which may lie ahead.
    void expectSince(Clock::time_point since, std::chrono::milliseconds window,
                     const WireProtocol &protocol = defaultProtocol());
    // Nothing more to wait for (the line was lost, or the port is gone).
    void forget() { quietSince_.reset(); }
    bool expected() const { return quietSince_.has_value(); }

    // Returns at once when no reply is expected. Otherwise reads and throws
    // away what arrives until no frame has begun for the quiet window (time
    // already quiet since the failure counts), giving up after two windows
    // of a busy line: then the wait fails and the reply stays expected.
    Wait awaitQuietLine(SerialPort &port);

private:
    std::optional<Clock::time_point> quietSince_;  // the failure, or the last frame start seen since
    std::chrono::milliseconds window_{0};
    bool (*beginsFrame_)(char) = defaultProtocol().beginsFrame;
};

}  // namespace z38driver
