// scale-probe: finds the scale among the serial ports, for the integrator
// setting up a counter. One program for Linux and Windows; what differs
// (the ports and their names, the request to stop) is behind
// ProbeSystem.h.
//
//   scale-probe [--map COMn] [DEVICE...]
//
// Lists the serial devices (on Linux those under /dev, on Windows COM1 to
// COM256 that exist; or only the DEVICEs named: a path on Linux, COMn on
// Windows), says for each whether the current user may open it and, if
// not, why and what to do, asks each one that may be opened for a weight
// at each of the 24 line settings Z38 offers and reports which answered as
// a scale. With --map COMn, the scale found is written into ports.conf
// beside the driver (this program's folder) as COMn, under its
// /dev/serial/by-id name when it has one (on Windows as \\.\COMm), with
// the protocol it answered in. Each setting is asked in each protocol the
// driver speaks, 300 ms each (600 ms listening for a scale that sends
// unasked, after its settle window); the devices are asked side by side,
// so a run ends within the time printed at its start (88 s at most, about
// 52 s when nothing answers; a pseudo-terminal, which keeps only the
// speed, about 7 s) however many there are.
//
// Exit status: 0 a scale answered (and was mapped, with --map); 1 no scale
// answered; 2 bad arguments; 3 with --map, a scale answered but ports.conf
// was not written (several scales answered, or the file could not be
// written). Ctrl-C (on Linux also SIGTERM or SIGHUP) ends the run within
// one exchange, each device put back as it was found, and then ends the
// program as it would have (on Linux by that signal); a second one ends it
// at once.
#include "driver/PortMap.h"
#include "tools/PortMapUpdate.h"
#include "tools/ProbeSystem.h"
#include "tools/ScaleProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

using namespace scaleprobe;

namespace {

enum ExitStatus { foundScale = 0, noScale = 1, badArguments = 2, notMapped = 3 };

struct Arguments {
    int32_t mapPort = 0;  // 0: no --map
    std::vector<SerialDevice> devices;
};

void usage(std::FILE *to)
{
    std::fputs("usage: scale-probe [--map COMn] [DEVICE...]\n"
               "  Finds the scale: lists the serial devices (or the DEVICEs named), says whether you may\n"
               "  open each, asks each for a weight at every setting Z38 offers and reports which\n"
               "  answered as a scale. --map COMn writes the scale found into ports.conf beside the\n"
               "  driver as COMn. Exit status 0 when a scale answered, 1 when none did, 2 for bad\n"
               "  arguments, 3 when --map could not write ports.conf.\n",
               to);
}

std::optional<Arguments> parseArguments(int argc, char **argv)
{
    Arguments arguments;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "--help" || argument == "-h")) {
            usage(stdout);
            std::exit(0);
        } else if (options && argument == "--map") {
            if (i + 1 >= argc || (arguments.mapPort = z38driver::portNumberFromName(argv[i + 1])) == 0) {
                std::fprintf(stderr, "scale-probe: --map needs a port name such as COM1\n");
                return std::nullopt;
            }
            ++i;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "scale-probe: unknown option %s\n", argument.c_str());
            return std::nullopt;
        } else if (const auto device = namedPort(argument)) {
            arguments.devices.push_back(*device);
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

void printReport(const SerialDevice &device, const ProbeReport &report)
{
    std::printf("%s\n", device.shownName().c_str());
    switch (report.verdict) {
    case Verdict::Scale:
        std::printf("  may be opened; %s\n", report.detail.c_str());
        std::printf("  in Z38: %s\n", z38Options(*report.setting).c_str());
        std::printf("  protocol: %s\n", std::string(report.protocol->name).c_str());
        if (report.pseudoTerminal)
            std::printf("  (a pseudo-terminal has no data bits or parity: only the speed was told apart)\n");
        break;
    case Verdict::NoScale:
        std::printf("  may be opened; %s\n", report.detail.c_str());
        break;
    case Verdict::NoPermission:
        std::printf("  may not be opened: %s\n", report.detail.c_str());
        break;
    default:
        std::printf("  %s\n", report.detail.c_str());
        break;
    }
}

// Whose open devices could not be seen: there the check for a device in use
// was partial, and only its lock and exclusive mode kept the probe out.
void printHiddenNote(int hiddenProcesses)
{
    if (hiddenProcesses > 0)
        std::printf("Note: %d process%s of other users could not be looked at; a device one of them has open "
                    "without a lock or exclusive mode could not be told in use (as root, every process is seen).\n\n",
                    hiddenProcesses, hiddenProcesses == 1 ? "" : "es");
}

}  // namespace

int main(int argc, char **argv)
{
    const auto arguments = parseArguments(argc, argv);
    if (!arguments) {
        usage(stderr);
        return badArguments;
    }
    // A ports.conf that cannot be rewritten is said before any device is asked.
    if (arguments->mapPort != 0) {
        if (const std::string problem = portMapProblemIn(ownFolder()); !problem.empty()) {
            std::printf("ports.conf cannot be changed: %s. No device was asked.\n", problem.c_str());
            return notMapped;
        }
    }
    const std::atomic<bool> &stopRequested = catchStopRequests();
    const std::vector<SerialDevice> devices = arguments->devices.empty() ? systemPorts() : arguments->devices;
    if (devices.empty()) {
        std::printf("%s\n", noPortFound().c_str());
        return noScale;
    }
    std::printf("%zu serial device%s; each that may be opened is asked for a weight at up to %zu settings, "
                "%lld ms each, in each of %zu protocols (%s; a scale that sends unasked is listened to for %lld "
                "ms): at most %.1f s, the devices side by side:\n\n",
                devices.size(), devices.size() == 1 ? "" : "s", z38Settings().size(),
                static_cast<long long>(defaultReplyWait.count()), z38driver::wireProtocols().size(),
                z38driver::protocolNames().c_str(), static_cast<long long>(listenWait(defaultReplyWait).count()),
                static_cast<double>(longestProbe(defaultReplyWait).count()) / 1000.0);
    std::fflush(stdout);

    // Side by side: the whole run takes as long as one device.
    std::vector<std::future<ProbeReport>> probes;
    for (const SerialDevice &device : devices)
        probes.push_back(std::async(std::launch::async, [path = device.path, &stopRequested] {
            return probeDevice(path, defaultReplyWait, &stopRequested);
        }));
    std::vector<const SerialDevice *> scales;
    const z38driver::WireProtocol *protocolFound = nullptr;
    int hiddenProcesses = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const ProbeReport report = probes[i].get();
        printReport(devices[i], report);
        if (report.verdict == Verdict::Scale) {
            scales.push_back(&devices[i]);
            protocolFound = report.protocol;
        }
        hiddenProcesses = std::max(hiddenProcesses, report.hiddenProcesses);
    }
    std::printf("\n");
    printHiddenNote(hiddenProcesses);
    if (stopRequested.load()) {
        std::printf("Interrupted: every device asked was put back as it was found.%s\n",
                    arguments->mapPort != 0 ? " ports.conf not changed." : "");
        endAsStopped();
    }
    if (scales.empty()) {
        std::printf("No scale answered.%s\n", arguments->mapPort != 0 ? " ports.conf not changed." : "");
        return noScale;
    }
    if (arguments->mapPort == 0) {
        std::printf("%zu scale%s found. scale-probe --map COMn %s writes it into ports.conf as COMn.\n",
                    scales.size(), scales.size() == 1 ? "" : "s", scales.front()->preferredName().c_str());
        return foundScale;
    }
    if (scales.size() > 1) {
        std::printf("%zu scales answered: ports.conf not changed. Name the one for COM%d: scale-probe --map COM%d "
                    "DEVICE\n",
                    scales.size(), arguments->mapPort, arguments->mapPort);
        return notMapped;
    }
    return mapIntoPortMap(ownFolder(), arguments->mapPort, scales.front()->preferredName(),
                          z38driver::ProtocolChoice{protocolFound, {}})
               ? foundScale
               : notMapped;
}
