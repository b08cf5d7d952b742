#include "driver/LogPolicy.h"

#include "driver/os/DeviceHolders.h"
#include "driver/os/Log.h"
#include "driver/os/UserMemory.h"

#include <cstdlib>
#include <cstring>

namespace z38driver {
namespace {

constexpr std::size_t maxPortMapProblemsLogged = 10;
// The user's record of the port map's version whose problems were logged.
constexpr const char *portMapToldRecord = "port-map-told";

// Two failures are the same lasting state when they have the same reason;
// failures without a finer reason, or about a folder, also need the same text.
std::string conditionOf(const Outcome &outcome)
{
    const Reason reason = outcome.reason();
    std::string condition = std::to_string(static_cast<int>(reason));
    if (reason == Reason::Other || reason == Reason::BadRequest || reason == Reason::DeliveryFailed ||
        reason == Reason::ClipboardFailed)
        condition += ":" + outcome.why();
    return condition;
}

// The failure's text; a busy device's with the processes that hold it,
// which may cost a scan of every process and so is looked up only to be
// told.
std::string explanation(const Outcome &outcome, const std::string &device)
{
    if (outcome.reason() == Reason::DeviceBusy && !device.empty()) {
        if (const std::string holders = os::busyDeviceHolders(device); !holders.empty())
            return outcome.why() + " (held by " + holders + ")";
    }
    return outcome.why();
}

// A failure for the developer, cleaned as the log cleans it: device names,
// paths and error texts come from outside.
void tellDebug(const char *entry, const std::string &text)
{
    os::writeDebug(std::string(entry) + ": " + withoutControlCharacters(text));
}

}  // namespace

bool debugWanted()
{
    const char *debug = std::getenv("Z38_DEBUG");
    return debug != nullptr && std::strcmp(debug, "1") == 0;
}

// The line for a state of `tracked` the log decided to tell, with the
// changes it summarises when the state flapped.
std::string LogPolicy::logLine(const Tracked &tracked, const std::string &state) const
{
    const std::size_t untold = changes_.untold(tracked.key);
    if (untold == 0)
        return tracked.subject + ": " + state;
    return tracked.subject + ": flapped " + std::to_string(untold) +
           " more times in the last minute, too often to log each; now: " + state;
}

void LogPolicy::note(const char *entry, const Outcome &outcome, const Tracked &tracked)
{
    if (outcome) {
        if (tracked.key.empty())
            return;
        if (const auto priority = changes_.succeeded(tracked.key))
            os::writeLog(*priority, logLine(tracked, tracked.recovery));
        return;
    }
    const bool debug = debugWanted();
    const int priority = priorityOf(outcome.reason());
    const bool changed = !tracked.key.empty() && changes_.failed(tracked.key, conditionOf(outcome), priority);
    if (!debug && !changed)
        return;
    const std::string why = explanation(outcome, tracked.device);
    if (debug)
        tellDebug(entry, why);
    if (changed)
        os::writeLog(priority, logLine(tracked, why));
}

void LogPolicy::warnOnce(const std::string &key, const std::string &condition, const std::string &line)
{
    if (changes_.failed(key, condition, logWarning))
        os::writeLog(logWarning, line);
}

void LogPolicy::portMapProblems(const std::string &path, const std::vector<std::string> &problems)
{
    if (debugWanted())
        for (const std::string &problem : problems)
            tellDebug("AbrePorta", problem);
    const std::string key = "port map";
    if (problems.empty()) {
        if (const auto priority = changes_.succeeded(key))
            os::writeLog(*priority, path + ": every line is used again");
        return;
    }
    std::string condition;
    for (const std::string &problem : problems)
        condition += problem + "\n";
    // Each command-line run is a process of its own: what one version of the
    // file is told is remembered for the user's next runs.
    if (!changes_.failed(key, condition, logWarning) || !os::firstTellingOf(portMapToldRecord, path, condition))
        return;
    for (std::size_t i = 0; i < problems.size() && i < maxPortMapProblemsLogged; ++i)
        os::writeLog(logWarning, problems[i]);
    if (problems.size() > maxPortMapProblemsLogged)
        os::writeLog(logWarning,
                        path + ": and " + std::to_string(problems.size() - maxPortMapProblemsLogged) +
                            " more lines ignored");
}

}  // namespace z38driver
