/*
 * Reads a port map whole, but only after the opened file has passed the ownership and permission
 * checks. readPortMapText opens the path, has portMapRefusal judge the descriptor's facts, then
 * lets readWhole collect the text. A missing file is told apart from one that is present but
 * refused or unreadable, which carries a problem and no text.
 */
#include "driver/os/PortMapText.h"

#include "driver/PortMap.h"
#include "driver/SystemCall.h"
#include "driver/os/posix/PortMapRefusal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace z38driver {

const char *const absoluteDeviceWanted = "an absolute path such as /dev/serial/by-id/...";

bool isAbsoluteDevice(std::string_view device) { return !device.empty() && device.front() == '/'; }

// Port 1 gives /dev/ttyS0; widening first keeps the subtraction from overflowing at the lowest
// int32_t.
std::string systemDeviceOfPort(int32_t port) { return "/dev/ttyS" + std::to_string(static_cast<int64_t>(port) - 1); }

std::string portMapRefusal(const struct stat &info, uid_t user)
{
    if (S_ISLNK(info.st_mode))
        return "is a symbolic link";
    if (!S_ISREG(info.st_mode))
        return "is not a regular file";
    if (info.st_uid != user && info.st_uid != 0)
        return "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & S_IWOTH) != 0)
        return "may be written by any user (chmod go-w)";
    if ((info.st_mode & S_IWGRP) != 0)
        return "may be written by its group (chmod go-w)";
    return {};
}

namespace {

// The whole content of the open file `fd` into `text`; the problem, or empty.
std::string readWhole(int fd, const std::string &path, std::string &text)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = retryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
        if (count < 0)
            return "cannot read " + path + ": " + std::strerror(errno);
        if (count == 0)
            return {};
        text.append(buffer, static_cast<std::size_t>(count));
        // Checked after each append, so text can pass the limit by at most one buffer; exactly
        // portMapMaxSize bytes is still accepted.
        if (text.size() > portMapMaxSize)
            return path + " is larger than " + std::to_string(portMapMaxSize / 1024) + " KiB: not read";
    }
}

}  // namespace

PortMapText readPortMapText(const std::string &path)
{
    PortMapText file;
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the type check then refuses
    // it.
    const int fd = retryInterrupted(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return file;
        file.found = true;
        // O_NOFOLLOW refuses a link (a loop of links too) with ELOOP.
        file.problem = error == ELOOP ? path + " is a symbolic link: not read"
                                      : "cannot read " + path + ": " + std::strerror(error);
        return file;
    }
    file.found = true;
    // Facts come from the descriptor, not the path, so the file judged is the file read even if
    // the path is replaced meanwhile.
    struct stat info{};
    if (fstat(fd, &info) != 0)
        file.problem = "cannot read " + path + ": " + std::strerror(errno);
    else if (const std::string refusal = portMapRefusal(info, geteuid()); !refusal.empty())
        file.problem = path + " " + refusal + ": not read";
    else
        file.problem = readWhole(fd, path, file.text);
    ::close(fd);
    // A read that fails midway leaves part of the map behind.
    if (!file.problem.empty())
        file.text.clear();
    return file;
}

}  // namespace z38driver
