#include "leitor/HandshakeFolder.h"

#include "platform/core/LineSplit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace leitor {
namespace {

std::string cannotOpen(const std::string &path) { return "Cannot open file " + path; }

int openForReading(const std::string &path)
{
    // O_NONBLOCK: if a FIFO has taken the file's place since it was checked,
    // the open must not wait for a writer; it is refused after the open.
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

void closeDescriptor(int fd)
{
    // The descriptor is gone even when close reports EINTR: never retried.
    ::close(fd);
}

// A lease break (a writer opening the file while the lease is held) is
// announced to the holder by SIGIO, whose default action ends the process.
// The lease is let go within a few system calls anyway, so the signal needs
// no handling: it is ignored, unless the program handles it itself.
void keepLeaseBreaksHarmless()
{
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
        current.sa_handler != SIG_DFL)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, nullptr);
}

enum class Lease { Granted, WriterPresent, Unavailable };

Lease takeReadLease(int fd)
{
    keepLeaseBreaksHarmless();
    for (;;) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
            return Lease::Granted;
        if (errno == EINTR)
            continue;
        // EAGAIN: some process has the file open for writing. Any other
        // refusal (EACCES: another user's file without CAP_LEASE; EINVAL: no
        // leases on this file system, or switched off; ENOLCK) says nothing
        // about writers: the file is read without a lease.
        return errno == EAGAIN ? Lease::WriterPresent : Lease::Unavailable;
    }
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

WeightFile::WeightFile(std::string path) : path_(std::move(path))
{
    fd_ = openForReading(path_);
    if (fd_ < 0)
        throw FileError(cannotOpen(path_));
    struct stat status {};
    const bool regular = ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
    const Lease lease = regular ? takeReadLease(fd_) : Lease::Unavailable;
    if (!regular || lease == Lease::WriterPresent) {
        closeDescriptor(fd_);
        throw FileError(cannotOpen(path_));
    }
    leased_ = lease == Lease::Granted;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    size_ = status.st_size;
    modified_ = status.st_mtim;
    changed_ = status.st_ctim;
}

WeightFile::~WeightFile()
{
    if (leased_)
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    closeDescriptor(fd_);
}

std::optional<std::string> WeightFile::readLine1() const
{
    std::string text;
    char buffer[4096];
    while (text.size() < lineOneCap) {
        const size_t wanted = std::min(sizeof buffer, lineOneCap - text.size());
        const ssize_t count = ::read(fd_, buffer, wanted);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileError("Cannot read file " + path_ + ": " + std::generic_category().message(errno));
        if (count == 0)
            break;
        const std::string_view fresh(buffer, static_cast<size_t>(count));
        text.append(fresh);
        if (platform::holdsLineEnd(fresh))
            break;
    }
    const std::optional<std::string_view> line = platform::firstLine(text);
    if (!line)
        return std::nullopt;
    text.resize(line->size());
    return text;
}

bool WeightFile::stillInPlace() const
{
    struct stat now {};
    return ::stat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_ &&
           now.st_size == size_ && sameTime(now.st_mtim, modified_) && sameTime(now.st_ctim, changed_);
}

std::optional<FileIdentity> HandshakeFolder::identify(std::string_view name) const
{
    const std::string path = pathOf(name);
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0)
        return std::nullopt;
    if (S_ISLNK(entry.st_mode)) {
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
            return std::nullopt;
    } else if (!S_ISREG(entry.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{entry.st_dev, entry.st_ino, entry.st_mtim.tv_sec, entry.st_mtim.tv_nsec};
}

std::unique_ptr<WeightFile> HandshakeFolder::openWeightFile() const
{
    return std::make_unique<WeightFile>(pathOf(weightFileName));
}

bool HandshakeFolder::claimFlag(const FileIdentity &seen, const WeightFile *weightRead) const
{
    const std::string claimed = pathOf(claimedFlagName);
    // The rename is atomic: from here on a writer's new flag lands as a new
    // OK.TXT and is left alone; what was renamed is checked at leisure.
    if (::rename(pathOf(flagFileName).c_str(), claimed.c_str()) != 0)
        return errno == ENOENT;  // gone already; otherwise refused, like a refused delete
    const bool sameFlag = identify(claimedFlagName) == seen;
    const bool sameWeight = weightRead ? weightRead->stillInPlace() : !isFile(weightFileName);
    if (sameFlag && sameWeight && (::unlink(claimed.c_str()) == 0 || errno == ENOENT))
        return true;
    putClaimedFlagBack();
    return false;
}

void HandshakeFolder::putClaimedFlagBack() const
{
    // Only a file is a flag: anything else bearing the name is left alone
    // (a folder renamed to OK.TXT would stop every later delivery).
    if (!isFile(claimedFlagName))
        return;
    const std::string claimed = pathOf(claimedFlagName);
    const std::string flag = pathOf(flagFileName);
    if (::renameat2(AT_FDCWD, claimed.c_str(), AT_FDCWD, flag.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EEXIST) {
        // A newer flag is in place: it stands for the newest weight as well.
        ::unlink(claimed.c_str());
    } else if (errno == EINVAL || errno == ENOSYS) {
        // No RENAME_NOREPLACE on this file system: replacing a newer flag
        // with this one loses nothing, as both say that PESO.TXT waits.
        ::rename(claimed.c_str(), flag.c_str());
    }
    // ENOENT: another reader of the folder has taken it meanwhile.
}

void HandshakeFolder::recoverClaimedFlag() const { putClaimedFlagBack(); }

bool handshakeStep(const HandshakeFolder &folder, const std::function<void(const std::string &line1)> &showLine1)
{
    // Without a flag there is nothing to read and nothing to delete. Deleting
    // here anyway would throw away a flag that the writer puts down between
    // this check and the delete, and its weight would never be shown.
    const std::optional<FileIdentity> flag = folder.identify(flagFileName);
    if (!flag)
        return false;
    if (!folder.isFile(weightFileName))
        return !folder.claimFlag(*flag, nullptr);

    std::string line1;
    bool flagLeft = false;
    {
        // The weight file stays open, and leased, until its flag is claimed:
        // a writer rewriting it in place waits until then.
        const std::unique_ptr<WeightFile> weight = folder.openWeightFile();
        std::optional<std::string> line = weight->readLine1();
        if (!line)
            throw platform::ListIndexError(0);
        line1 = std::move(*line);
        flagLeft = !folder.claimFlag(*flag, weight.get());
    }
    showLine1(line1);
    return flagLeft;
}

}  // namespace leitor
