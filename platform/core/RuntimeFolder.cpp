#include "platform/core/RuntimeFolder.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr const char *runtimeVariable = "XDG_RUNTIME_DIR";

// Where temporary folders go: $TMPDIR when it names an absolute folder (as
// Qt's own fallback takes it), otherwise /tmp.
std::string temporaryFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

// --- Removal where nothing may be allocated -----------------------------------
// A stop signal's handler and an exit() called from another thread (Qt's
// X connection thread when the server goes away) must remove the folder
// too. Its path is kept ready here, and the removal uses only system calls
// that are async-signal-safe (open, getdents64, unlinkat, close, rmdir).

// One slot a live object, claimed through `taken`; `armed` is set once its
// path is in place, and whoever clears it again removes the folder.
struct PreparedFolder {
    char path[PATH_MAX];
    std::atomic<bool> armed{false};
    std::atomic<bool> taken{false};
};
PreparedFolder prepared[4];
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// The head of a record getdents64 returns; the entry's name follows it.
struct LinuxDirent64 {
    ino64_t inode;
    off64_t offset;
    unsigned short length;
    unsigned char type;
};

const char *nameOf(const LinuxDirent64 *entry)
{
    return reinterpret_cast<const char *>(entry) + offsetof(LinuxDirent64, type) + 1;
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes what folder `dir` holds, subfolders down to `depth` levels.
// Passes until one removes nothing, as a listing read while entries go may
// skip some.
void removeEntriesIn(int dir, int depth)
{
    alignas(LinuxDirent64) char buffer[2048];
    for (bool removed = true; removed;) {
        removed = false;
        if (lseek(dir, 0, SEEK_SET) != 0)
            return;
        for (;;) {
            const long count = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (count <= 0)
                break;
            for (long at = 0; at < count;) {
                const auto *entry = reinterpret_cast<const LinuxDirent64 *>(buffer + at);
                at += entry->length;
                const char *name = nameOf(entry);
                if (isDotOrDotDot(name))
                    continue;
                if (unlinkat(dir, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (depth > 0) {
                    const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0) {
                        removeEntriesIn(sub, depth - 1);
                        close(sub);
                    }
                }
                if (unlinkat(dir, name, AT_REMOVEDIR) == 0)
                    removed = true;
            }
        }
    }
}

// Removes the folder of slot `slot` once, whoever asks first.
void removePrepared(PreparedFolder &slot) noexcept
{
    if (!slot.armed.exchange(false))
        return;
    const int saved = errno;
    const int dir = open(slot.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        removeEntriesIn(dir, 4);
        close(dir);
    }
    rmdir(slot.path);
    errno = saved;
}

void removeEveryPreparedFolder() noexcept
{
    for (PreparedFolder &slot : prepared)
        removePrepared(slot);
}

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previousActions[std::size(stopSignals)];
bool caught[std::size(stopSignals)];

// The stop signal still ends the program, as it would have: the handler
// was reset on entry, and the signal raised again is taken once the handler
// returns.
void removeThenStop(int signalNumber)
{
    removeEveryPreparedFolder();
    raise(signalNumber);
}

// Catches the stop signals the program leaves at their default (one it
// ignores, as under nohup, or handles itself stays so).
void catchStopSignals()
{
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
        caught[i] = false;
        if (sigaction(stopSignals[i], nullptr, &previousActions[i]) != 0 ||
            (previousActions[i].sa_flags & SA_SIGINFO) != 0 || previousActions[i].sa_handler != SIG_DFL)
            continue;
        struct sigaction action{};
        action.sa_handler = removeThenStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        caught[i] = sigaction(stopSignals[i], &action, nullptr) == 0;
    }
}

bool anyCaught()
{
    for (bool each : caught)
        if (each)
            return true;
    return false;
}

void releaseStopSignals()
{
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
        struct sigaction current{};
        // Given back only when still ours: the program may have set its own since.
        if (caught[i] && sigaction(stopSignals[i], nullptr, &current) == 0 && current.sa_handler == removeThenStop)
            sigaction(stopSignals[i], &previousActions[i], nullptr);
        caught[i] = false;
    }
}

// Prepares the removal of `path` on a stop signal and at exit(): the slot
// it has, or -1 when none is free or the path does not fit.
int armRemoval(const std::string &path)
{
    static const bool atExitHooked = std::atexit(removeEveryPreparedFolder) == 0;
    if (!atExitHooked || path.size() >= PATH_MAX)
        return -1;
    for (std::size_t i = 0; i < std::size(prepared); ++i) {
        if (prepared[i].taken.exchange(true))
            continue;
        std::memcpy(prepared[i].path, path.c_str(), path.size() + 1);
        prepared[i].armed.store(true);
        if (!anyCaught())
            catchStopSignals();
        return static_cast<int>(i);
    }
    return -1;
}

// Removes the folder of `slot` now (unless a stop signal did) and frees
// the slot; the last one lets the stop signals go.
void disarmRemoval(int slot)
{
    PreparedFolder &folder = prepared[slot];
    if (folder.armed.exchange(false)) {
        std::error_code ignored;
        std::filesystem::remove_all(folder.path, ignored);
    }
    folder.taken.store(false);
    for (const PreparedFolder &other : prepared)
        if (other.taken.load())
            return;
    releaseStopSignals();
}

}  // namespace

RuntimeFolder::RuntimeFolder()
{
    const char *session = std::getenv(runtimeVariable);
    if (session != nullptr && session[0] != '\0')
        return;
    wasSetEmpty_ = session != nullptr;

    std::string pattern = temporaryFolder();
    if (pattern.back() != '/')
        pattern += '/';
    pattern += "z38-runtime-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes a new folder, mode 0700, or fails: nothing already there
    // (a link, another user's folder) is ever taken.
    if (::mkdtemp(name.data()) == nullptr)
        return;
    // Only a folder that goes on every way out is used.
    slot_ = armRemoval(name.data());
    if (slot_ < 0 || ::setenv(runtimeVariable, name.data(), 1) != 0) {
        if (slot_ >= 0)
            disarmRemoval(slot_);
        slot_ = -1;
        std::error_code ignored;
        std::filesystem::remove(name.data(), ignored);
        return;
    }
    privatePath_ = name.data();
}

RuntimeFolder::~RuntimeFolder()
{
    if (privatePath_.empty())
        return;
    if (wasSetEmpty_)
        ::setenv(runtimeVariable, "", 1);
    else
        ::unsetenv(runtimeVariable);
    // Only this run could write in it (mode 0700, a fresh name); links in it
    // are removed, never followed. A stop signal may have removed it already.
    disarmRemoval(slot_);
}

}  // namespace platform
