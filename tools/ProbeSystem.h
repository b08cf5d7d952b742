// What scale-probe asks of the system it runs on: its serial ports, the
// names it takes on the command line and the request to stop.
// One side for POSIX (posix/) and one for Win32 (win32/); the build links
// the one it targets.
#pragma once

#include "tools/SerialDevices.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace scaleprobe {

// The serial ports of this machine, in the order they are shown.
std::vector<SerialDevice> systemPorts();

// What to say when systemPorts() found none.
std::string noPortFound();

// The port named on the command line; nothing, with the reason on standard
// error, when the name can be no port of this system.
std::optional<SerialDevice> namedPort(const std::string &name);

// From now on the user's request to stop (Ctrl-C, ...) sets the flag
// returned instead of ending the program at once, so every port asked is
// put back first; a second request ends it at once where the system allows.
const std::atomic<bool> &catchStopRequests();

// Ends the program as the request to stop would have ended it.
[[noreturn]] void endAsStopped();

}  // namespace scaleprobe
