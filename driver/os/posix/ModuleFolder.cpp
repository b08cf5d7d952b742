#include "driver/os/ModuleFolder.h"

#include <cinttypes>
#include <cstdio>
#include <dlfcn.h>

namespace z38driver::os {
namespace {

// The path of the mapped file that holds `address`, from the kernel's list
// of this process's mappings.
std::string mappedFileHolding(const void *address)
{
    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return {};
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::string path;
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        std::uintptr_t start = 0, end = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 ||
            wanted < start || wanted >= end)
            continue;
        if (pathAt == 0)
            break;
        path = line + pathAt;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        break;
    }
    std::fclose(maps);
    return path;
}

}  // namespace

std::string driverFolder()
{
    const void *anchor = reinterpret_cast<const void *>(&driverFolder);
    Dl_info info{};
    std::string path;
    if (dladdr(anchor, &info) != 0 && info.dli_fname != nullptr)
        path = info.dli_fname;
    // A driver found through a relative library path has a relative name,
    // which the current directory no longer need lead to.
    if (path.empty() || path.front() != '/')
        path = mappedFileHolding(anchor);
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

}  // namespace z38driver::os
