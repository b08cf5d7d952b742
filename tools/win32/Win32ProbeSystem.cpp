// scale-probe on Windows: the COM ports the system knows, Ctrl-C from the
// console.
#include "tools/ProbeSystem.h"

#include "driver/PortMap.h"
#include "driver/PortDevicePath.h"

#include <cstdio>
#include <windows.h>

namespace scaleprobe {
namespace {

inline constexpr int32_t highestPort = 256;

std::atomic<bool> stopRequested{false};

// The first Ctrl-C (or Ctrl-Break, or the console closing) asks the probes
// to stop; the handler then steps aside, so a second one ends the program.
BOOL WINAPI askToStop(DWORD)
{
    if (stopRequested.exchange(true))
        return FALSE;
    return TRUE;
}

// The number of "COMn" (any case) from COM1 to COM256, or 0.
int32_t portNumber(const std::string &name)
{
    const int32_t port = z38driver::portNumberFromName(name);
    return port <= highestPort ? port : 0;
}

// Whether the system knows COM `port` (a device name is defined for it).
bool portExists(int32_t port)
{
    char target[1024];
    return QueryDosDeviceA(("COM" + std::to_string(port)).c_str(), target, sizeof target) != 0;
}

// Opened, and written into ports.conf, as "\\.\COMn", which also reaches
// ports above COM9; shown with its COMn.
SerialDevice comPort(int32_t port)
{
    return SerialDevice{*z38driver::devicePathForPort(port, nullptr), "COM" + std::to_string(port), {}};
}

}  // namespace

std::vector<SerialDevice> systemPorts()
{
    std::vector<SerialDevice> ports;
    for (int32_t port = 1; port <= highestPort; ++port)
        if (portExists(port))
            ports.push_back(comPort(port));
    return ports;
}

std::string noPortFound()
{
    return "No COM port found. Is the scale's cable or adapter plugged in?";
}

std::optional<SerialDevice> namedPort(const std::string &name)
{
    const int32_t port = portNumber(name);
    if (port == 0) {
        std::fprintf(stderr, "scale-probe: %s is no port from COM1 to COM%d\n", name.c_str(), highestPort);
        return std::nullopt;
    }
    return comPort(port);
}

const std::atomic<bool> &catchStopRequests()
{
    SetConsoleCtrlHandler(askToStop, TRUE);
    return stopRequested;
}

// With the status a console program ended by Ctrl-C has.
void endAsStopped()
{
    std::fflush(stdout);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace scaleprobe
