#include "platform/core/ProfileFile.h"

#include "platform/core/NumberText.h"
#include "platform/core/ProgramInfo.h"
#include "platform/os/StagedFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Staged beside the file, flushed to disk, given the old file's permissions
// (and owner, if allowed), renamed over the file, and the folder flushed; a
// staged file a killed writer left is swept first.
void replaceFile(const std::string &reportedPath, const std::string &file, std::string_view content,
                 const struct stat *old)
{
    const std::string name = fileNameOf(file);
    os::Folder folder;
    if (const os::FileOutcome opened = folder.open(folderOf(file)); !opened)
        fail(reportedPath, static_cast<int>(opened.error()));
    folder.removeLeftovers({name});
    os::ReplaceOptions options;
    options.flushContent = true;
    if (old) {
        options.mode = old->st_mode & 07777;
        options.owner = os::Owner{old->st_uid, old->st_gid};
    }
    if (const os::FileOutcome replaced = folder.replace(name, content, options); !replaced)
        fail(reportedPath, static_cast<int>(replaced.error()));
    // Best effort: the new content is already in place, and reporting the
    // write as failed now would be untrue.
    folder.flush();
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
