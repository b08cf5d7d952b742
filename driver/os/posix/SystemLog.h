// How a line reaches the system log (a datagram in syslog's format on
// /dev/log, under the name "z38").
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace z38driver {

// What tells one version of the file at `path` from another: its device,
// inode, size and modification and change times, without following a link;
// "none" when nothing is there.
std::string fileVersion(const std::string &path);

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
