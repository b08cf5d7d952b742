// What the driver's log tells: only changes of state, summarised when a
// state flaps. Pure bookkeeping, the same on every system; where a line
// goes is the system's (driver/os/Log.h).
#pragma once

#include "driver/Outcome.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace z38driver {

// How grave a line is, in syslog's numbers (the system log takes them as
// they are).
inline constexpr int logError = 3;
inline constexpr int logWarning = 4;
inline constexpr int logNotice = 5;
inline constexpr int logInformation = 6;

// The priority (logError, logWarning, ...) of a failure of `reason`:
// a scale in motion is no fault and logs as information.
int priorityOf(Reason reason);

// Decides which failures and recoveries are worth a line in the system log:
// for each tracked thing (a key such as "COM1 (/dev/ttyUSB0) readings"),
// the first failure, a failure of another kind than the last one, and the
// first success after failures. Everything else repeats what the log
// already says.
//
// A thing that keeps changing (a scale flapping between a weight and a
// status at every reading) is summarised instead: at most
// maxLinesPerMinute changes of a key are logged a minute; the changes past
// those are counted, and once the minute is over the next failure or success
// of the key is logged with that count (see untold), then at most that one
// line a minute while the flapping goes on. A state that changes now and
// then still logs each change.
class ChangeLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t maxLinesPerMinute = 10;

    explicit ChangeLog(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

    // A failure of `key` in `condition` (what makes two failures the same
    // lasting state); true when it starts a new state to log.
    bool failed(const std::string &key, const std::string &condition, int priority);
    // A success of `key`; the priority to log its recovery at when it
    // failed before, else nothing. A recovery from an informational state
    // is informational too.
    std::optional<int> succeeded(const std::string &key);
    // Whether `key` is in a failed state.
    bool failing(const std::string &key) const { return failing_.count(key) != 0; }
    // How many changes of `key` went unlogged before the line just decided
    // on: 0, or the count its text must give ("flapped N times ...").
    std::size_t untold(const std::string &key) const;

    // Keys in a failed state are kept; a caller inventing endless keys
    // (every port number there is) cannot grow this beyond a bound: the
    // oldest states are forgotten, and at worst logged again.
    static constexpr std::size_t maxTracked = 256;

private:
    struct State {
        std::string condition;
        int priority;
        unsigned long long order;
    };
    // A key's lines in the current minute.
    struct Minute {
        Clock::time_point start;
        std::size_t logged = 0;      // changes logged in it
        std::size_t unlogged = 0;    // changes counted, not logged
        bool flapping = false;       // the minute before ended with changes unlogged
        std::size_t untold = 0;      // what the last line decided on summarises
        unsigned long long order = 0;
        int recoveryPriority = 0;    // of the last recovery it told
    };
    // Whether this call for `key` (a change of state or not) gets a line.
    bool decide(const std::string &key, bool change);
    template <typename Entries>
    static void makeRoomIn(Entries &entries);

    std::map<std::string, State> failing_;
    std::map<std::string, Minute> minutes_;
    std::function<Clock::time_point()> now_;
    unsigned long long next_ = 0;
};

// `text` safe to show on a terminal or in a log: each control character
// (including newline, escape and DEL) becomes a blank, so that text from
// outside (a device name, an error) can neither start a line of its own nor
// send a terminal a command.
std::string withoutControlCharacters(std::string_view text);

}  // namespace z38driver
