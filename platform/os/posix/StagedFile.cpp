// The staged replace on POSIX systems: the staged file is locked (flock)
// from its creation to its rename, so an unlocked one is a dead writer's.
#include "platform/os/StagedFile.h"

#include "platform/os/SystemCall.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform::os {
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

FileOutcome systemFailure(std::string what) { return FileOutcome::failure(std::move(what), errno); }

constexpr std::size_t suffixLength = 6;
constexpr const char suffixAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string stagedPrefix(std::string_view name) { return "." + std::string(name) + "."; }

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

bool isStagedNameOf(std::string_view entry, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        if (isStagedName(entry, stagedPrefix(name)))
            return true;
    return false;
}

std::int64_t nanoseconds(const struct timespec &time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileState stateOf(const struct stat &info)
{
    FileState state;
    state.volume = info.st_dev;
    state.index = info.st_ino;
    state.size = static_cast<std::uint64_t>(info.st_size);
    state.attributes = info.st_mode;
    state.owner = info.st_uid;
    state.modified = nanoseconds(info.st_mtim);
    state.changed = nanoseconds(info.st_ctim);
    state.plain = S_ISREG(info.st_mode) && info.st_nlink == 1;
    return state;
}

FileOutcome writeAll(int fd, std::string_view content, const std::string &path)
{
    while (!content.empty()) {
        const ssize_t written = retryInterrupted([&] { return ::write(fd, content.data(), content.size()); });
        if (written < 0)
            return systemFailure("cannot write " + path);
        if (written == 0)
            return FileOutcome::failure("cannot write " + path, EIO);
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return FileOutcome::success();
}

int lockExclusive(int fd)
{
    return retryInterrupted([&] { return flock(fd, LOCK_EX); });
}

// Gives a file we created its mode, only when creation did not: a change of
// mode is written to the file system's journal and tells every watcher of
// the folder.
FileOutcome setMode(int fd, unsigned mode, const std::string &path)
{
    struct stat info{};
    if (fstat(fd, &info) != 0)
        return systemFailure("cannot set the mode of " + path);
    if ((info.st_mode & 07777) != mode && fchmod(fd, mode) != 0)
        return systemFailure("cannot set the mode of " + path);
    return FileOutcome::success();
}

// Gives the file its owner where the system lets us (only root may give a
// file away: anyone else keeps it).
FileOutcome setOwner(int fd, const Owner &owner, const std::string &path)
{
    struct stat info{};
    if (fstat(fd, &info) != 0)
        return systemFailure("cannot set the owner of " + path);
    if ((info.st_uid != owner.user || info.st_gid != owner.group) && fchown(fd, owner.user, owner.group) != 0 &&
        errno != EPERM)
        return systemFailure("cannot set the owner of " + path);
    return FileOutcome::success();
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

// The content in a locked file of the folder, waiting for its rename.
class StagedFile {
public:
    StagedFile(int dir, const std::string &folder, const std::string &name)
        : dir_(dir), name_(name), path_(pathInFolder(folder, name)), folder_(folder)
    {
    }
    ~StagedFile()
    {
        if (!stagedName_.empty())
            unlinkat(dir_, stagedName_.c_str(), 0);
    }
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    FileOutcome create(const ReplaceOptions &options)
    {
        if (options.staging == Staging::Unnamed) {
            // Nobody can open a file without a name: it is created with its mode.
            const int fd = retryInterrupted(
                [&] { return openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, options.mode.value_or(0666)); });
            if (fd >= 0) {
                fd_.reset(fd);
                if (lockExclusive(fd) != 0)
                    return systemFailure("cannot lock a new file in folder '" + folder_ + "'");
                return FileOutcome::success();
            }
            // File systems without nameless files answer one of these.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return systemFailure("cannot create a file in folder '" + folder_ + "'");
        }
        return createNamed(options.mode ? 0600 : 0666);
    }

    FileOutcome fill(std::string_view content, const ReplaceOptions &options)
    {
        if (FileOutcome written = writeAll(fd_.get(), content, path_); !written)
            return written;
        if (options.owner) {
            if (FileOutcome owned = setOwner(fd_.get(), *options.owner, path_); !owned)
                return owned;
        }
        if (options.mode) {
            if (FileOutcome set = setMode(fd_.get(), *options.mode, path_); !set)
                return set;
        }
        if (options.flushContent && retryInterrupted([&] { return fsync(fd_.get()); }) != 0)
            return systemFailure("cannot write " + path_);
        // A network file system may report a failed write only at a close:
        // closing a second descriptor asks for it and keeps our lock.
        if (!content.empty() && closeMayReportWrites(fd_.get())) {
            const int second = fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
            if (second < 0 || ::close(second) != 0)
                return systemFailure("cannot write " + path_);
        }
        return FileOutcome::success();
    }

    // Puts the content in place of `name`; the old file stays on failure.
    // With `placed`, the file's state once in place (a rename changes it).
    FileOutcome replace(FileState *placed)
    {
        if (stagedName_.empty()) {
            if (FileOutcome named = giveName(); !named)
                return named;
        }
        if (renameat(dir_, stagedName_.c_str(), dir_, name_.c_str()) != 0)
            return systemFailure("cannot replace " + path_);
        stagedName_.clear();
        struct stat info{};
        if (placed != nullptr)
            *placed = fstat(fd_.get(), &info) == 0 ? stateOf(info) : FileState{};
        fd_.reset();  // drops the lock
        return FileOutcome::success();
    }

private:
    FileOutcome createNamed(mode_t mode)
    {
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = stagedPrefix(name_) + uniqueSuffix(attempt);
            const int fd = retryInterrupted([&] {
                return openat(dir_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            });
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return systemFailure("cannot create a file in folder '" + folder_ + "'");
            fd_.reset(fd);
            stagedName_ = candidate;
            if (lockExclusive(fd) != 0)
                return systemFailure("cannot lock a new file in folder '" + folder_ + "'");
            // Another writer's sweep may have taken it for a leftover
            // between its creation and our lock: start again with a new name.
            struct stat info{};
            if (fstat(fd, &info) != 0)
                return systemFailure("cannot create a file in folder '" + folder_ + "'");
            if (info.st_nlink > 0)
                return FileOutcome::success();
            stagedName_.clear();
            fd_.reset();
        }
        return FileOutcome::failure("cannot create a file in folder '" + folder_ + "'", EEXIST);
    }

    // Links the nameless file under a fresh hidden name, the only moment
    // a killed writer could leave it behind.
    FileOutcome giveName()
    {
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd_.get());
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = stagedPrefix(name_) + uniqueSuffix(attempt);
            int linked = linkat(AT_FDCWD, procPath.c_str(), dir_, candidate.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT)  // no /proc
                linked = linkat(fd_.get(), "", dir_, candidate.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                stagedName_ = candidate;
                return FileOutcome::success();
            }
            if (errno != EEXIST)
                return systemFailure("cannot replace " + path_);
        }
        return FileOutcome::failure("cannot replace " + path_, EEXIST);
    }

    int dir_;
    std::string name_, path_, folder_;
    Descriptor fd_;
    std::string stagedName_;  // the hidden name while the file has one
};

// A leftover is a regular file with a staged name that nobody holds
// locked; the name must still lead to the file we locked.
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

}  // namespace

std::string FileOutcome::message() const { return what_ + ": " + std::strerror(static_cast<int>(error_)); }

bool FileOutcome::missing() const { return error_ == ENOENT; }

std::string pathInFolder(const std::string &folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    if (folder.back() == '/')
        return folder + std::string(name);
    return folder + "/" + std::string(name);
}

Folder::~Folder()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

FileOutcome Folder::open(const std::string &path)
{
    const int fd = retryInterrupted(
        [&] { return ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return systemFailure("cannot open folder '" + path + "'");
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    handle_ = fd;
    path_ = path;
    return FileOutcome::success();
}

FileOutcome Folder::replace(const std::string &name, std::string_view content, const ReplaceOptions &options,
                            FileState *placed)
{
    StagedFile staged(static_cast<int>(handle_), path_, name);
    if (FileOutcome created = staged.create(options); !created)
        return created;
    if (FileOutcome filled = staged.fill(content, options); !filled)
        return filled;
    return staged.replace(placed);
}

// Reads the folder's entries straight from its descriptor (no second
// descriptor and no stream: a delivery may run this). Reading moves only the
// descriptor's listing position, which the *at calls ignore.
void Folder::removeLeftovers(std::initializer_list<std::string_view> names)
{
    const int dir = static_cast<int>(handle_);
    if (lseek(dir, 0, SEEK_SET) != 0)
        return;
    alignas(dirent64) char listing[8192];
    for (;;) {
        const ssize_t size = retryInterrupted([&] { return getdents64(dir, listing, sizeof listing); });
        if (size <= 0)
            return;
        for (ssize_t at = 0; at < size;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(listing + at);
            at += entry->d_reclen;
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && isStagedNameOf(entry->d_name, names))
                removeIfStale(dir, entry->d_name);
        }
    }
}

FileOutcome Folder::flush()
{
    if (retryInterrupted([&] { return fsync(static_cast<int>(handle_)); }) != 0)
        return systemFailure("cannot flush folder '" + path_ + "'");
    return FileOutcome::success();
}

FileOutcome Folder::lock()
{
    if (lockExclusive(static_cast<int>(handle_)) != 0)
        return systemFailure("cannot lock " + path_);
    return FileOutcome::success();
}

// Looked at through a descriptor opened for reading only: it takes no
// reader's lease away, and what is looked at is what is touched.
bool Folder::touchIfUnchanged(const std::string &name, const FileState &expected, std::string_view content,
                              FileState &now)
{
    const Descriptor file(retryInterrupted([&] {
        return openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }));
    struct stat found{};
    if (!file.valid() || fstat(file.get(), &found) != 0 || !(stateOf(found) == expected) || !expected.plain)
        return false;
    // The times would miss a change made within their granularity: the
    // content itself is compared (a few bytes, from the page cache).
    char buffer[64];
    if (content.size() >= sizeof buffer)
        return false;
    const ssize_t read = retryInterrupted([&] { return pread(file.get(), buffer, sizeof buffer, 0); });
    if (read < 0 || std::string_view(buffer, static_cast<std::size_t>(read)) != content)
        return false;
    if (futimens(file.get(), nullptr) != 0 || fstat(file.get(), &found) != 0)
        return false;
    now = stateOf(found);
    return true;
}

// An empty file is whole the moment it exists, so it is made in place by
// name, with no staged file.
FileOutcome Folder::placeEmpty(const std::string &name, bool &placed)
{
    const int dir = static_cast<int>(handle_);
    placed = true;
    int fd = retryInterrupted(
        [&] { return openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); });
    if (fd >= 0) {
        const Descriptor created(fd);
        return setMode(fd, 0644, pathInFolder(path_, name));
    }
    if (errno != EEXIST)
        return systemFailure("cannot create " + pathInFolder(path_, name));
    fd = retryInterrupted([&] { return openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd >= 0) {
        const Descriptor existing(fd);
        struct stat info{};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0644 && info.st_size == 0 &&
            info.st_nlink == 1 && futimens(fd, nullptr) == 0)
            return FileOutcome::success();
    }
    placed = false;
    return FileOutcome::success();
}

FileOutcome Folder::removePlainFile(const std::string &name)
{
    const int dir = static_cast<int>(handle_);
    struct stat info{};
    if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? FileOutcome::success() : systemFailure("cannot look at " + pathInFolder(path_, name));
    if (S_ISREG(info.st_mode) && unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
        return systemFailure("cannot remove " + pathInFolder(path_, name));
    return FileOutcome::success();
}

}  // namespace platform::os
