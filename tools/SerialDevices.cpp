/*
 * Finds the serial ports of a Linux machine and describes each by the path to open, the device
 * that path leads to, and its by-id name where there is one. The resolved target is the key that
 * joins these: stableNames maps targets to by-id paths, and both the full listing and the lookup
 * of a single given path search that map. Folder locations come in through DeviceFolders, and
 * nothing is kept between calls, so each call reads the folders afresh.
 */
#include "tools/SerialDevices.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/serial.h>
#include <map>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace scaleprobe {
namespace {

// A folder that cannot be opened gives an empty list, so a machine without a by-id folder simply
// has no stable names.
std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr)
        return names;
    while (const dirent *entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

// "ttyUSB" followed by digits only.
bool numbered(const std::string &name, const std::string &prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Follows all symbolic links; a path that cannot be resolved comes back unchanged, which
// stableNames uses to recognise a dangling link.
std::string resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) == nullptr)
        return path;
    return buffer;
}

// Each device's first by-id name, keyed by the device it leads to.
std::map<std::string, std::string> stableNames(const DeviceFolders &folders)
{
    std::map<std::string, std::string> names;
    const std::string byId = folders.dev + "/serial/by-id";
    // The names arrive sorted and emplace keeps the entry already there, so of two links to one
    // device the first in natural order wins.
    for (const std::string &name : namesIn(byId)) {
        const std::string path = byId + "/" + name;
        const std::string target = resolved(path);
        if (target != path)
            names.emplace(target, path);
    }
    return names;
}

}  // namespace

// Compares runs of digits by value and other characters one by one: for ttyUSB2 and ttyUSB10 the
// runs are "2" and "10", and the shorter is less. Digits are compared as text, so a long run
// cannot overflow.
bool naturalLess(const std::string &a, const std::string &b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool aDigit = a[i] >= '0' && a[i] <= '9', bDigit = b[j] >= '0' && b[j] <= '9';
        if (aDigit && bDigit) {
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && a[iEnd] >= '0' && a[iEnd] <= '9')
                ++iEnd;
            while (jEnd < b.size() && b[jEnd] >= '0' && b[jEnd] <= '9')
                ++jEnd;
            // Without leading zeros the longer number is the larger.
            std::string x = a.substr(i, iEnd - i), y = b.substr(j, jEnd - j);
            // Keeps at least one digit: for "000" the search finds nothing, the minimum is 2, and
            // "0" remains.
            x.erase(0, std::min(x.find_first_not_of('0'), x.size() - 1));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size() - 1));
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name has run out, so the one with nothing left comes first: "tty" before "tty1". Names
    // differing only in leading zeros, such as "tty01" and "tty1", count as equal.
    return a.size() - i < b.size() - j;
}

bool hasUart(const std::string &name, const DeviceFolders &folders)
{
    std::ifstream type(folders.sysClassTty + "/" + name + "/type");
    long portType = 0;
    if (type >> portType)
        return portType != PORT_UNKNOWN;
    // Without sysfs, the driver says. A port without a UART cannot even be
    // opened; one we may not open is listed, so that its user learns why.
    const int fd = ::open((folders.dev + "/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != EIO && errno != ENXIO && errno != ENODEV && errno != ENOENT;
    serial_struct serial{};
    // A driver that does not answer the ioctl leaves the port listed; serial.type is read only
    // after a successful call.
    const bool known = ioctl(fd, TIOCGSERIAL, &serial) != 0 || serial.type != PORT_UNKNOWN;
    ::close(fd);
    return known;
}

std::vector<SerialDevice> findSerialDevices(const DeviceFolders &folders)
{
    const std::map<std::string, std::string> stable = stableNames(folders);
    std::vector<SerialDevice> devices;
    std::set<std::string> targets;
    auto add = [&](const std::string &path) {
        const std::string target = resolved(path);
        // A device already listed under another path is skipped, so the plain names, added first,
        // take precedence over by-id paths.
        if (!targets.insert(target).second)
            return;
        const auto name = stable.find(target);
        devices.push_back({path, target, name == stable.end() ? std::string() : name->second});
    };
    for (const std::string &name : namesIn(folders.dev)) {
        if ((numbered(name, "ttyS") && hasUart(name, folders)) || numbered(name, "ttyUSB") || numbered(name, "ttyACM"))
            add(folders.dev + "/" + name);
    }
    // Serial devices of other kinds that udev named.
    for (const auto &[target, name] : stable)
        add(name);
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return naturalLess(a.target, b.target); });
    return devices;
}

// Does not check that the device exists: a missing one is returned with its own path as target and
// no stable name.
SerialDevice namedDevice(const std::string &path, const DeviceFolders &folders)
{
    const std::map<std::string, std::string> stable = stableNames(folders);
    // A name relative to here means nothing to the driver: made absolute,
    // its links kept.
    std::error_code error;
    const std::string absolute =
        path.empty() || path.front() == '/' ? path : std::filesystem::absolute(path, error).lexically_normal().string();
    const std::string target = resolved(absolute);
    const auto name = stable.find(target);
    // The path stays empty only if it was given empty or could not be made absolute; then the
    // caller's text is returned.
    return {absolute.empty() ? path : absolute, target, name == stable.end() ? std::string() : name->second};
}

}  // namespace scaleprobe
