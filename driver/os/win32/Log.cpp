/*
 * Writes log lines to one shared DriverLog under a lock, and debug lines to both stderr and the
 * debugger.
 */
#include "driver/os/Log.h"

#include "driver/os/ModuleFolder.h"
#include "driver/os/win32/DriverLog.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <windows.h>

namespace z38driver::os {

void writeLog(int, std::string_view line)
{
    static std::mutex guard;
    // Built on the first call, so the folders are looked up once.
    static DriverLog log{driverFolder(), temporaryFolder()};
    const std::lock_guard lock(guard);
    log.write(line);
}

void writeDebug(std::string_view line)
{
    const std::string text = "Z38.dll: " + std::string(line) + "\n";
    std::fputs(text.c_str(), stderr);
    OutputDebugStringA(text.c_str());
}

}  // namespace z38driver::os
