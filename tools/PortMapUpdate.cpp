/*
 * Rewrites one COM mapping in ports.conf as a single read, change and replace under a folder lock,
 * and reports each result on standard output. The text read under the lock is the base for the new
 * text, which replaces the file as a whole. Each failure before or during the replacement prints
 * its reason and returns false. Once the file is replaced, the notes that follow are advice and do
 * not alter the result.
 */
#include "tools/PortMapUpdate.h"

#include "driver/PortMap.h"
#include "driver/PortTarget.h"
#include "platform/core/ProgramInfo.h"
#include "tools/PortMapLock.h"
#include "platform/os/StagedFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace scaleprobe {
namespace {

// The driver whose ports.conf this is, beside it.
#ifdef _WIN32
constexpr const char *driverFile = "Z38.dll";
#else
constexpr const char *driverFile = "libz38.so";
#endif

// Notes on what the driver will make of the new file and of this setup.
void printNotes(const std::string &folder, int32_t port, const std::string &updated)
{
    // The name is appended as it stands, so the folder must already end with its separator.
    const std::string path = folder + z38driver::portMapFileName;
    for (const auto &problem : z38driver::parsePortMap(updated).problems)
        std::printf("note: %s %s\n", path.c_str(), z38driver::describe(problem).c_str());
    // With an error code, exists() does not throw for a file system error; it returns false, so a
    // driver that cannot be looked up gets the note too.
    std::error_code error;
    if (!std::filesystem::exists(folder + driverFile, error))
        std::printf("note: %s is not in %s; the driver reads the ports.conf beside itself\n", driverFile,
                    folder.c_str());
    const std::string variable = "Z38_COM" + std::to_string(port);
    if (const char *set = std::getenv(variable.c_str()); set != nullptr && set[0] != '\0')
        std::printf("note: %s is set here (%s) and, for programs started from here, comes before ports.conf\n",
                    variable.c_str(), set);
}

// The driver refuses a ports.conf that others may change: readable by all,
// written by its owner only.
platform::os::FileOutcome replacePortMap(platform::os::Folder &folder, const std::string &content)
{
    platform::os::ReplaceOptions options;
    options.staging = platform::os::Staging::Unnamed;
    options.mode = 0644;
    return folder.replace(z38driver::portMapFileName, content, options);
}

}  // namespace

std::string ownFolder()
{
    // A failure to find the folder becomes an empty string, so callers test a value and handle no
    // exception.
    try {
        return platform::executableFolder();
    } catch (const std::exception &) {
        return {};
    }
}

std::string portMapProblemIn(const std::string &folder)
{
    // Looks without the lock, so the answer can be outdated by the time of writing; mapIntoPortMap
    // reads and checks again under its lock.
    return z38driver::readPortMapText(folder + z38driver::portMapFileName).problem;
}

bool mapIntoPortMap(const std::string &folder, int32_t port, const std::string &device,
                    const z38driver::ProtocolChoice &protocol)
{
    const std::string path = folder + z38driver::portMapFileName;
    // No lock file is left beside ports.conf: see PortMapLock.
    platform::os::Folder locked;
    if (const platform::os::FileOutcome opened = locked.open(folder); !opened) {
        std::printf("ports.conf not changed: %s\n", opened.message().c_str());
        return false;
    }
    // Declared after the open folder it refers to, so it is released first, on every return path.
    // It stays held through the replacement.
    const PortMapLock lock(locked, folder);
    if (!lock.problem().empty()) {
        std::printf("ports.conf not changed: %s\n", lock.problem().c_str());
        return false;
    }
    // Read under the lock: a run that wrote meanwhile is seen, and kept.
    const z38driver::PortMapText current = z38driver::readPortMapText(path);
    if (!current.problem.empty()) {
        std::printf("ports.conf not changed: %s\n", current.problem.c_str());
        return false;
    }
    const std::string updated = z38driver::withPortMapped(current.text, port, device, protocol);
    if (updated.empty()) {
        std::printf("ports.conf not changed: the device name %s cannot be written there (it must be an absolute "
                    "path without a blank before '#' or control characters)\n",
                    device.c_str());
        return false;
    }
    // Taken from the old text, to name the device being displaced.
    const auto before = z38driver::parsePortMap(current.text).devices;
    if (const platform::os::FileOutcome written = replacePortMap(locked, updated); !written) {
        std::printf("ports.conf not changed: %s\n", written.message().c_str());
        return false;
    }
    const auto previous = before.find(port);
    // With COM3 moved from /dev/ttyS0 to /dev/ttyUSB0, the line ends in "(was /dev/ttyS0)"; a
    // change of protocol alone adds nothing. The joined string is a temporary that lives until
    // printf returns.
    std::printf("COM%d=%s written into %s%s\n", port, z38driver::portTargetText(device, protocol).c_str(), path.c_str(),
                previous != before.end() && previous->second != device ? (" (was " + previous->second + ")").c_str()
                                                                         : "");
    printNotes(folder, port, updated);
    return true;
}

}  // namespace scaleprobe
