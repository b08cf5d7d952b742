// scale-probe on POSIX: the devices under /dev and the stop signals.
#include "tools/ProbeSystem.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace scaleprobe {
namespace {

// Set by the first stop signal: the probes end and put their devices back;
// the signal ends the program once they have.
std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

void askToStop(int signalNumber)
{
    stopSignal.store(signalNumber);
    stopRequested.store(true);
}

}  // namespace

std::vector<SerialDevice> systemPorts()
{
    return findSerialDevices();
}

std::string noPortFound()
{
    return "No serial device found (/dev/ttyS* with a UART, /dev/ttyUSB*, /dev/ttyACM*, /dev/serial/by-id/*). "
           "Is the scale's cable or adapter plugged in?";
}

std::optional<SerialDevice> namedPort(const std::string &name)
{
    return namedDevice(name);
}

// A port left at one of the settings tried would no longer talk to what it
// served: Ctrl-C, SIGTERM and SIGHUP ask the probes to stop instead of
// ending the program, once (a second one ends it at once). A reader that
// goes away (scale-probe | head) does not end it either.
const std::atomic<bool> &catchStopRequests()
{
    struct sigaction action{};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return stopRequested;
}

// By the signal that stopped it, as its caller expects.
void endAsStopped()
{
    std::fflush(stdout);
    const int signalNumber = stopSignal.load();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    std::_Exit(128 + signalNumber);
}

}  // namespace scaleprobe
