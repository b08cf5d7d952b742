// Small file helpers for the tests that work in a temporary folder.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Sets the modification time of an existing `path` to now, keeping its inode,
// as `touch` does to a flag that is already there.
inline void touchFile(const std::string &path)
{
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0)
        throw std::runtime_error("cannot touch " + path);
}

// Another process that holds `path` open for writing (created when missing)
// from construction until release() or the object goes: a writer that has
// not finished.
class WriterHoldingFile {
public:
    explicit WriterHoldingFile(const std::string &path)
    {
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            ::close(ready[0]);
            ::close(hold[1]);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const char status = fd >= 0 ? '1' : '0';
            (void)!::write(ready[1], &status, 1);
            char end;
            while (::read(hold[0], &end, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char status = '0';
        while (::read(ready[0], &status, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        if (pid_ < 0 || status != '1') {
            release();
            throw std::runtime_error("the writer could not open " + path);
        }
    }
    ~WriterHoldingFile() { release(); }
    WriterHoldingFile(const WriterHoldingFile &) = delete;
    WriterHoldingFile &operator=(const WriterHoldingFile &) = delete;

    // Closes the file: the writer ends. Returns once it has.
    void release()
    {
        if (hold_ >= 0)
            ::close(hold_);
        hold_ = -1;
        if (pid_ > 0) {
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
};

// True when the file system of `folder` (ending with '/') grants leases.
inline bool leasesWorkIn(const std::string &folder)
{
    const std::string probe = folder + "lease-probe";
    writeFile(probe, "");
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    const bool granted = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (fd >= 0)
        ::close(fd);
    ::unlink(probe.c_str());
    return granted;
}

// True when `path` exists as anything (file, folder, FIFO, ...).
inline bool present(const std::string &path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace leitortest
