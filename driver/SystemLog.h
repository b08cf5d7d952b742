// The driver's part of the system log: what to log (only changes of state),
// and how a line reaches the log (a datagram in syslog's format on
// /dev/log, under the name "z38").
#pragma once

#include "driver/Outcome.h"

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace z38driver {

// The syslog priority (LOG_ERR, LOG_WARNING, ...) of a failure of `reason`:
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

// What tells one version of the file at `path` from another: its device,
// inode, size and modification and change times, without following a link;
// "none" when nothing is there.
std::string fileVersion(const std::string &path);

// `text` safe to show on a terminal or in a log: each control character
// (including newline, escape and DEL) becomes a blank, so that text from
// outside (a device name, an error) can neither start a line of its own nor
// send a terminal a command.
std::string withoutControlCharacters(std::string_view text);

// The datagram that syslog(3) would send for `text` at `priority` of the
// user facility: "<PRI>Mmm dd hh:mm:ss z38[PID]: text". Control characters
// in the text become blanks and the text is cut to 1024 bytes.
std::string syslogDatagram(int priority, std::time_t when, pid_t pid, std::string_view text);

// Lines to the system log's socket. syslog(3) is not used: its name
// ("ident") belongs to the whole program, and a driver must neither take it
// from the program that loads it nor log under that program's name. The
// socket is opened on first use, never blocks a caller (a line that the
// log cannot take at once is dropped) and is closed on destruction.
class SystemLog {
public:
    SystemLog() = default;
    ~SystemLog();
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    // Sends `text` at `priority` to the socket at `socketPath`. Best effort:
    // a log that is missing or full loses the line, and the caller is not
    // told.
    void send(const std::string &socketPath, int priority, std::string_view text);

private:
    bool connectTo(const std::string &socketPath);
    void disconnect();

    int fd_ = -1;
    std::string connectedPath_;
};

}  // namespace z38driver
