// The serial devices of this machine, each under its stable name when udev
// gave it one.
#pragma once

#include <string>
#include <vector>

namespace scaleprobe {

// Where the devices are looked for; the tests pass a tree of their own.
struct DeviceFolders {
    std::string dev = "/dev";
    std::string sysClassTty = "/sys/class/tty";
};

struct SerialDevice {
    std::string path;        // the name to open: as given, or as found
    std::string target;      // the device it leads to (symbolic links followed)
    std::string stableName;  // its /dev/serial/by-id name, or empty

    // The name to write into ports.conf: the stable one when there is one.
    const std::string &preferredName() const { return stableName.empty() ? path : stableName; }
    // "/dev/serial/by-id/usb-... (/dev/ttyUSB0)", or the path alone.
    std::string shownName() const
    {
        const std::string &name = preferredName();
        return name == target ? name : name + " (" + target + ")";
    }
};

// /dev/ttyS* with a UART behind them (the kernel makes them all, with or
// without one), /dev/ttyUSB*, /dev/ttyACM* and whatever /dev/serial/by-id
// leads to, once each, in natural order of their device names.
std::vector<SerialDevice> findSerialDevices(const DeviceFolders &folders = {});

// A device named on the command line (made absolute when relative), with
// its stable name if it has one.
SerialDevice namedDevice(const std::string &path, const DeviceFolders &folders = {});

// Whether the kernel's ttyS<n> named `name` has a UART: its type in sysfs,
// else (no sysfs) asked of the device itself.
bool hasUart(const std::string &name, const DeviceFolders &folders = {});

// "ttyS2" before "ttyS10".
bool naturalLess(const std::string &a, const std::string &b);

}  // namespace scaleprobe
