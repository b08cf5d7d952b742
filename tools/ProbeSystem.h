// What scale-probe asks of the system it runs on: its serial ports, the
// names it takes on the command line, the request to stop, and ports.conf.
// One side for POSIX (posix/) and one for Win32 (win32/); the build links
// the one it targets.
#pragma once

#include "driver/protocols/ProtocolTable.h"
#include "tools/SerialDevices.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scaleprobe {

// The serial ports of this machine, in the order they are shown.
std::vector<SerialDevice> systemPorts();

// What to say when systemPorts() found none.
std::string noPortFound();

// The number n of a port name "COMn" (any case) this system can map, or 0.
int32_t mapPortNumber(const std::string &name);

// The port named on the command line; nothing, with the reason on standard
// error, when the name can be no port of this system.
std::optional<SerialDevice> namedPort(const std::string &name);

// From now on the user's request to stop (Ctrl-C, ...) sets the flag
// returned instead of ending the program at once, so every port asked is
// put back first; a second request ends it at once where the system allows.
const std::atomic<bool> &catchStopRequests();

// Ends the program as the request to stop would have ended it.
[[noreturn]] void endAsStopped();

// Why ports.conf beside the driver may not be rewritten, or empty when it
// may. Nothing of its content is said.
std::string portMapProblem();

// Writes COM `port` = `scale` speaking `protocol` into ports.conf beside the
// driver and says what it did or why not. Returns whether it was written.
bool writePortMap(int32_t port, const SerialDevice &scale, const z38driver::WireProtocol &protocol);

}  // namespace scaleprobe
