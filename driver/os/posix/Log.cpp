#include "driver/os/Log.h"

#include "driver/os/posix/SystemLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace z38driver::os {
namespace {

constexpr const char *defaultLogSocket = "/dev/log";

// Where the log lines go: the system log, unless Z38_LOG_SOCKET names
// another datagram socket (a log daemon listening elsewhere, the tests).
std::string logSocket()
{
    const char *socket = std::getenv("Z38_LOG_SOCKET");
    return socket != nullptr && socket[0] != '\0' ? socket : defaultLogSocket;
}

}  // namespace

void writeLog(int priority, std::string_view line)
{
    static std::mutex guard;
    static SystemLog systemLog;
    const std::lock_guard lock(guard);
    systemLog.send(logSocket(), priority, line);
}

void writeDebug(std::string_view line)
{
    std::fprintf(stderr, "libz38: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace z38driver::os
