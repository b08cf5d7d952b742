// Why a serial device cannot be used, in words an integrator can act on:
// whose it is and what to do about a permission denied, and which
// processes hold a busy one.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace z38driver {

// What decides whether the current user may open a device.
struct AccessFacts {
    mode_t mode = 0;  // permission bits of the device
    std::string ownerName, groupName, userName;
    gid_t group = 0;
    bool userListedInGroup = false;  // the group database lists the user in the device's group
    bool sessionHasGroup = false;    // this process runs with that group
};

// The facts for `device` and the current user; nothing when the device
// cannot be looked at.
bool gatherAccessFacts(const std::string &device, AccessFacts &facts);

// What keeps the user out and what to do, e.g. "it belongs to group dialout,
// which user ana is not in: add ana to it once (as root: adduser ana
// dialout), then log out and in again".
std::string permissionAdvice(const AccessFacts &facts);

// permissionAdvice for `device` as it is now; empty when it cannot be said.
std::string permissionAdviceFor(const std::string &device);

struct Holder {
    pid_t pid = 0;
    std::string name;  // the command name, when visible
};

// The processes that hold `device`, as far as the current user may see
// them: those with an advisory lock (flock) on it, as the driver takes, from
// /proc/locks; for a device that nobody locked (kept in exclusive mode
// alone), every process with a descriptor open on it (other users' only for
// root). Empty when none is seen.
std::vector<Holder> holdersOf(const std::string &device, const std::string &procRoot = "/proc");

// Every process but `except` with a descriptor open on `device`, locked or
// not, as far as /proc shows them. For a pseudo-terminal's terminal side, a
// process that also holds its master is the device's far end (a simulated
// scale), not a user of it, and is left out.
struct DeviceUsers {
    std::vector<Holder> holders;
    int hidden = 0;  // processes whose descriptors the user may not look at
};
DeviceUsers usersOf(const std::string &device, pid_t except, const std::string &procRoot = "/proc");

// "PID 4242 (Z38)", "PIDs 1 (a), 2 (b)"; empty for no holder.
std::string describeHolders(const std::vector<Holder> &holders);

}  // namespace z38driver
