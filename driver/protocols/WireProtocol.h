// How one kind of scale is asked for a weight and how its reply reads. The
// exchange itself (sending, waiting, the quiet line after a failure, the
// delivery, the log) is common to all; a protocol only says what to send
// and what the bytes received so far amount to. Pure: no I/O here.
#pragma once

#include "driver/GramsText.h"
#include "driver/Outcome.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace z38driver {

enum class ReplyKind {
    Incomplete,  // nothing decided yet: keep reading
    Next,        // this step is answered: drop `consumed` bytes, send the next step's request
    Weight,      // `weight` holds the five digits of grams
    Status,      // the scale's own answer that it has no weight to give (`reason`, `why`)
    Malformed,   // bytes that break the format, or a weight that cannot be read exactly
};

struct Reply {
    ReplyKind kind = ReplyKind::Incomplete;
    std::string weight;
    Reason reason = Reason::Other;
    std::string why;
    std::size_t consumed = 0;
};

// Settings a port's line in ports.conf may add to its protocol.
struct ProtocolOptions {
    // The unit of a weight sent without one (w-poll); nothing: a weight
    // without a point is not read.
    std::optional<WeightUnit> unit;
    // The settle window of a scale that sends unasked, when the port names
    // one; nothing: the protocol's own.
    std::optional<std::chrono::milliseconds> settle = std::nullopt;
    bool operator==(const ProtocolOptions &) const = default;
};

// A protocol is data and plain functions, one constant per protocol file.
struct WireProtocol {
    // The name ports.conf and scale-probe use: "enq-stx5", "s-si", ...
    std::string_view name;
    // What to send at each step of an exchange (0 first); nothing at step 0
    // for a scale that sends without being asked.
    std::array<std::string_view, 2> requests;
    // How many bytes at the start of `received` begin no reply of `step`:
    // a reader drops them as they come, which changes no verdict.
    std::size_t (*leadingNoise)(std::string_view received, int step);
    // What `received` (with its leading noise dropped) amounts to at `step`.
    Reply (*parse)(std::string_view received, int step, const ProtocolOptions &options);
    // The fewest bytes a whole reply of `step` takes, for waking once for
    // the rest of a reply that has begun.
    std::size_t (*shortestReply)(int step);
    // True for a byte that begins a reply: after a failed exchange the line
    // counts as quiet only while none arrives.
    bool (*beginsFrame)(char byte);
    // For a scale that sends unasked: how long what arrives after the call
    // is still thrown away. A USB serial adapter holds bytes (its latency
    // timer, USB scheduling) where discarding the input cannot reach them;
    // they come out within this window, so a frame that begins after it
    // began after the call. Zero for a scale that is asked.
    std::chrono::milliseconds settle{0};

    std::string_view request(int step) const
    {
        return step >= 0 && static_cast<std::size_t>(step) < requests.size() ? requests[step] : std::string_view();
    }
    // False for a scale that sends on its own: there is no request whose
    // answer could come late.
    bool asks() const { return !requests[0].empty(); }
};

// Helpers the protocols share.
Reply malformed(std::string why);
Reply status(Reason reason, std::string why);
// The reply for a weight read from the scale's value and unit.
Reply weighed(const GramsText &grams);
// The line at the start of `received` that a CR LF ends. `verdict` is set
// while no whole line is there (Incomplete) and when none can come
// (Malformed: longer than `longest`, a byte that is not printable ASCII,
// a CR without LF).
struct ReplyLine {
    std::string_view text;
    std::optional<Reply> verdict;
};
ReplyLine crLfLine(std::string_view received, std::size_t longest);

// `text` with control and non-ASCII bytes shown as '?', for messages.
std::string shownBytes(std::string_view text);

}  // namespace z38driver
