// Where the Windows driver says why something failed: the text file
// Z38.LOG beside Z38.dll (or in %TEMP% where the driver's folder cannot be
// written, as under Program Files), bounded in size: past logLimit bytes
// the file becomes Z38.LOG.1, replacing an older one, and a new Z38.LOG
// starts. The driver never shows anything; with Z38_DEBUG=1 each line also
// goes to standard error and to the debugger (OutputDebugString).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace z38driver {

inline constexpr const char *logFileName = "Z38.LOG";
inline constexpr std::uint64_t logLimit = 256 * 1024;

// "2026-12-16 00:10:05 [1234] text" with control characters as blanks.
std::string logLine(std::string_view stamp, unsigned long processId, std::string_view text);

class DriverLog {
public:
    // Logs into `folder` (ending with its separator); `fallbackFolder` is
    // used when a line cannot be written there.
    DriverLog(std::string folder, std::string fallbackFolder);

    // Appends one line; best effort, the caller is never told.
    void write(std::string_view text);

private:
    bool appendTo(const std::string &folder, const std::string &line);

    std::string folder_;
    std::string fallbackFolder_;
};

// The folder of the module (DLL or program) that holds `address`, up to and
// including its last backslash or colon; empty when it cannot be known.
std::string moduleFolderHolding(const void *address);

// %TEMP% as the system gives it (GetTempPath), ending with a backslash.
std::string temporaryFolder();

}  // namespace z38driver
