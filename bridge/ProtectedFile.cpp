/*
 * Reads a settings file whole or says why it will not. The path is opened once, and the checks and
 * the reading all use that descriptor, so the file examined is the file read. The first step that
 * fails fills `problem`, which keeps later steps from running and leaves the text empty.
 */
#include "bridge/ProtectedFile.h"

#include "driver/PortMap.h"
#include "driver/os/posix/PortMapRefusal.h"
#include "driver/SystemCall.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bridge {
namespace {

using z38driver::retryInterrupted;

std::string cannotRead(const std::string &path, int error)
{
    return "cannot read " + path + ": " + std::strerror(error);
}

// Why the file behind `info` may not be trusted, or empty: the port map's
// rules, and for a secret, nobody else may read it either.
std::string distrust(const std::string &path, const struct stat &info, Secrecy secrecy)
{
    if (const std::string refusal = z38driver::portMapRefusal(info, geteuid()); !refusal.empty())
        return path + " " + refusal + ": not read";
    // Any permission bit for group or others is enough: 0640 is refused, 0600 passes.
    if (secrecy == Secrecy::Secret && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return path + " may be read by others than its owner (chmod 600): not read";
    return {};
}

std::string readAll(int fd, const std::string &path, std::size_t maxSize, std::string &text)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = retryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
        if (count < 0)
            return cannotRead(path, errno);
        if (count == 0)
            return {};
        text.append(buffer, static_cast<std::size_t>(count));
        // Tested after each piece, so at most 4096 bytes beyond the limit are held; a file of
        // exactly `maxSize` passes.
        if (text.size() > maxSize)
            return path + " is larger than " + std::to_string(maxSize) + " bytes: not read";
    }
}

}  // namespace

ProtectedText readProtectedFile(const std::string &path, std::size_t maxSize, Secrecy secrecy)
{
    ProtectedText file;
    // O_NONBLOCK keeps open() from waiting on a FIFO without a writer. O_NOFOLLOW makes a symbolic
    // link at the end of the path fail with ELOOP.
    const int fd = retryInterrupted(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return file;
        file.found = true;
        file.problem = errno == ELOOP ? path + " is a symbolic link: not read" : cannotRead(path, errno);
        return file;
    }
    file.found = true;
    struct stat info{};
    if (fstat(fd, &info) != 0)
        file.problem = cannotRead(path, errno);
    else
        file.problem = distrust(path, info, secrecy);
    if (file.problem.empty())
        file.problem = readAll(fd, path, maxSize, file.text);
    ::close(fd);
    if (!file.problem.empty())
        file.text.clear();
    return file;
}

}  // namespace bridge
