// The port map ports.conf beside the driver: which device each COM port
// is, and the protocol its scale speaks, one "COMn=DEVICE [protocol=NAME]"
// a line (see PortTarget.h).
//
//   # Balança do caixa 1
//   COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0
//   COM2 = /dev/ttyUSB1   # blanks around '=' and a comment after a blank are allowed
//   COM3=/dev/ttyUSB2 protocol=s-si
//
// The port name is COM and a number from 1 to 9999 (any case, no leading
// zero); the device an absolute path without control characters (on
// Windows \\.\COMn or a path from a drive's root, see isAbsoluteDevice). A line
// starting with '#' (after blanks) is a comment, as is the rest of a line
// from a blank followed by '#'; blank lines are skipped; CR LF line ends
// (and a CR that ends the file) are read as LF. A line that is none of these, names an unknown
// protocol or setting, or maps a port a line above already mapped, is ignored and reported.
#pragma once

#include "driver/os/PortMapText.h"
#include "driver/protocols/ProtocolTable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace z38driver {

inline constexpr const char *portMapFileName = "ports.conf";
// A larger file is not a port map anyone wrote by hand: it is not read.
inline constexpr std::size_t portMapMaxSize = 64 * 1024;
inline constexpr int32_t portMapHighestPort = 9999;

// A line that is not used. Its content is never kept: the file may be one
// its reader was never meant to show (see readPortMapText).
struct PortMapProblem {
    std::size_t line = 0;  // counted from 1
    std::string why;
};

struct PortMap {
    std::map<int32_t, std::string> devices;  // COM number -> device
    std::map<int32_t, ProtocolChoice> protocols;  // COM number -> its protocol, for every mapped port
    std::vector<PortMapProblem> problems;
    // COM number -> why a line naming it was ignored (the first such line).
    std::map<int32_t, std::string> ignored;
    // Why a port map that exists could not be used at all; empty otherwise.
    std::string unusable;
};

PortMap parsePortMap(std::string_view text);

// The COM number a "COMn" name stands for (any case), or 0 when it is none.
int32_t portNumberFromName(std::string_view name);

// `text` with COM `port` mapped to `device`: the first line naming that port
// is replaced (its comment after the device kept), later ones are dropped,
// and every other line stays byte for byte; with no such line, a new one is
// appended. Empty when `device` could not be read back from the result (a
// relative path, a blank followed by '#', a control character).
// With `protocol`, the line names it too ("COMn=DEVICE protocol=NAME").
std::string withPortMapped(std::string_view text, int32_t port, const std::string &device,
                           const std::optional<ProtocolChoice> &protocol = std::nullopt);

// "line 3 ignored: no '=' between the port and the device".
std::string describe(const PortMapProblem &problem);

struct PortMapFile {
    bool found = false;   // the file exists
    std::string problem;  // why it could not be read, else empty
    PortMap map;
};

// Reads and parses the port map at `path` (see readPortMapText): what cannot
// be read is an empty map with the problem said.
PortMapFile readPortMapFile(const std::string &path);

struct PortDevice {
    std::optional<std::string> device;
    std::string refusal;  // why the port has no device although ports.conf names it, else empty
};

// The device of COM `port` as devicePathForPort finds it from `override`
// (Z38_COM<port>) and the map, except that /dev/ttyS<port-1> is a port's
// device only when no port map names the port at all: a map that exists but
// could not be used, or a line naming the port that was ignored, leaves the
// port without a device, with the reason. The board's port may be a
// console or another device, not the scale someone meant to name.
PortDevice deviceOfPort(int32_t port, const char *override, const PortMap &map);

}  // namespace z38driver
