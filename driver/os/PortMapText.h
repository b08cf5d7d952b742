// The port map's file as this system keeps it: how it is read (and which
// files are refused), what an absolute device name looks like here, and
// which device a COM port is when nothing names another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace z38driver {

struct PortMapText {
    bool found = false;   // the file exists
    std::string problem;  // why it could not be read, else empty
    std::string text;     // the whole file when it was read, else empty
};

// Reads the port map at `path` whole, without following a link in its place.
// A missing file is no problem; one that cannot be read, that is refused
// (POSIX: see portMapRefusal; Windows: the folder's permissions guard it)
// or that is larger than portMapMaxSize is refused with the problem said.
// Never blocks (a FIFO in its place is refused).
PortMapText readPortMapText(const std::string &path);

// Whether `device` names a device from the root, as a port map line must:
// "/dev/..." on POSIX; "\\.\COM3", "\\?\..." or "C:\..." on Windows.
bool isAbsoluteDevice(std::string_view device);

// What a line with another device is told it must be.
extern const char *const absoluteDeviceWanted;

// The system's own device for COM `port` (at least 1): /dev/ttyS<port-1> on
// POSIX (COM1 is the first board port), \\.\COM<port> on Windows (which also
// reaches ports above COM9).
std::string systemDeviceOfPort(int32_t port);

}  // namespace z38driver
