#include "ProgramInfo.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

std::string executablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read /proc/self/exe");
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);  // the path may have been cut: try a larger buffer
    }
}

std::string folderOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string fileNameOf(std::string_view path)
{
    return std::string(path.substr(folderOf(path).size()));
}

std::string executableFolder()
{
    return folderOf(executablePath());
}

std::string programTitleFromPath(std::string_view path)
{
    std::string title = fileNameOf(path);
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
