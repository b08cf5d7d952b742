// Small file helpers for the tests that work in a temporary folder.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace leitortest {

// Writes `content` into `path` in place (created or truncated), like a writer
// that does not use a temporary file.
inline void writeFile(const std::string &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    const ssize_t written = ::write(fd, content.data(), content.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("cannot write " + path);
}

// Writes `content` beside `path` and renames it into place, as the driver
// delivers its files: a reader never sees a partial file.
inline void deliverFile(const std::string &path, const std::string &content)
{
    const std::string temporary = path + ".part";
    writeFile(temporary, content);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename into " + path);
}

// True when `path` exists as anything (file, folder, FIFO, ...).
inline bool present(const std::string &path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace leitortest
