// The scale's side of each wire protocol, for scale-sim: which requests
// the bytes from the host make, and the bytes a scale of that kind answers.
// Written apart from the driver's parsers on purpose: a fault in one is
// not repeated in the other.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scalesim {

enum class Speech { EnqStx5, WPoll, WCrStatus, SSi, Stream, EnqAckDc1 };

std::optional<Speech> speechNamed(std::string_view name);

enum class Condition { Steady, Motion, Negative, Overload, Underload, Fault };

std::optional<Condition> conditionNamed(std::string_view name);  // "ok", "motion", ...

// What the host asked for.
enum class Request {
    Weight,     // the weight (for s-si: the stable weight)
    WeightNow,  // s-si's SI: the weight at once, stable or not
    Ready,      // enq-ack-dc1's ENQ: answered by ACK
    Unknown,    // a command the scale does not know
};

// Collects the host's bytes into requests. Line-ended requests are kept
// until their line ends.
class RequestReader {
public:
    explicit RequestReader(Speech speech) : speech_(speech) {}
    std::vector<Request> take(std::string_view bytes);

private:
    Speech speech_;
    std::string line_;
};

// The scale's display: the weight text of enq-stx5 (five characters, sent
// as they are) or, for the others, a value and its unit ("1.234 kg",
// "250 g", "2.5 lb"; kg when no unit is given), and its condition.
struct Display {
    std::string weight;
    Condition condition = Condition::Steady;
};

// The reply to `request`, or nothing when the scale has no such frame
// (enq-stx5 and stream know no under-range or fault frame).
std::optional<std::string> replyTo(Speech speech, Request request, const Display &display);

// A reply that begins as the protocol's frames do and breaks their format.
std::string garbledReply(Speech speech);

}  // namespace scalesim
