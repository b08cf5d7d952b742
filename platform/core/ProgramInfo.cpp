/*
 * Asks the system for the running program's path and derives its folder, file name and title from
 * it. executablePath is the one function that touches the system; the others cut strings, and
 * executableFolder and programTitle feed its result to them. Nothing is cached, so each call asks
 * again, and a failure there passes through both as std::system_error.
 */
#include "platform/core/ProgramInfo.h"

#include <cerrno>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32
std::string executablePath()
{
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "cannot read the program's file name");
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);  // the name was cut: try a larger buffer
    }
}
#else
std::string executablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read /proc/self/exe");
        // readlink cuts silently and adds no NUL, so a completely filled buffer may hold a
        // shortened path. Only a length below the buffer's size proves that it is whole.
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);  // the path may have been cut: try a larger buffer
    }
}
#endif

std::string folderOf(std::string_view path, std::string_view separators)
{
    const size_t last = path.find_last_of(separators);
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string fileNameOf(std::string_view path, std::string_view separators)
{
    // The folder is a prefix of path, so its length is where the file name starts: 0 without a
    // separator, which keeps the whole path.
    return std::string(path.substr(folderOf(path, separators).size()));
}

std::string executableFolder()
{
    return folderOf(executablePath());
}

std::string programTitleFromPath(std::string_view path)
{
    std::string title = fileNameOf(path);
    // Without a "." find gives npos and the whole name stays. "Z38.EXE" becomes "Z38", and
    // ".profile" an empty title, which the loop below skips.
    title = title.substr(0, title.find('.'));
    for (size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= 'A' && title[i] <= 'Z')
            title[i] = static_cast<char>(title[i] - 'A' + 'a');
    }
    return title;
}

std::string programTitle()
{
    return programTitleFromPath(executablePath());
}

}  // namespace platform
