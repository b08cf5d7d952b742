// The port map ports.conf beside the driver: which device each COM port
// is, one "COMn=DEVICE" a line.
//
//   # Balança do caixa 1
//   COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0
//   COM2 = /dev/ttyUSB1   # blanks around '=' and a comment after a blank are allowed
//
// The port name is COM and a number from 1 to 9999 (any case, no leading
// zero); the device an absolute path without control characters. A line
// starting with '#' (after blanks) is a comment, as is the rest of a line
// from a blank followed by '#'; blank lines are skipped; CR LF line ends
// (and a CR that ends the file) are read as LF. A line that is none of these, or that maps a port a line
// above already mapped, is ignored and reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace z38driver {

inline constexpr const char *portMapFileName = "ports.conf";
// A larger file is not a port map anyone wrote by hand: it is not read.
inline constexpr std::size_t portMapMaxSize = 64 * 1024;
inline constexpr int32_t portMapHighestPort = 9999;

struct PortMapProblem {
    std::size_t line = 0;  // counted from 1
    std::string text;      // the line, control characters shown as '?', cut to 80 characters
    std::string why;
};

struct PortMap {
    std::map<int32_t, std::string> devices;  // COM number -> device
    std::vector<PortMapProblem> problems;
};

PortMap parsePortMap(std::string_view text);

// The COM number a "COMn" name stands for (any case), or 0 when it is none.
int32_t portNumberFromName(std::string_view name);

// `text` with COM `port` mapped to `device`: the first line naming that port
// is replaced (its comment after the device kept), later ones are dropped,
// and every other line stays byte for byte; with no such line, a new one is
// appended. Empty when `device` could not be read back from the result (a
// relative path, a blank followed by '#', a control character).
std::string withPortMapped(std::string_view text, int32_t port, const std::string &device);

// "line 3 ('COM1 /dev/ttyS0') ignored: no '=' between the port and the
// device".
std::string describe(const PortMapProblem &problem);

struct PortMapText {
    bool found = false;   // the file exists
    std::string problem;  // why it could not be read, else empty
    std::string text;     // the whole file when it was read, else empty
};

// Reads the port map at `path` whole. A missing file is no problem; one that
// cannot be read, is no regular file or is larger than portMapMaxSize is
// refused with the problem said. Never blocks (a FIFO in its place is
// refused).
PortMapText readPortMapText(const std::string &path);

struct PortMapFile {
    bool found = false;   // the file exists
    std::string problem;  // why it could not be read, else empty
    PortMap map;
};

// Reads and parses the port map at `path` (see readPortMapText): what cannot
// be read is an empty map with the problem said.
PortMapFile readPortMapFile(const std::string &path);

}  // namespace z38driver
