// The driver's part of the system log: what to log (only changes of state),
// and how a line reaches the log (a datagram in syslog's format on
// /dev/log, under the name "z38").
#pragma once

#include "Outcome.h"

#include <cstddef>
#include <ctime>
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
class ChangeLog {
public:
    // A failure of `key` in `condition` (what makes two failures the same
    // lasting state); true when it starts a new state to log.
    bool failed(const std::string &key, const std::string &condition, int priority);
    // A success of `key`; the priority to log its recovery at when it
    // failed before, else nothing. A recovery from an informational state
    // is informational too.
    std::optional<int> succeeded(const std::string &key);
    // Whether `key` is in a failed state.
    bool failing(const std::string &key) const { return failing_.count(key) != 0; }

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
    std::map<std::string, State> failing_;
    unsigned long long next_ = 0;
};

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
