// A reading as scale-bridge hands it on, and its JSON: the weight with the
// time it was read, or the driver's reason why there is none.
//
//   {"type":"reading","text":"01250","grams":1250,"stable":true,"readAt":"2026-12-15T23:50:54.123Z"}
//   {"type":"reading","error":"no reply from the scale within 1000 ms","reason":"no_reply",
//    "readAt":"2026-12-15T23:50:55.130Z"}
#pragma once

#include "driver/Outcome.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

using WallClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;
using z38driver::Reason;

struct WeightReport {
    bool ok = false;
    std::string text;  // the five characters the scale sent, on success
    bool stable = false;
    Reason reason = Reason::Other;  // on failure
    std::string why;                // on failure, the driver's words
    WallClock::time_point readAt;
    SteadyClock::time_point startedAt;  // when the exchange began

    // What a watcher sees change: the text, the stability, the reason.
    bool sameState(const WeightReport &other) const
    {
        return ok == other.ok && text == other.text && stable == other.stable && reason == other.reason;
    }
};

// "no_reply", "not_stable", ... for each reason.
std::string_view reasonName(Reason reason);

// The HTTP status of a failed reading: 409 when the scale answered with a
// state instead of a weight (motion, negative, overload, underload), 502 for
// a reply that broke the format, a fault the scale reports or a unit it
// cannot be read in, 504 when it did not answer in time, 503 when the
// port cannot be used, 500 otherwise.
int statusFor(Reason reason);

// Whether the scale answered the reading at all (with a weight or a state).
bool scaleAnswered(const WeightReport &report);

// The weight in grams: the text's digits (blanks around them allowed), or
// nothing when the text holds anything else.
std::optional<int64_t> gramsOf(std::string_view text);

// RFC 3339 in UTC with milliseconds: "2026-12-15T23:50:54.123Z".
std::string utcTimestamp(WallClock::time_point time);

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text);

// The report as one JSON object of `type` ("reading").
std::string reportJson(const WeightReport &report, std::string_view type = "reading");

// The stream's heartbeat: the time it was sent and the last reading's time.
std::string heartbeatJson(WallClock::time_point now, const std::optional<WeightReport> &last);

// An error that is not a reading's (a refused request): {"error":"..."}.
std::string errorJson(std::string_view why);

}  // namespace bridge
