#include "driver/os/posix/DeviceAccess.h"

#include "driver/SystemCall.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace z38driver {
namespace {

constexpr std::size_t maxHolders = 8;

std::string userNameOf(uid_t uid)
{
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

std::string groupNameOf(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group *found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return "gid " + std::to_string(gid);
}

// Whether the group database lists `user` (with primary group `primary`)
// in `wanted`, as a new login would see it.
bool listedInGroup(const std::string &user, gid_t primary, gid_t wanted)
{
    if (primary == wanted)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size()))
            return false;
        groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

// Whether this process runs with group `wanted`.
bool processHasGroup(gid_t wanted)
{
    if (getegid() == wanted)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    if (got < 0)
        return false;
    groups.resize(static_cast<std::size_t>(got));
    return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

std::string octalMode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string commandName(const std::string &procRoot, const std::string &pid)
{
    const int fd = ::open((procRoot + "/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[64];
    const ssize_t count = retryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
    ::close(fd);
    if (count <= 0)
        return {};
    std::string name(buffer, static_cast<std::size_t>(count));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    return name;
}

bool allDigits(const char *text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

enum class Holding { No, Yes, Hidden };

// Whether a process holding a pseudo-terminal's master as well as its
// terminal side counts as holding the terminal.
enum class FarEnd { Counted, Skipped };

// The pseudo-terminal index of a terminal side (/dev/pts/N), or -1 for any
// other device.
long terminalIndexOf(dev_t device)
{
    constexpr unsigned firstMajor = 136, lastMajor = 143;  // the kernel's pts majors
    if (major(device) < firstMajor || major(device) > lastMajor)
        return -1;
    return static_cast<long>((major(device) - firstMajor) * 256 + minor(device));
}

bool isPseudoTerminalMaster(const struct stat &file)
{
    return S_ISCHR(file.st_mode) && major(file.st_rdev) == 5 && minor(file.st_rdev) == 2;
}

// The pseudo-terminal index a master descriptor stands for, from its
// "tty-index:" line in /proc/PID/fdinfo; -1 when not told.
long masterIndex(const std::string &fdInfo)
{
    std::FILE *info = std::fopen(fdInfo.c_str(), "re");
    if (info == nullptr)
        return -1;
    long index = -1;
    char line[128];
    while (std::fgets(line, sizeof line, info) != nullptr)
        if (std::sscanf(line, "tty-index: %ld", &index) == 1)
            break;
    std::fclose(info);
    return index;
}

// Whether process `pid` has a descriptor open on the device `device`;
// Hidden when its descriptors are not the user's to see. A process that
// holds a pseudo-terminal's master too is that terminal's far end (the
// program playing the device, as a real line's hardware), which `farEnd`
// may leave out.
Holding holding(const std::string &procRoot, const std::string &pid, dev_t device, FarEnd farEndIs)
{
    const std::string process = procRoot + "/" + pid;
    DIR *folder = opendir((process + "/fd").c_str());
    if (folder == nullptr)
        return errno == EACCES || errno == EPERM ? Holding::Hidden : Holding::No;  // else gone
    const long terminalIndex = farEndIs == FarEnd::Skipped ? terminalIndexOf(device) : -1;
    bool opened = false, farEnd = false;
    while (const dirent *entry = readdir(folder)) {
        if (!allDigits(entry->d_name))
            continue;
        struct stat target{};
        if (stat((process + "/fd/" + entry->d_name).c_str(), &target) != 0)
            continue;
        if (S_ISCHR(target.st_mode) && target.st_rdev == device)
            opened = true;
        else if (terminalIndex >= 0 && isPseudoTerminalMaster(target))
            farEnd = farEnd || masterIndex(process + "/fdinfo/" + entry->d_name) == terminalIndex;
    }
    closedir(folder);
    return opened && !farEnd ? Holding::Yes : Holding::No;
}

// Every process (up to maxHolders, `except` left out) with a descriptor
// open on the device `device`, in PID order.
DeviceUsers openersOf(const std::string &procRoot, dev_t device, pid_t except, FarEnd farEnd)
{
    DeviceUsers users;
    DIR *processes = opendir(procRoot.c_str());
    if (processes == nullptr)
        return users;
    const std::string self = std::to_string(except);
    while (const dirent *entry = readdir(processes)) {
        if (!allDigits(entry->d_name) || entry->d_name == self)
            continue;
        const Holding held = holding(procRoot, entry->d_name, device, farEnd);
        if (held == Holding::Hidden)
            ++users.hidden;
        if (held != Holding::Yes)
            continue;
        users.holders.push_back({static_cast<pid_t>(std::stol(entry->d_name)), commandName(procRoot, entry->d_name)});
        if (users.holders.size() == maxHolders)
            break;
    }
    closedir(processes);
    std::sort(users.holders.begin(), users.holders.end(),
              [](const Holder &a, const Holder &b) { return a.pid < b.pid; });
    return users;
}

// The processes that hold an flock on the device node `node`, as the
// kernel lists them in /proc/locks ("1: FLOCK ADVISORY WRITE 4242
// 00:05:7 0 EOF": major and minor of the node's file system in hex, then
// its inode). Waiting lockers ("1: -> FLOCK ...") hold nothing. `locked`
// tells whether the node is locked at all: its holders may all be
// processes the user may not see (another user's under hidepid, another
// PID namespace's, listed as 0), which are left out.
std::vector<Holder> lockHolders(const std::string &procRoot, const struct stat &node, bool &locked)
{
    std::vector<Holder> holders;
    locked = false;
    std::FILE *locks = std::fopen((procRoot + "/locks").c_str(), "re");
    if (locks == nullptr)
        return holders;
    char line[256];
    while (std::fgets(line, sizeof line, locks) != nullptr && holders.size() < maxHolders) {
        char kind[16] = "";
        long pid = 0;
        unsigned int fileSystemMajor = 0, fileSystemMinor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &fileSystemMajor, &fileSystemMinor,
                        &inode) != 5 ||
            std::strcmp(kind, "FLOCK") != 0)
            continue;
        if (fileSystemMajor != major(node.st_dev) || fileSystemMinor != minor(node.st_dev) || inode != node.st_ino)
            continue;
        locked = true;
        const std::string process = std::to_string(pid);
        struct stat visible{};
        if (pid <= 0 || stat((procRoot + "/" + process).c_str(), &visible) != 0)
            continue;
        if (std::none_of(holders.begin(), holders.end(), [&](const Holder &h) { return h.pid == pid; }))
            holders.push_back({static_cast<pid_t>(pid), commandName(procRoot, process)});
    }
    std::fclose(locks);
    return holders;
}

}  // namespace

bool gatherAccessFacts(const std::string &device, AccessFacts &facts)
{
    struct stat info{};
    if (stat(device.c_str(), &info) != 0)
        return false;
    facts.mode = info.st_mode & 07777;
    facts.group = info.st_gid;
    facts.ownerName = userNameOf(info.st_uid);
    facts.groupName = groupNameOf(info.st_gid);
    const uid_t user = geteuid();
    facts.userName = userNameOf(user);

    std::vector<char> buffer(4096);
    passwd entry{};
    passwd *found = nullptr;
    const bool known = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
    facts.userListedInGroup = known && listedInGroup(found->pw_name, found->pw_gid, info.st_gid);
    facts.sessionHasGroup = processHasGroup(info.st_gid);
    return true;
}

std::string permissionAdvice(const AccessFacts &facts)
{
    const mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    const std::string &user = facts.userName;
    const std::string &group = facts.groupName;
    // Joining root's group is no advice to give: such a device needs a
    // group of its own.
    if ((facts.mode & groupReadWrite) == groupReadWrite && facts.group != 0) {
        if (!facts.userListedInGroup)
            return "it belongs to group " + group + ", which user " + user + " is not in: add " + user +
                   " to it once (as root: adduser " + user + " " + group + "), then log out and in again";
        if (!facts.sessionHasGroup)
            return "user " + user + " is in group " + group +
                   ", but this session started before that: log out and in again";
        return "user " + user + " is in group " + group +
               " and this session has it, yet the system refuses: look at the device's access rules "
               "(getfacl, AppArmor, SELinux)";
    }
    return "its mode " + octalMode(facts.mode) + " (owner " + facts.ownerName + ", group " + group +
           ") lets no group of users in: have it given to group dialout with mode 0660 (a udev rule), "
           "or ask the administrator";
}

std::string permissionAdviceFor(const std::string &device)
{
    AccessFacts facts;
    if (!gatherAccessFacts(device, facts))
        return {};
    return permissionAdvice(facts);
}

std::vector<Holder> holdersOf(const std::string &device, const std::string &procRoot)
{
    struct stat target{};
    if (stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
        return {};
    bool locked = false;
    if (std::vector<Holder> holders = lockHolders(procRoot, target, locked); locked)
        return holders;
    return openersOf(procRoot, target.st_rdev, 0, FarEnd::Counted).holders;
}

DeviceUsers usersOf(const std::string &device, pid_t except, const std::string &procRoot)
{
    struct stat target{};
    if (stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
        return {};
    return openersOf(procRoot, target.st_rdev, except, FarEnd::Skipped);
}

std::string describeHolders(const std::vector<Holder> &holders)
{
    if (holders.empty())
        return {};
    std::string text = holders.size() == 1 ? "PID " : "PIDs ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(holders[i].pid);
        if (!holders[i].name.empty())
            text += " (" + holders[i].name + ")";
    }
    return text;
}

}  // namespace z38driver
