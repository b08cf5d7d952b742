/*
 * Keeps small per-user records as files in a private folder, which each read and write first finds
 * or makes through userStateFolder(). A read accepts a regular file within the size limit, and a
 * write replaces the record through replaceFile(). firstTimeFor() combines the two, storing the
 * value when it differs from the one held.
 */
#include "driver/os/posix/UserState.h"

#include "driver/SystemCall.h"
#include "driver/WeightDelivery.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace z38driver {
namespace {

bool isSet(const char *value) { return value != nullptr && value[0] != '\0'; }

// Makes `path` when missing; it must then be a folder (no link) of this
// user's that nobody else may enter or write.
Outcome ensurePrivateFolder(const std::string &path)
{
    // An existing folder is no error here; the checks below decide whether it can be used.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Outcome::systemFailure("cannot make " + path, errno);
    struct stat info{};
    // lstat describes a link itself, so a link to a folder fails S_ISDIR.
    if (lstat(path.c_str(), &info) != 0)
        return Outcome::systemFailure("cannot use " + path, errno);
    // Mode 0700 passes; 0750 leaves 0050 under the mask and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 0077) != 0)
        return Outcome::failure("cannot use " + path + ": not a folder of this user's alone");
    return Outcome::success();
}

}  // namespace

Outcome userStateFolder(std::string &folder)
{
    // An unset or relative value falls through to HOME, but a failure under an absolute one is
    // returned without trying HOME.
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); isSet(runtime) && runtime[0] == '/') {
        folder = std::string(runtime) + "/z38";
        return ensurePrivateFolder(folder);
    }
    const char *home = std::getenv("HOME");
    if (!isSet(home) || home[0] != '/')
        return Outcome::failure("no folder for this user's records: neither XDG_RUNTIME_DIR nor HOME is set");
    const std::string cache = std::string(home) + "/.cache";
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return Outcome::systemFailure("cannot make " + cache, errno);
    folder = cache + "/z38";
    return ensurePrivateFolder(folder);
}

std::optional<std::string> readUserState(const std::string &name)
{
    std::string folder;
    if (!userStateFolder(folder))
        return std::nullopt;
    const std::string path = folder + "/" + name;
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; fstat then rejects it.
    const int fd =
        retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> content;
    struct stat info{};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<std::size_t>(info.st_size) <= maxUserStateSize) {
        // The extra byte reveals a file that grew after fstat: a count of 4097 is refused, not cut
        // short.
        std::string bytes(maxUserStateSize + 1, '\0');
        const ssize_t count = retryInterrupted([&] { return pread(fd, bytes.data(), bytes.size(), 0); });
        if (count >= 0 && static_cast<std::size_t>(count) <= maxUserStateSize)
            content = bytes.substr(0, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return content;
}

Outcome writeUserState(const std::string &name, std::string_view content)
{
    std::string folder;
    if (Outcome found = userStateFolder(folder); !found)
        return found;
    return replaceFile(folder, name, content);
}

bool firstTimeFor(const std::string &name, const std::string &value)
{
    // A missing record is nullopt, which equals no string, so even an empty value counts as new.
    if (readUserState(name) == value)
        return false;
    writeUserState(name, value);
    return true;
}

}  // namespace z38driver
