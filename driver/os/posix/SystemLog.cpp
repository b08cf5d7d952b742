/*
 * Formats a line as a syslog datagram and sends it through a Unix datagram socket that stays
 * connected between calls. send() builds the datagram, then goes through connectTo() when no
 * descriptor is held or the path has changed. disconnect() resets the descriptor and the path
 * together, so they always describe the same connection. fileVersion() stands apart: it turns a
 * file's lstat data into a string meant for comparing.
 */
#include "driver/os/posix/SystemLog.h"

#include "driver/ChangeLog.h"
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

// The driver's levels go into the datagram without conversion, so they must equal syslog's.
static_assert(logError == LOG_ERR && logWarning == LOG_WARNING && logNotice == LOG_NOTICE &&
              logInformation == LOG_INFO);

}  // namespace

std::string fileVersion(const std::string &path)
{
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0)
        return "none";
    // The change time is included because a program can set the modification time back, but doing
    // so moves the change time.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) +
           ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
           std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
}

std::string syslogDatagram(int priority, std::time_t when, pid_t pid, std::string_view text)
{
    static constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&when, &local);
    char head[64];
    // The mask drops any facility bits: LOG_USER is 8, so a warning (4) gives "<12>".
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
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return false;
    // copy() writes no NUL; the zeroed address supplies it, which is why a path that fills
    // sun_path is refused above.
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
        // A full queue drops the line but keeps the connection. Any other error closes the socket,
        // so the second pass connects afresh.
        if (sent >= 0 || errno == EAGAIN || errno == ENOBUFS)
            return;
        disconnect();
    }
}

}  // namespace z38driver
