#include "WeightDelivery.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace z38driver {
namespace {

Outcome writeAll(int fd, std::string_view content, const std::string &path)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Outcome::systemFailure("cannot write " + path, errno);
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return Outcome::success();
}

// Fills the open temporary file and closes it; the caller renames it.
Outcome fillTemporary(int fd, std::string_view content, const std::string &path)
{
    Outcome written = writeAll(fd, content, path);
    // Readable by the programs that take the weight from here, whoever runs them.
    if (written && fchmod(fd, 0644) != 0)
        written = Outcome::systemFailure("cannot set the mode of " + path, errno);
    if (::close(fd) != 0 && written)
        written = Outcome::systemFailure("cannot write " + path, errno);
    return written;
}

}  // namespace

std::string pathInFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

Outcome replaceFile(const std::string &folder, const std::string &name, std::string_view content)
{
    const std::string target = pathInFolder(folder, name);
    std::string pattern = pathInFolder(folder, "." + name + ".XXXXXX");
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Outcome::systemFailure("cannot create a file in folder '" + folder + "'", errno);
    const std::string temporaryPath(temporary.data());

    Outcome filled = fillTemporary(fd, content, temporaryPath);
    if (filled && std::rename(temporaryPath.c_str(), target.c_str()) != 0)
        filled = Outcome::systemFailure("cannot replace " + target, errno);
    if (!filled)
        unlink(temporaryPath.c_str());
    return filled;
}

Outcome deliverToFile(const std::string &folder, std::string_view weight)
{
    std::string content(weight);
    content += "\r\n";
    if (Outcome written = replaceFile(folder, weightFileName, content); !written)
        return written;
    return replaceFile(folder, flagFileName, {});
}

}  // namespace z38driver
