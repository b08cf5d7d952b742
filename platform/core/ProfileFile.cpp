#include "platform/core/ProfileFile.h"

#include "platform/core/NumberText.h"
#include "platform/core/ProgramInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

ProfileWriteError::ProfileWriteError(const std::string &path, std::error_code cause)
    : std::runtime_error("Unable to write to " + path), path_(path), cause_(cause)
{
}

namespace {

[[noreturn]] void fail(const std::string &path, int error)
{
    throw ProfileWriteError(path, std::error_code(error, std::generic_category()));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The whole content behind a descriptor; false with errno set on failure.
bool readAll(int fd, std::string &out)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The file that a write replaces: the path itself, or the file a symbolic
// link at the path leads to (replacing the link would cut it off).
std::string replacedFile(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        fail(path, errno);
    std::string target(resolved);
    std::free(resolved);
    return target;
}

std::string folderOrDot(const std::string &file)
{
    const std::string folder = folderOf(file);
    return folder.empty() ? std::string("./") : folder;
}

std::string temporaryPrefix(const std::string &file)
{
    return "." + fileNameOf(file) + ".";
}

constexpr std::size_t temporarySuffixLength = 6;

bool isTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + temporarySuffixLength || !name.starts_with(prefix))
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// A writer holds an exclusive lock on its temporary file from creation until
// the rename; a temporary file whose lock can be taken belongs to a writer
// that died before renaming it.
void removeStaleTemporaries(const std::string &file)
{
    const std::string folder = folderOrDot(file);
    const std::string prefix = temporaryPrefix(file);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name, prefix))
            continue;
        FileDescriptor fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat byFd {}, byName {};
        if (!fd.valid() || ::fstat(fd.get(), &byFd) != 0 || !S_ISREG(byFd.st_mode))
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(dirFd, entry->d_name, &byName, AT_SYMLINK_NOFOLLOW) == 0 && byName.st_dev == byFd.st_dev &&
            byName.st_ino == byFd.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

std::string randomSuffix()
{
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string suffix;
    for (std::size_t i = 0; i < temporarySuffixLength; ++i)
        suffix += alphabet[pick(device)];
    return suffix;
}

// A new, locked temporary file beside `file`. Removed again by the
// destructor unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const std::string &reportedPath, const std::string &file, mode_t createMode)
    {
        const std::string stem = folderOrDot(file) + temporaryPrefix(file);
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = stem + randomSuffix();
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
            if (fd_ < 0) {
                if (errno == EEXIST)
                    continue;
                fail(reportedPath, errno);
            }
            if (::flock(fd_, LOCK_EX) != 0) {
                const int error = errno;
                discard();
                fail(reportedPath, error);
            }
            // Another writer's clean-up may have taken it for stale between
            // the creation and the lock: then start again with a new name.
            struct stat st {};
            if (::fstat(fd_, &st) != 0) {
                const int error = errno;
                discard();
                fail(reportedPath, error);
            }
            if (st.st_nlink > 0)
                return;
            ::close(fd_);
            fd_ = -1;
        }
        fail(reportedPath, EEXIST);
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            discard();
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }

    // The file now lives under another name: only close it (dropping the lock).
    void renamed()
    {
        ::close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;

    void discard()
    {
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
};

// Flushes the folder's entries, so the rename itself survives a power loss.
// Best effort: the new content is already in place, and reporting the write
// as failed now would be untrue.
void syncFolderOf(const std::string &file)
{
    FileDescriptor dir(::open(folderOrDot(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

void replaceFile(const std::string &reportedPath, const std::string &file, std::string_view content,
                 const struct stat *old)
{
    removeStaleTemporaries(file);
    TemporaryFile temporary(reportedPath, file, old ? S_IRUSR | S_IWUSR : 0666);
    if (old) {
        struct stat st {};
        if (::fstat(temporary.fd(), &st) != 0)
            fail(reportedPath, errno);
        if ((st.st_uid != old->st_uid || st.st_gid != old->st_gid) &&
            ::fchown(temporary.fd(), old->st_uid, old->st_gid) != 0 && errno != EPERM)
            fail(reportedPath, errno);
        if (::fchmod(temporary.fd(), old->st_mode & 07777) != 0)
            fail(reportedPath, errno);
    }
    if (!writeAll(temporary.fd(), content) || ::fsync(temporary.fd()) != 0)
        fail(reportedPath, errno);
    if (::rename(temporary.path().c_str(), file.c_str()) != 0)
        fail(reportedPath, errno);
    temporary.renamed();
    syncFolderOf(file);
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::string ProfileFile::contentOrEmpty() const
{
    FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    std::string content;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !readAll(fd.get(), content))
        return {};
    return content;
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const
{
    return profile::readString(contentOrEmpty(), section, key, defaultValue);
}

int32_t ProfileFile::readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    return profile::readInteger(contentOrEmpty(), section, key, defaultValue);
}

bool ProfileFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    return profile::readBool(contentOrEmpty(), section, key, defaultValue);
}

void ProfileFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        fail(path_, EINVAL);
    const std::string file = replacedFile(path_);

    // Opening the file itself for writing asks the system whether it may be
    // changed: its mode for ordinary users, and for everyone a read-only
    // mount or an immutable file. Replacing it by a rename needs only the
    // folder's permission, so without this a read-only file would be
    // written around. Root passes any mode check, so a mode that lets
    // nobody write is checked below: such a file is read-only for everyone,
    // as a read-only attribute is.
    FileDescriptor existing(::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!existing.valid() && errno != ENOENT)
        fail(path_, errno);
    struct stat old {};
    std::string content;
    if (existing.valid()) {
        if (::fstat(existing.get(), &old) != 0)
            fail(path_, errno);
        if (!S_ISREG(old.st_mode))
            fail(path_, EINVAL);
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            fail(path_, EACCES);
        if (!readAll(existing.get(), content))
            fail(path_, errno);
    }
    const std::string updated = profile::withValue(content, section, key, value);
    replaceFile(path_, file, updated, existing.valid() ? &old : nullptr);
}

void ProfileFile::writeInteger(std::string_view section, std::string_view key, int32_t value)
{
    writeString(section, key, profile::formatInteger(value));
}

void ProfileFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    writeString(section, key, profile::formatBool(value));
}

}  // namespace platform
