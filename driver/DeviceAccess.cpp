/*
 * Explains why a device cannot be opened, either because the user lacks permission or because
 * another process holds it. For permissions, gatherAccessFacts collects the node's mode and owners
 * and the user's groups, and permissionAdvice turns those facts into one sentence without asking
 * the system again. For a busy device, holdersOf trusts the kernel's lock list first and walks the
 * processes' open descriptors only when the node is not locked; describeHolders then makes text of
 * the result. Failed lookups yield a number, an empty text or a shorter list instead of an error.
 */
#include "DeviceAccess.h"

#include "SystemCall.h"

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

// Bounds both searches, and so the length of the text that describeHolders builds.
constexpr std::size_t maxHolders = 8;

std::string userNameOf(uid_t uid)
{
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd *found = nullptr;
    // A return of 0 with a null result means that no such user exists, so both are checked. The
    // name points into buffer and is copied into the returned string before buffer goes.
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
    // The primary group comes from the user's own entry and need not appear among the group's
    // members, so it is compared first.
    if (primary == wanted)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the array is too small, getgrouplist fails and puts the needed size in count, so the
    // next round has room. A failure that asks for no more room than there was would repeat
    // forever, hence the exit.
    while (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size()))
            return false;
        groups.resize(static_cast<std::size_t>(count));
    }
    // On success count is the number of groups found, often below 64; cutting the array there
    // keeps the unused zero entries from matching group 0.
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

// Whether this process runs with group `wanted`.
bool processHasGroup(gid_t wanted)
{
    // It is unspecified whether getgroups includes the effective group, so that one is compared
    // separately.
    if (getegid() == wanted)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    if (got < 0)
        return false;
    // The set may have shrunk between the two calls, so only the entries that were really filled
    // in are searched.
    groups.resize(static_cast<std::size_t>(got));
    return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

std::string octalMode(mode_t mode)
{
    char text[8];
    // Four octal digits and the NUL take 5 of the 8 bytes; mode 0660 gives "0660".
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
    // The bytes read carry no NUL of their own, so the length comes from count; the kernel ends
    // the name with a newline, which is stripped.
    std::string name(buffer, static_cast<std::size_t>(count));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    return name;
}

bool allDigits(const char *text)
{
    // An empty text is refused here, as the loop below would let it through. This filter picks the
    // process folders out of /proc and drops "." and ".." from a descriptor folder.
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// Whether process `pid` has a descriptor open on the device `device`.
bool holds(const std::string &procRoot, const std::string &pid, dev_t device)
{
    const std::string fdFolder = procRoot + "/" + pid + "/fd";
    DIR *folder = opendir(fdFolder.c_str());
    if (folder == nullptr)
        return false;  // gone, or not ours to see
    bool found = false;
    while (const dirent *entry = readdir(folder)) {
        if (!allDigits(entry->d_name))
            continue;
        struct stat target{};
        // stat follows the descriptor's link to the open file. Comparing device numbers instead of
        // paths also finds a process that opened the device through another name, such as a
        // symbolic link.
        if (stat((fdFolder + "/" + entry->d_name).c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
            target.st_rdev == device) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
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
        // The example line gives major 0, minor 5 and inode 7, the inode being decimal. In a
        // waiting locker's line "->" takes the place of the kind, so the number is looked for at
        // "WRITE" and fewer than 5 fields are read.
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &fileSystemMajor, &fileSystemMinor,
                        &inode) != 5 ||
            std::strcmp(kind, "FLOCK") != 0)
            continue;
        // The lock list names the node by its file system and inode, so st_dev and st_ino count
        // here, not the st_rdev that holds compares.
        if (fileSystemMajor != major(node.st_dev) || fileSystemMinor != minor(node.st_dev) || inode != node.st_ino)
            continue;
        // Set before the visibility check, so that a lock by a hidden process still counts as a
        // lock although it adds no holder.
        locked = true;
        const std::string process = std::to_string(pid);
        struct stat visible{};
        if (pid <= 0 || stat((procRoot + "/" + process).c_str(), &visible) != 0)
            continue;
        // One process may hold several locks on the node through separate opens; it is listed
        // once.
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
    // The effective user is the one whose rights the kernel checks, and processHasGroup looks at
    // the effective group in the same way.
    const uid_t user = geteuid();
    facts.userName = userNameOf(user);

    // found points into entry, and its strings into buffer, so both must outlive the call to
    // listedInGroup. This second lookup supplies the primary group, which userNameOf does not
    // return.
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
    // Both bits are required: mode 0640 lets the group read only, so it leads to the last advice,
    // as 0600 does.
    const mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    const std::string &user = facts.userName;
    const std::string &group = facts.groupName;
    // Joining root's group is no advice to give: such a device needs a
    // group of its own.
    if ((facts.mode & groupReadWrite) == groupReadWrite && facts.group != 0) {
        if (!facts.userListedInGroup)
            return "it belongs to group " + group + ", which user " + user + " is not in: add " + user +
                   " to it once (as root: adduser " + user + " " + group + "), then log out and in again";
        // Reached only when the database lists the user. A process keeps the groups it got at
        // login, so a membership added later shows in the database but not here.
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
    std::vector<Holder> holders;
    struct stat target{};
    if (stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
        return holders;
    bool locked = false;
    // A locked node ends the search even when holders is empty, so a hidden lock owner gives an
    // empty list and not a list of other processes that merely have the device open.
    if (holders = lockHolders(procRoot, target, locked); locked)
        return holders;
    DIR *processes = opendir(procRoot.c_str());
    if (processes == nullptr)
        return holders;
    while (const dirent *entry = readdir(processes)) {
        if (!allDigits(entry->d_name) || !holds(procRoot, entry->d_name, target.st_rdev))
            continue;
        holders.push_back({static_cast<pid_t>(std::stol(entry->d_name)), commandName(procRoot, entry->d_name)});
        // The scan stops at the first eight found in folder order; sorting comes afterwards, so
        // these need not be the eight lowest PIDs.
        if (holders.size() == maxHolders)
            break;
    }
    closedir(processes);
    std::sort(holders.begin(), holders.end(), [](const Holder &a, const Holder &b) { return a.pid < b.pid; });
    return holders;
}

std::string describeHolders(const std::vector<Holder> &holders)
{
    if (holders.empty())
        return {};
    // Holders 812 named "cat" and 4242 without a readable name become "PIDs 812 (cat), 4242".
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
