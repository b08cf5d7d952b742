#include "driver/WeightDelivery.h"

#include "driver/SystemCall.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace z38driver {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

constexpr std::size_t suffixLength = 6;
constexpr const char suffixAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string stagedPrefix(const std::string &name) { return "." + name + "."; }

// A name part that differs from call to call and from process to process
// (the clock, and where the stack lies); a clash is only retried, so no
// system call is spent on randomness.
std::string uniqueSuffix(unsigned attempt)
{
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                      (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&attempt)) << 20) ^
                      (attempt * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    std::string suffix;
    for (std::size_t i = 0; i < suffixLength; ++i) {
        suffix += suffixAlphabet[x % (sizeof suffixAlphabet - 1)];
        x /= sizeof suffixAlphabet - 1;
    }
    return suffix;
}

bool isStagedName(std::string_view entry, std::string_view prefix)
{
    if (entry.size() != prefix.size() + suffixLength || !entry.starts_with(prefix))
        return false;
    for (char c : entry.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

Outcome writeAll(int fd, std::string_view content, const std::string &path)
{
    while (!content.empty()) {
        const ssize_t written = retryInterrupted([&] { return ::write(fd, content.data(), content.size()); });
        if (written < 0)
            return Outcome::systemFailure("cannot write " + path, errno);
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return Outcome::success();
}

int lockExclusive(int fd)
{
    return retryInterrupted([&] { return flock(fd, LOCK_EX); });
}

// Makes a file we created readable by all, whoever runs the programs that
// take the weight. A file created with that mode already has it unless the
// umask took some of it: a change of mode is written to the file system's
// journal and tells every watcher of the folder, so it is made only then.
Outcome makeReadableByAll(int fd, const std::string &path)
{
    struct stat info{};
    if (fstat(fd, &info) != 0)
        return Outcome::systemFailure("cannot set the mode of " + path, errno);
    if ((info.st_mode & 07777) != 0644 && fchmod(fd, 0644) != 0)
        return Outcome::systemFailure("cannot set the mode of " + path, errno);
    return Outcome::success();
}

// Whether closing a descriptor can report a failed write that the write
// itself did not: only on file systems that flush at a close (network ones).
// Those that never do are known by their type.
bool closeMayReportWrites(int fd)
{
    struct statfs fileSystem{};
    if (fstatfs(fd, &fileSystem) != 0)
        return true;
    switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
        return false;
    default:
        return true;
    }
}

Outcome openFolder(const std::string &folder, Descriptor &dir)
{
    const int fd = retryInterrupted(
        [&] { return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return Outcome::systemFailure("cannot open folder '" + folder + "'", errno);
    dir.reset(fd);
    return Outcome::success();
}

// The content in a locked file of the folder, waiting for its rename.
class StagedFile {
public:
    StagedFile(int dir, std::string folder, std::string name) : dir_(dir), folder_(std::move(folder)), name_(std::move(name)) {}
    ~StagedFile()
    {
        if (!stagedName_.empty())
            unlinkat(dir_, stagedName_.c_str(), 0);
    }
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    Outcome create(Staging staging)
    {
        if (staging == Staging::Unnamed) {
            const int fd = retryInterrupted([&] { return openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644); });
            if (fd >= 0) {
                fd_.reset(fd);
                if (lockExclusive(fd) != 0)
                    return Outcome::systemFailure("cannot lock a new file in folder '" + folder_ + "'", errno);
                return Outcome::success();
            }
            // File systems without nameless files answer one of these.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return Outcome::systemFailure("cannot create a file in folder '" + folder_ + "'", errno);
        }
        return createNamed();
    }

    Outcome fill(std::string_view content)
    {
        const std::string path = pathInFolder(folder_, name_);
        if (Outcome written = writeAll(fd_.get(), content, path); !written)
            return written;
        if (Outcome readable = makeReadableByAll(fd_.get(), path); !readable)
            return readable;
        // A network file system may report a failed write only at a close:
        // closing a second descriptor asks for it and keeps our lock.
        if (!content.empty() && closeMayReportWrites(fd_.get())) {
            const int second = fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
            if (second < 0 || ::close(second) != 0)
                return Outcome::systemFailure("cannot write " + path, errno);
        }
        return Outcome::success();
    }

    // Puts the content in place of `name`; the old file stays on failure.
    // With `placed`, the file's state once in place (a rename changes it).
    Outcome replace(struct stat *placed)
    {
        if (stagedName_.empty()) {
            if (Outcome named = giveName(); !named)
                return named;
        }
        if (renameat(dir_, stagedName_.c_str(), dir_, name_.c_str()) != 0)
            return Outcome::systemFailure("cannot replace " + pathInFolder(folder_, name_), errno);
        stagedName_.clear();
        if (placed != nullptr && fstat(fd_.get(), placed) != 0)
            *placed = {};  // unknown: an identity no file has
        fd_.reset();  // drops the lock
        return Outcome::success();
    }

private:
    Outcome createNamed()
    {
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = stagedPrefix(name_) + uniqueSuffix(attempt);
            const int fd = retryInterrupted([&] {
                return openat(dir_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            });
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return Outcome::systemFailure("cannot create a file in folder '" + folder_ + "'", errno);
            fd_.reset(fd);
            stagedName_ = candidate;
            if (lockExclusive(fd) != 0)
                return Outcome::systemFailure("cannot lock a new file in folder '" + folder_ + "'", errno);
            // Another writer's clean-up may have taken it for a leftover
            // between its creation and our lock: start again with a new name.
            struct stat info{};
            if (fstat(fd, &info) != 0)
                return Outcome::systemFailure("cannot create a file in folder '" + folder_ + "'", errno);
            if (info.st_nlink > 0)
                return Outcome::success();
            stagedName_.clear();
            fd_.reset();
        }
        return Outcome::systemFailure("cannot create a file in folder '" + folder_ + "'", EEXIST);
    }

    // Links the nameless file under a fresh hidden name, the only moment
    // a killed writer could leave it behind.
    Outcome giveName()
    {
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd_.get());
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = stagedPrefix(name_) + uniqueSuffix(attempt);
            int linked = linkat(AT_FDCWD, procPath.c_str(), dir_, candidate.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT)  // no /proc
                linked = linkat(fd_.get(), "", dir_, candidate.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                stagedName_ = candidate;
                return Outcome::success();
            }
            if (errno != EEXIST)
                return Outcome::systemFailure("cannot replace " + pathInFolder(folder_, name_), errno);
        }
        return Outcome::systemFailure("cannot replace " + pathInFolder(folder_, name_), EEXIST);
    }

    int dir_;
    std::string folder_, name_;
    Descriptor fd_;
    std::string stagedName_;  // the hidden name while the file has one
};

Outcome replaceIn(int dir, const std::string &folder, const std::string &name, std::string_view content,
                  Staging staging, struct stat *placed = nullptr)
{
    StagedFile staged(dir, folder, name);
    if (Outcome created = staged.create(staging); !created)
        return created;
    if (Outcome filled = staged.fill(content); !filled)
        return filled;
    return staged.replace(placed);
}

// Puts the weight file in place, unless `written` knows it is there as left.
Outcome placeWeightFile(int dir, const std::string &folder, std::string_view content, Staging staging,
                        WrittenWeight *written)
{
    if (written == nullptr)
        return replaceIn(dir, folder, weightFileName, content, staging);
    if (written->stillInPlace(dir, folder, content))
        return Outcome::success();
    written->forget();
    struct stat placed{};
    Outcome replaced = replaceIn(dir, folder, weightFileName, content, staging, &placed);
    if (replaced)
        written->remember(folder, content, placed);
    return replaced;
}

// A leftover is a regular file with one of our staged names that nobody
// holds locked; the name must still lead to the file we locked.
void removeIfStale(int dir, const char *entry)
{
    struct stat byName{}, byFd{};
    if (fstatat(dir, entry, &byName, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(byName.st_mode))
        return;
    Descriptor fd(openat(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || fstat(fd.get(), &byFd) != 0 || !S_ISREG(byFd.st_mode))
        return;
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;  // a living writer's
    if (fstatat(dir, entry, &byName, AT_SYMLINK_NOFOLLOW) == 0 && byName.st_dev == byFd.st_dev &&
        byName.st_ino == byFd.st_ino)
        unlinkat(dir, entry, 0);
}

// Reads the folder's entries straight from its descriptor (no second
// descriptor and no stream: this runs at every delivery). Reading moves
// only the descriptor's listing position, which the *at calls ignore.
void removeStaleIn(int dir)
{
    const std::string weightPrefix = stagedPrefix(weightFileName);
    const std::string flagPrefix = stagedPrefix(flagFileName);
    alignas(dirent64) char listing[8192];
    for (;;) {
        const ssize_t size = retryInterrupted([&] { return getdents64(dir, listing, sizeof listing); });
        if (size <= 0)
            return;
        for (ssize_t at = 0; at < size;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(listing + at);
            at += entry->d_reclen;
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) &&
                (isStagedName(entry->d_name, weightPrefix) || isStagedName(entry->d_name, flagPrefix)))
                removeIfStale(dir, entry->d_name);
        }
    }
}

// The flag is empty: it is whole the moment it exists, so it is made in
// place by name, with no staged file. One still there from an earlier weight
// (no reader has taken it yet) that is exactly such a flag, an empty regular
// file readable by all under this one name, is touched instead: it then
// counts as new for readers that know a flag by its modification time.
// Anything else bearing the name (content, a second name, a link, not a
// regular file, not ours to write) is replaced by a staged empty file.
Outcome raiseFlag(int dir, const std::string &folder, Staging staging)
{
    int fd = retryInterrupted(
        [&] { return openat(dir, flagFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); });
    if (fd >= 0) {
        const Descriptor flag(fd);
        return makeReadableByAll(fd, pathInFolder(folder, flagFileName));
    }
    if (errno != EEXIST)
        return Outcome::systemFailure("cannot create " + pathInFolder(folder, flagFileName), errno);
    fd = retryInterrupted([&] { return openat(dir, flagFileName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd >= 0) {
        const Descriptor flag(fd);
        struct stat info{};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0644 && info.st_size == 0 &&
            info.st_nlink == 1 && futimens(fd, nullptr) == 0)
            return Outcome::success();
    }
    return replaceIn(dir, folder, flagFileName, {}, staging);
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

Outcome replaceFile(const std::string &folder, const std::string &name, std::string_view content, Staging staging)
{
    Descriptor dir;
    if (Outcome opened = openFolder(folder, dir); !opened)
        return opened;
    return replaceIn(dir.get(), folder, name, content, staging);
}

bool WrittenWeight::matches(const struct stat &found) const
{
    auto same = [](const struct timespec &a, const struct timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return S_ISREG(found.st_mode) && found.st_nlink == 1 && found.st_dev == device_ && found.st_ino == inode_ &&
           found.st_mode == mode_ && found.st_uid == owner_ && found.st_size == size_ &&
           same(found.st_mtim, modified_) && same(found.st_ctim, changed_);
}

// Looked at through a descriptor opened for reading only: it takes no
// reader's lease away, and what is looked at is what is touched.
bool WrittenWeight::stillInPlace(int dir, const std::string &folder, std::string_view content)
{
    if (!known_ || folder != folder_ || content != content_)
        return false;
    const Descriptor file(retryInterrupted(
        [&] { return openat(dir, weightFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    struct stat found{};
    if (!file.valid() || fstat(file.get(), &found) != 0 || !matches(found))
        return false;
    // The times would miss a change made within their granularity: the
    // content itself is compared (a few bytes, from the page cache).
    char buffer[64];
    if (content.size() >= sizeof buffer)
        return false;
    const ssize_t read = retryInterrupted([&] { return pread(file.get(), buffer, sizeof buffer, 0); });
    if (read < 0 || std::string_view(buffer, static_cast<std::size_t>(read)) != content)
        return false;
    // A reader may wait for the file's modification time to move.
    if (futimens(file.get(), nullptr) != 0 || fstat(file.get(), &found) != 0)
        return false;
    remember(folder, content, found);
    return true;
}

void WrittenWeight::remember(const std::string &folder, std::string_view content, const struct stat &placed)
{
    known_ = placed.st_ino != 0 && S_ISREG(placed.st_mode);
    folder_ = folder;
    content_ = content;
    device_ = placed.st_dev;
    inode_ = placed.st_ino;
    mode_ = placed.st_mode;
    owner_ = placed.st_uid;
    size_ = placed.st_size;
    modified_ = placed.st_mtim;
    changed_ = placed.st_ctim;
}

Leftovers LeftoverSweep::next(const std::string &folder)
{
    if (lookNext_ || folder != folder_ || ++sinceLook_ >= interval) {
        folder_ = folder;
        sinceLook_ = 0;
        lookNext_ = false;
        return Leftovers::Remove;
    }
    return Leftovers::Keep;
}

Outcome deliverToFile(const std::string &folder, std::string_view weight, Staging staging, Leftovers leftovers,
                      WrittenWeight *written)
{
    auto deliveryFailure = [](const Outcome &failed) { return Outcome::failure(failed.why(), Reason::DeliveryFailed); };
    Descriptor dir;
    if (Outcome opened = openFolder(folder, dir); !opened)
        return deliveryFailure(opened);
    if (leftovers == Leftovers::Remove)
        removeStaleIn(dir.get());
    std::string content(weight);
    content += "\r\n";
    if (Outcome placed = placeWeightFile(dir.get(), folder, content, staging, written); !placed)
        return deliveryFailure(placed);
    if (Outcome flagged = raiseFlag(dir.get(), folder, staging); !flagged)
        return deliveryFailure(flagged);
    return Outcome::success();
}

Outcome withdrawFlag(const std::string &folder)
{
    Descriptor dir;
    if (Outcome opened = openFolder(folder, dir); !opened) {
        struct stat missing{};
        return stat(folder.empty() ? "." : folder.c_str(), &missing) != 0 && errno == ENOENT ? Outcome::success()
                                                                                           : opened;
    }
    struct stat flag{};
    if (fstatat(dir.get(), flagFileName, &flag, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        return error == ENOENT ? Outcome::success()
                               : Outcome::systemFailure("cannot look at " + pathInFolder(folder, flagFileName), error);
    }
    // Whatever replaced the file meanwhile, unlinking a name never follows it.
    if (S_ISREG(flag.st_mode) && unlinkat(dir.get(), flagFileName, 0) != 0 && errno != ENOENT) {
        const int error = errno;
        return Outcome::systemFailure("cannot remove the untaken " + pathInFolder(folder, flagFileName), error);
    }
    return Outcome::success();
}

}  // namespace z38driver
