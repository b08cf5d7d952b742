// Where the driver's log lines go: the system log on POSIX (or the datagram
// socket Z38_LOG_SOCKET names), the file Z38.LOG beside Z38.dll on Windows.
// What is worth a line is decided above this (driver/LogPolicy.h).
#pragma once

#include <string_view>

namespace z38driver::os {

// Sends one line at `priority` (logError, logWarning, ... of
// driver/ChangeLog.h). Best effort: a log that cannot take it loses it.
void writeLog(int priority, std::string_view line);

// Tells a developer one line (Z38_DEBUG=1), named after the driver's module:
// standard error, and on Windows the debugger too.
void writeDebug(std::string_view line);

}  // namespace z38driver::os
