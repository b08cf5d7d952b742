#include "driver/PortRecord.h"
#include "driver/os/RecordFile.h"

#include "driver/os/posix/SerialSettings.h"
#include "driver/SystemCall.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace z38driver {
namespace {

// The record's name from the device's identity, so every name of one device
// (a link under /dev/serial/by-id, the node itself) leads to one record. A
// pseudo-terminal's number is reused, so its inode is part of the name.
std::string recordName(const struct stat &device)
{
    const unsigned int deviceMajor = major(device.st_rdev);
    std::string name = "z38-exchange-" + std::to_string(deviceMajor) + "." + std::to_string(minor(device.st_rdev));
    if (isPseudoTerminalMajor(deviceMajor))
        name += "." + std::to_string(device.st_ino);
    return name;
}

bool isRecordFile(int fd)
{
    struct stat info{};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
           info.st_size == static_cast<off_t>(exchangeRecordSize);
}

// Opens an existing file by `name` without following a link or waiting on a
// FIFO; -1 with errno otherwise.
int openExisting(int folderFd, const std::string &name)
{
    return retryInterrupted(
        [&] { return openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
}

// Makes the record whole under a name of our own, then gives it its name in
// one step (a link fails when the name is taken), so that no process ever
// sees a record half made. 0666: the next user of the port must update it.
int createRecord(int folderFd, const std::string &name)
{
    const std::string staged = "." + name + "." + std::to_string(getpid());
    unlinkat(folderFd, staged.c_str(), 0);
    const int fd = retryInterrupted([&] {
        return openat(folderFd, staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0)
        return -1;
    const bool made = fchmod(fd, 0666) == 0 && os::writeRecordBytes(fd, encode(ExchangeMark{})) &&
                      linkat(folderFd, staged.c_str(), folderFd, name.c_str(), 0) == 0;
    const int error = errno;
    unlinkat(folderFd, staged.c_str(), 0);
    if (!made) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

std::string recordFolder()
{
    const char *folder = std::getenv("Z38_LOCK_DIR");
    return folder != nullptr && folder[0] != '\0' ? folder : defaultRecordFolder;
}

Outcome PortRecord::open(const std::string &folder, const std::string &device)
{
    close();
    struct stat deviceInfo{};
    if (stat(device.c_str(), &deviceInfo) != 0)
        return Outcome::systemFailure("cannot identify " + device, errno);
    const int folderFd =
        retryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folderFd < 0)
        return Outcome::systemFailure("cannot use the folder " + folder, errno);
    const std::string shared = recordName(deviceInfo);
    Outcome opened = openNamed(folderFd, shared);
    if (!opened)  // someone else's thing bears the shared name
        opened = openNamed(folderFd, shared + ".u" + std::to_string(geteuid()));
    ::close(folderFd);
    if (opened)
        path_ = folder + "/" + path_;
    return opened;
}

Outcome PortRecord::openNamed(int folderFd, const std::string &name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = openExisting(folderFd, name);
        if (fd < 0 && errno == ENOENT) {
            fd = createRecord(folderFd, name);
            if (fd < 0 && errno == EEXIST)
                continue;  // made by another process meanwhile
        }
        if (fd < 0)
            return Outcome::systemFailure("cannot open the exchange record " + name, errno);
        if (!isRecordFile(fd)) {
            ::close(fd);
            return Outcome::failure("the exchange record " + name + " is no regular file of its size");
        }
        fd_ = fd;
        path_ = name;
        return Outcome::success();
    }
    return Outcome::failure("the exchange record " + name + " keeps changing");
}

namespace os {

bool readRecordBytes(int fd, ExchangeRecordBytes &bytes)
{
    return retryInterrupted([&] { return pread(fd, bytes.data(), bytes.size(), 0); }) ==
           static_cast<ssize_t>(bytes.size());
}

bool writeRecordBytes(int fd, const ExchangeRecordBytes &bytes)
{
    return retryInterrupted([&] { return pwrite(fd, bytes.data(), bytes.size(), 0); }) ==
           static_cast<ssize_t>(bytes.size());
}

void closeRecordFile(int fd) { ::close(fd); }

}  // namespace os

}  // namespace z38driver
