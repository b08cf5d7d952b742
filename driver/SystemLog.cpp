#include "SystemLog.h"

#include "SystemCall.h"

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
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
        return LOG_WARNING;
    default:
        return LOG_ERR;
    }
}

bool ChangeLog::failed(const std::string &key, const std::string &condition, int priority)
{
    const auto known = failing_.find(key);
    if (known != failing_.end()) {
        if (known->second.condition == condition)
            return false;
        known->second = {condition, priority, next_++};
        return true;
    }
    if (failing_.size() >= maxTracked) {
        auto oldest = failing_.begin();
        for (auto state = failing_.begin(); state != failing_.end(); ++state)
            if (state->second.order < oldest->second.order)
                oldest = state;
        failing_.erase(oldest);
    }
    failing_.emplace(key, State{condition, priority, next_++});
    return true;
}

std::optional<int> ChangeLog::succeeded(const std::string &key)
{
    const auto known = failing_.find(key);
    if (known == failing_.end())
        return std::nullopt;
    const int priority = known->second.priority == LOG_INFO ? LOG_INFO : LOG_NOTICE;
    failing_.erase(known);
    return priority;
}

std::string syslogDatagram(int priority, std::time_t when, pid_t pid, std::string_view text)
{
    static constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&when, &local);
    char head[64];
    std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d %s[%ld]: ", LOG_USER | (priority & LOG_PRIMASK),
                  months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, logName,
                  static_cast<long>(pid));
    std::string datagram = head;
    for (char c : text.substr(0, maxTextLength)) {
        const auto byte = static_cast<unsigned char>(c);
        datagram += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    return datagram;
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
        if (sent >= 0 || errno == EAGAIN || errno == ENOBUFS)
            return;
        disconnect();
    }
}

}  // namespace z38driver
