/*
 * Appends stamped lines to a log file that is opened and closed again for each one. write() builds
 * the line once and hands it to appendTo(), first for the main folder and then, if that fails, for
 * the fallback. Before each open, keepBounded() may rename a full file aside. The functions at the
 * end find a module's folder and the system's temporary one.
 */
#include "driver/os/win32/DriverLog.h"

#include "platform/core/ProgramInfo.h"
#include "driver/os/win32/Win32Error.h"

#include <cstdio>
#include <vector>
#include <windows.h>

namespace z38driver {

std::string logLine(std::string_view stamp, unsigned long processId, std::string_view text)
{
    std::string line(stamp);
    line += " [" + std::to_string(processId) + "] ";
    // Without the cast, a signed char of 0x80 or above would be negative and turn into a blank.
    for (const char c : text)
        line += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    return line;
}

DriverLog::DriverLog(std::string folder, std::string fallbackFolder)
    : folder_(std::move(folder)), fallbackFolder_(std::move(fallbackFolder))
{
}

namespace {

std::string now()
{
    SYSTEMTIME time{};
    GetLocalTime(&time);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    return stamp;
}

// Moves a full log aside, so the file never grows past the limit by more
// than a line.
void keepBounded(const std::wstring &path)
{
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes))
        return;
    const std::uint64_t size = (static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
    // A file of 262143 bytes still takes one more line; the next call moves it. If the move fails,
    // lines go on being appended to the full file.
    if (size >= logLimit)
        MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

bool DriverLog::appendTo(const std::string &folder, const std::string &line)
{
    // An empty folder would mean the current directory; refusing it sends the line to the
    // fallback.
    if (folder.empty())
        return false;
    const std::wstring path = widen(folder + logFileName);
    keepBounded(path);
    // Appends only; other processes of the driver may append and read at once.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure, so the fallback then gets the whole line.
    const bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                    written == line.size();
    CloseHandle(file);
    return ok;
}

void DriverLog::write(std::string_view text)
{
    // The line end is added after logLine(), which would turn it into blanks.
    const std::string line = logLine(now(), GetCurrentProcessId(), text) + "\r\n";
    if (!appendTo(folder_, line))
        appendTo(fallbackFolder_, line);
}

std::string moduleFolderHolding(const void *address)
{
    HMODULE module = nullptr;
    // The reference count stays unchanged, so the handle needs no FreeLibrary.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char *>(address), &module))
        return {};
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A cut path returns the full buffer size, so only a smaller length proves it whole;
        // otherwise the buffer doubles, from 260 to 520 at first.
        if (length < buffer.size())
            return platform::folderOf(std::string_view(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string temporaryFolder()
{
    char buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    // When the buffer is too small, the result is the size needed and not a length written.
    if (length == 0 || length > MAX_PATH)
        return {};
    return std::string(buffer, length);
}

}  // namespace z38driver
