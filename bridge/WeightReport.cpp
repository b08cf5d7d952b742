/*
 * Maps failure reasons to names and HTTP statuses, and writes reports, heartbeats and errors as
 * JSON. The functions keep no state, so they can be called from more than one thread. Each JSON
 * object is put together by hand, with its variable strings passing through one escaping function;
 * text added to an object must go that way too.
 */
#include "bridge/WeightReport.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace bridge {

// The names appear in the JSON and as metric labels, so changing one changes what clients see. The
// switch has no default, which lets a compiler warn about an enumerator left out; a value without
// a case becomes "other".
std::string_view reasonName(Reason reason)
{
    switch (reason) {
    case Reason::PermissionDenied: return "permission_denied";
    case Reason::DeviceMissing: return "device_missing";
    case Reason::DeviceBusy: return "device_busy";
    case Reason::NotSerial: return "not_serial";
    case Reason::LineRefused: return "line_refused";
    case Reason::LineLost: return "line_lost";
    case Reason::NoReply: return "no_reply";
    case Reason::LineNotQuiet: return "line_not_quiet";
    case Reason::BadFrame: return "bad_frame";
    case Reason::NotStable: return "not_stable";
    case Reason::Negative: return "negative";
    case Reason::Overload: return "overload";
    case Reason::Underload: return "underload";
    case Reason::ScaleError: return "scale_error";
    case Reason::UnitRefused: return "unit_refused";
    case Reason::DeliveryFailed: return "delivery_failed";
    case Reason::ClipboardFailed: return "clipboard_failed";
    case Reason::BadRequest: return "bad_request";
    case Reason::Other: break;
    }
    return "other";
}

// Looks at the reason alone, so it is meaningful only for a report that is not ok.
int statusFor(Reason reason)
{
    switch (reason) {
    case Reason::NotStable:
    case Reason::Negative:
    case Reason::Overload:
    case Reason::Underload: return 409;
    case Reason::BadFrame:
    case Reason::ScaleError:
    case Reason::UnitRefused: return 502;
    case Reason::NoReply:
    case Reason::LineNotQuiet: return 504;
    case Reason::PermissionDenied:
    case Reason::DeviceMissing:
    case Reason::DeviceBusy:
    case Reason::NotSerial:
    case Reason::LineRefused:
    case Reason::LineLost: return 503;
    default: return 500;
    }
}

// A broken frame counts as an answer, since something did reply. Reasons not listed fall back to
// `ok`: a weight gives true, no_reply gives false.
bool scaleAnswered(const WeightReport &report)
{
    switch (report.reason) {
    case Reason::NotStable:
    case Reason::Negative:
    case Reason::Overload:
    case Reason::Underload:
    case Reason::ScaleError:
    case Reason::UnitRefused:
    case Reason::BadFrame: return true;
    default: return report.ok;
    }
}

std::optional<int64_t> gramsOf(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    int64_t grams = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), grams);
    // from_chars accepts a leading minus, so signs are refused here. The end check refuses
    // leftovers: "01250" gives 1250, but "12.50" stops at the point and gives nothing, as does a
    // text of blanks only.
    if (text.empty() || text.front() == '-' || text.front() == '+' || error != std::errc() ||
        end != text.data() + text.size())
        return std::nullopt;
    return grams;
}

std::string utcTimestamp(WallClock::time_point time)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    // Splits the count into whole seconds for the calendar and the rest for the fraction: 1500 ms
    // gives 1 and 500.
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
    const int millis = static_cast<int>(sinceEpoch.count() % 1000);
    std::tm parts{};
    // Fills the caller's own struct, where gmtime would use a static one shared between threads.
    gmtime_r(&seconds, &parts);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
}

std::string jsonString(std::string_view text)
{
    std::string json = "\"";
    for (const char c : text) {
        // Where char is signed, byte 0xE9 would be negative, pass the test for control characters
        // and print as ffffffe9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            // Only ASCII leaves the bridge as is: a byte that is not (a
            // scale's stray byte, a device name) cannot break the JSON.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string reportJson(const WeightReport &report, std::string_view type)
{
    std::string json = "{\"type\":" + jsonString(type);
    // `ok` decides which keys exist: a client finds either text, grams and stable, or error and
    // reason, with type and readAt in both.
    if (report.ok) {
        const auto grams = gramsOf(report.text);
        json += ",\"text\":" + jsonString(report.text);
        // A text that is not plain digits still goes out as it came, with grams null.
        json += ",\"grams\":" + (grams ? std::to_string(*grams) : std::string("null"));
        json += std::string(",\"stable\":") + (report.stable ? "true" : "false");
    } else {
        json += ",\"error\":" + jsonString(report.why);
        json += ",\"reason\":" + jsonString(reasonName(report.reason));
    }
    return json + ",\"readAt\":" + jsonString(utcTimestamp(report.readAt)) + "}";
}

std::string heartbeatJson(WallClock::time_point now, const std::optional<WeightReport> &last)
{
    // `last` may be a failed reading, so lastReadAt shows that the loop is alive, not that a
    // weight came. It is null before the first reading.
    return "{\"type\":\"heartbeat\",\"sentAt\":" + jsonString(utcTimestamp(now)) +
           ",\"lastReadAt\":" + (last ? jsonString(utcTimestamp(last->readAt)) : std::string("null")) + "}";
}

// Carries no "type" key, unlike readings and heartbeats.
std::string errorJson(std::string_view why) { return "{\"error\":" + jsonString(why) + "}"; }

}  // namespace bridge
