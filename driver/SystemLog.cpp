/*
 * Decides which failures and recoveries deserve a log line, and formats and sends such lines as
 * datagrams. ChangeLog keeps two maps by key: failing_ holds the state last reported, minutes_ the
 * key's share of lines, and both take their age from the counter next_. A caller reports through
 * failed() or succeeded() and then asks untold() about the same key, before the next report
 * changes the count. SystemLog knows nothing of those decisions and only keeps a connection.
 * Neither class locks, so callers must serialise their calls.
 */
#include "driver/SystemLog.h"

#include "driver/SystemCall.h"

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace z38driver {
namespace {

constexpr std::size_t maxTextLength = 1024;
constexpr const char *logName = "z38";

}  // namespace

int priorityOf(Reason reason)
{
    switch (reason) {
    case Reason::NotStable:
        return LOG_INFO;
    case Reason::Negative:
    case Reason::Overload:
    case Reason::Underload:
        return LOG_WARNING;
    // A reason not named above, including one added to the enum later, logs as an error.
    default:
        return LOG_ERR;
    }
}

// Must run just before a new key is inserted, which keeps a map at maxTracked entries or fewer. In
// failing_ the state that changed longest ago goes; in minutes_ it is the key reported longest
// ago, since decide() renews the order at each report.
template <typename Entries>
void ChangeLog::makeRoomIn(Entries &entries)
{
    if (entries.size() < maxTracked)
        return;
    auto oldest = entries.begin();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
        if (entry->second.order < oldest->second.order)
            oldest = entry;
    entries.erase(oldest);
}

bool ChangeLog::decide(const std::string &key, bool change)
{
    const Clock::time_point now = now_();
    auto found = minutes_.find(key);
    if (found == minutes_.end()) {
        // A success of a key with no history needs no entry, so healthy keys take no room.
        if (!change)
            return false;
        makeRoomIn(minutes_);
        found = minutes_.emplace(key, Minute{now}).first;
    }
    Minute &minute = found->second;
    minute.order = next_++;
    // The minute runs from the line that opened it, not from the clock's full minute. With 25
    // changes in it, 10 are logged and 15 counted; the first report after it is logged with untold
    // 15.
    if (now - minute.start >= std::chrono::minutes(1)) {
        // A new minute: what the last one did not log is told now, also
        // when the state has held since (the line then says which it is).
        if (!change && minute.unlogged == 0)
            return false;
        const std::size_t untold = minute.unlogged;
        // This line is the new minute's first. If changes had gone untold, flapping is set and the
        // quota below drops to 0, so the rest of this minute is only counted.
        minute = Minute{now, 1, 0, untold > 0, untold, minute.order, minute.recoveryPriority};
        return true;
    }
    if (!change)
        return false;
    if (minute.logged < (minute.flapping ? 0 : maxLinesPerMinute)) {
        ++minute.logged;
        // Clears the count an earlier summary gave, so an ordinary line does not repeat it.
        minute.untold = 0;
        return true;
    }
    ++minute.unlogged;
    return false;
}

std::size_t ChangeLog::untold(const std::string &key) const
{
    const auto found = minutes_.find(key);
    return found == minutes_.end() ? 0 : found->second.untold;
}

bool ChangeLog::failed(const std::string &key, const std::string &condition, int priority)
{
    const auto known = failing_.find(key);
    const bool change = known == failing_.end() || known->second.condition != condition;
    if (known != failing_.end()) {
        // Order and priority move only with the condition; a repeat leaves the stored state
        // untouched.
        if (change)
            known->second = {condition, priority, next_++};
    } else {
        makeRoomIn(failing_);
        failing_.emplace(key, State{condition, priority, next_++});
    }
    return decide(key, change);
}

std::optional<int> ChangeLog::succeeded(const std::string &key)
{
    const auto known = failing_.find(key);
    const bool change = known != failing_.end();
    // A recovery from an informational state is informational too.
    const int priority = change && known->second.priority == LOG_INFO ? LOG_INFO : LOG_NOTICE;
    if (change)
        failing_.erase(known);
    const bool told = decide(key, change);
    const auto minute = minutes_.find(key);
    if (minute == minutes_.end())
        return std::nullopt;
    // Stored even when this recovery gets no line, because a later success may be the one that
    // carries the summary and needs its priority.
    if (change)
        minute->second.recoveryPriority = priority;
    if (!told)
        return std::nullopt;
    return minute->second.recoveryPriority;
}

std::string withoutControlCharacters(std::string_view text)
{
    std::string clean(text);
    for (char &c : clean) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    return clean;
}

std::string fileVersion(const std::string &path)
{
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0)
        return "none";
    // The change time also shows a rewrite of equal size whose modification time was set back.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) +
           ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
           std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
}

std::string syslogDatagram(int priority, std::time_t when, pid_t pid, std::string_view text)
{
    // Fixed English names, since strftime's would follow the locale of the loading program.
    static constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&when, &local);
    char head[64];
    // The mask keeps stray facility bits out: LOG_ERR (3) with LOG_USER (8) gives "<11>".
    std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d %s[%ld]: ", LOG_USER | (priority & LOG_PRIMASK),
                  months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, logName,
                  static_cast<long>(pid));
    return head + withoutControlCharacters(text.substr(0, maxTextLength));
}

SystemLog::~SystemLog() { disconnect(); }

void SystemLog::disconnect()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    connectedPath_.clear();
}

bool SystemLog::connectTo(const std::string &socketPath)
{
    disconnect();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leaves at least one byte of the zeroed sun_path as the terminating NUL, which copy() does
    // not write.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return false;
    socketPath.copy(address.sun_path, socketPath.size());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const int connected =
        retryInterrupted([&] { return connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address); });
    if (connected != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    connectedPath_ = socketPath;
    return true;
}

void SystemLog::send(const std::string &socketPath, int priority, std::string_view text)
{
    const std::string datagram = syslogDatagram(priority, std::time(nullptr), getpid(), text);
    // A log daemon that restarted has a new socket under the same name:
    // connect again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if ((fd_ < 0 || connectedPath_ != socketPath) && !connectTo(socketPath))
            return;
        const ssize_t sent = retryInterrupted(
            [&] { return ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
        // A full log drops the line here; another error closes the socket, so the second pass
        // connects afresh.
        if (sent >= 0 || errno == EAGAIN || errno == ENOBUFS)
            return;
        disconnect();
    }
}

}  // namespace z38driver
