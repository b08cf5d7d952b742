// scale-probe.exe: finds the scale among the COM ports, for the integrator
// setting up a counter.
//
//   scale-probe [COMn...]
//
// Asks each COM port that exists (COM1 to COM256, or only those named) for
// a weight at each of the 24 line settings Z38 offers and reports which
// answered as a scale, and at which setting; a port another program holds
// is reported busy and left alone. Each port is put back as it was found.
// Exit status: 0 a scale answered; 1 none did; 2 bad arguments. Ctrl-C ends
// the run within one exchange, every port put back.
#include "tools/ScaleProbe.h"
#include "driver/SerialSettings.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

using namespace scaleprobe;

namespace {

enum ExitStatus { foundScale = 0, noScale = 1, badArguments = 2 };

inline constexpr int32_t highestPort = 256;

std::atomic<bool> stopRequested{false};

BOOL WINAPI askToStop(DWORD)
{
    stopRequested.store(true);
    return TRUE;
}

// The number of "COMn" (any case), or 0 when the text is no such name.
int32_t portNumber(std::string_view name)
{
    if (name.size() < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm' ||
        name[3] == '0')
        return 0;
    int32_t port = 0;
    const auto [end, error] = std::from_chars(name.data() + 3, name.data() + name.size(), port);
    return error == std::errc() && end == name.data() + name.size() ? port : 0;
}

// Whether the system knows COM `port` (a device name is defined for it).
bool portExists(int32_t port)
{
    char target[1024];
    return QueryDosDeviceA(("COM" + std::to_string(port)).c_str(), target, sizeof target) != 0;
}

// The ports named on the command line, or every one the system has;
// nothing on a bad name.
std::optional<std::vector<int32_t>> portsToAsk(int argc, char **argv)
{
    std::vector<int32_t> ports;
    for (int i = 1; i < argc; ++i) {
        const int32_t port = portNumber(argv[i]);
        if (port < 1 || port > highestPort) {
            std::fprintf(stderr, "scale-probe: %s is no port from COM1 to COM%d\n", argv[i], highestPort);
            return std::nullopt;
        }
        ports.push_back(port);
    }
    if (argc <= 1)
        for (int32_t port = 1; port <= highestPort; ++port)
            if (portExists(port))
                ports.push_back(port);
    return ports;
}

void print(int32_t port, const ProbeReport &report)
{
    std::printf("COM%d\n", port);
    switch (report.verdict) {
    case Verdict::Scale:
        std::printf("  %s\n  in Z38: %s\n  protocol: %s\n", report.detail.c_str(), z38Options(*report.setting).c_str(),
                    std::string(report.protocol->name).c_str());
        break;
    default:
        std::printf("  %s\n", report.detail.c_str());
        break;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const auto ports = portsToAsk(argc, argv);
    if (!ports)
        return badArguments;
    SetConsoleCtrlHandler(askToStop, TRUE);

    // Asked side by side: a run takes as long as the slowest port.
    std::vector<std::future<ProbeReport>> probes;
    for (const int32_t port : *ports)
        probes.push_back(std::async(std::launch::async, [port] {
            return probeDevice(*z38driver::devicePathForPort(port, nullptr), defaultReplyWait, &stopRequested);
        }));
    int found = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const ProbeReport report = probes[i].get();
        print((*ports)[i], report);
        found += report.verdict == Verdict::Scale;
    }
    if (ports->empty())
        std::printf("No COM port found.\n");
    if (stopRequested.load())
        std::printf("Interrupted: every port asked was put back as it was found.\n");
    else if (found == 0)
        std::printf("No scale answered.\n");
    else
        std::printf("%d scale%s found.\n", found, found == 1 ? "" : "s");
    return found > 0 ? foundScale : noScale;
}
