#include "tools/ScaleProbe.h"

#include "driver/ScaleReading.h"
#include "driver/os/SerialPort.h"
#include "driver/SerialSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#ifndef _WIN32
#include "driver/os/posix/DeviceAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace z38driver;

namespace scaleprobe {
namespace {

// Whether the reply was a frame only a scale of that protocol sends: a
// weight, or a status frame of the scale's state. A refusal (NAK, an error
// line, '?') is a reply too short or too common to tell a scale by.
bool isScaleFrame(const Reading &reading)
{
    return reading.reply == ReplyKind::Weight ||
           (reading.reply == ReplyKind::Status && reading.outcome.reason() != Reason::ScaleError);
}

bool isRefusal(const Reading &reading)
{
    return reading.reply == ReplyKind::Status && reading.outcome.reason() == Reason::ScaleError;
}

std::chrono::milliseconds waitFor(const WireProtocol &protocol, std::chrono::milliseconds replyWait)
{
    return protocol.asks() ? replyWait : listenWait(replyWait);
}

// The line a setting names; a setting outside the driver's tables is a
// mistake of this program, refused rather than read past a table's end.
SerialSettings lineOf(const LineSetting &setting)
{
    return settingsFromIndices(setting.baud, setting.dataBits, setting.parity).value();
}

ProbeReport verdict(Verdict kind, std::string detail)
{
    ProbeReport report;
    report.verdict = kind;
    report.detail = std::move(detail);
    return report;
}

// The report for a device that could not be opened.
ProbeReport refusedOpen(const Outcome &opened, [[maybe_unused]] const std::string &device)
{
    switch (opened.reason()) {
    case Reason::DeviceBusy: {
        std::string detail = "busy: another program has it open";
#ifndef _WIN32
        if (const std::string holders = describeHolders(holdersOf(device)); !holders.empty())
            detail += " (" + holders + ")";
#endif
        return verdict(Verdict::Busy, detail + "; left alone");
    }
    case Reason::PermissionDenied:
        return verdict(Verdict::NoPermission, opened.why());
    case Reason::DeviceMissing:
        return verdict(Verdict::Missing, opened.why());
    case Reason::NotSerial:
        return verdict(Verdict::NotSerial, opened.why());
    default:
        return verdict(Verdict::Failed, opened.why());
    }
}

#ifdef _WIN32
// On Windows the exclusive open itself tells whether a port is there, may be
// used and is free.
std::optional<ProbeReport> accessProblem(const std::string &) { return std::nullopt; }
std::optional<ProbeReport> inUseElsewhere(const std::string &, int &hidden)
{
    hidden = 0;
    return std::nullopt;
}
#else
// Whether `device` is there and the user may read and write it; the report
// that says why not otherwise.
std::optional<ProbeReport> accessProblem(const std::string &device)
{
    struct stat info{};
    if (stat(device.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return verdict(Verdict::Missing, std::string("no such device (") + std::strerror(error) + ")");
        return verdict(Verdict::Failed, std::string("cannot look at it: ") + std::strerror(error));
    }
    if (!S_ISCHR(info.st_mode))
        return verdict(Verdict::NotSerial, "not a serial device");
    if (faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        std::string detail = "permission denied";
        if (const std::string advice = permissionAdviceFor(device); !advice.empty())
            detail += "; " + advice;
        return verdict(Verdict::NoPermission, detail);
    }
    return std::nullopt;
}

// The report for a device another process has open, locked or not: it may
// be a receipt printer or another program's scale, so nothing of it is
// changed. Empty when none is seen; `hidden` counts the processes that could
// not be looked at.
std::optional<ProbeReport> inUseElsewhere(const std::string &device, int &hidden)
{
    const DeviceUsers users = usersOf(device, getpid());
    hidden = users.hidden;
    if (users.holders.empty())
        return std::nullopt;
    return verdict(Verdict::Busy, "busy: in use by " + describeHolders(users.holders) + "; left alone");
}
#endif

bool stopAsked(const std::atomic<bool> *stop) { return stop != nullptr && stop->load(); }

// The default protocol's status frames as the scale sends them; the
// others as what they said.
std::string answerText(const Reading &reading, const WireProtocol &protocol)
{
    if (reading.reply == ReplyKind::Weight)
        return reading.weight;
    if (&protocol != &defaultProtocol())
        return reading.answer;
    switch (reading.outcome.reason()) {
    case Reason::NotStable: return "IIIII (in motion)";
    case Reason::Negative: return "NNNNN (negative)";
    default: return "SSSSS (overload)";
    }
}

// A scale's frame in `protocol` at the port's setting, asked twice: a late
// reply to an earlier request would make one exchange look right. Nothing
// when no scale of that protocol answered; `sawData` when something else
// came.
std::optional<Reading> askTwice(SerialPort &port, const WireProtocol &protocol, std::chrono::milliseconds replyWait,
                                bool &sawData, Outcome &lost)
{
    const ProtocolChoice choice{&protocol, {}};
    Reading reading = requestWeight(port, choice, waitFor(protocol, replyWait));
    // A scale that reads its commands by the line refuses the line the
    // other protocols' requests left in its buffer: it is asked once more.
    if (isRefusal(reading))
        reading = requestWeight(port, choice, waitFor(protocol, replyWait));
    if (reading.lineLost) {
        lost = reading.outcome;
        return std::nullopt;
    }
    if (!isScaleFrame(reading)) {
        sawData = sawData || reading.bytesReceived > 0;
        return std::nullopt;
    }
    const Reading again = requestWeight(port, choice, waitFor(protocol, replyWait));
    if (again.lineLost) {
        lost = again.outcome;
        return std::nullopt;
    }
    if (!isScaleFrame(again)) {
        sawData = true;
        return std::nullopt;
    }
    return reading;
}

}  // namespace

std::chrono::milliseconds listenWait(std::chrono::milliseconds replyWait) { return 2 * replyWait; }

std::chrono::milliseconds longestProbe(std::chrono::milliseconds replyWait)
{
    std::chrono::milliseconds oneSetting{0};
    std::chrono::milliseconds longestAsk{0};
    for (const WireProtocol *protocol : wireProtocols()) {
        // A request refused is asked again; a scale that sends unasked
        // refuses nothing.
        const std::chrono::milliseconds ask = protocol->settle + waitFor(*protocol, replyWait);
        oneSetting += (protocol->asks() ? 2 : 1) * ask;
        longestAsk = std::max(longestAsk, ask);
    }
    return static_cast<long>(z38Settings().size()) * oneSetting + longestAsk;
}

std::vector<LineSetting> z38Settings()
{
    std::vector<LineSetting> settings;
    for (int32_t baud = 0; baud < 3; ++baud)
        for (int32_t dataBits = 0; dataBits < 2; ++dataBits)
            for (int32_t parity = 0; parity < 4; ++parity)
                settings.push_back({baud, dataBits, parity});
    return settings;
}

std::string describe(const LineSetting &setting)
{
    static constexpr const char *parities[] = {"no parity", "odd parity", "even parity", "space parity"};
    const SerialSettings line = lineOf(setting);
    return std::to_string(line.baud) + " baud, " + std::to_string(line.dataBits) + " data bits, " +
           parities[static_cast<int>(line.parity)];
}

std::string z38Options(const LineSetting &setting)
{
    static constexpr const char *parities[] = {"Nenhuma", "\xC3\x8Dmpar", "Par", "Espa\xC3\xA7o"};
    const SerialSettings line = lineOf(setting);
    return std::to_string(line.baud) + ", " + std::to_string(line.dataBits) + ", " +
           parities[static_cast<int>(line.parity)];
}

ProbeReport probeDevice(const std::string &device, std::chrono::milliseconds replyWait,
                        const std::atomic<bool> *stop)
{
    // Returned with the port still in hand, whose close puts the device's
    // settings back.
    const auto interrupted = [] { return verdict(Verdict::Interrupted, "interrupted; left as it was found"); };
    if (auto problem = accessProblem(device))
        return *problem;
    int hidden = 0;
    if (auto busy = inUseElsewhere(device, hidden))
        return *busy;

    const std::vector<LineSetting> settings = z38Settings();
    ProbeReport report;
    report.hiddenProcesses = hidden;
    report.verdict = Verdict::NoScale;
    std::unique_ptr<SerialPort> port;
    std::set<int32_t> speedsAsked;
    for (const LineSetting &setting : settings) {
        if (stopAsked(stop))
            return interrupted();
        if (!port) {
            // Opened at the first setting the device takes.
            auto candidate = std::make_unique<SerialPort>(device, lineOf(setting));
            const Outcome opened = candidate->open();
            if (opened.reason() == Reason::LineRefused) {
                ++report.settingsRefused;
                continue;
            }
            if (!opened)
                return refusedOpen(opened, device);
            port = std::move(candidate);
            report.pseudoTerminal = port->isPseudoTerminal();
        } else if (const Outcome changed = port->changeSettings(lineOf(setting)); !changed) {
            if (changed.reason() == Reason::LineRefused) {
                ++report.settingsRefused;
                continue;
            }
            return verdict(Verdict::Failed, changed.why());
        }

        // A pseudo-terminal keeps only the speed: the other settings at a
        // speed already asked are the same line.
        if (report.pseudoTerminal && !speedsAsked.insert(setting.baud).second)
            continue;
        ++report.settingsTried;
        for (const WireProtocol *protocol : wireProtocols()) {
            if (stopAsked(stop))
                return interrupted();
            Outcome lost = Outcome::success();
            const auto answered = askTwice(*port, *protocol, replyWait, report.sawData, lost);
            if (!lost)
                return verdict(Verdict::Failed, lost.why());
            if (!answered)
                continue;
            report.verdict = Verdict::Scale;
            report.setting = setting;
            report.protocol = protocol;
            report.answer = answerText(*answered, *protocol);
            report.detail = "a scale answered at " + describe(setting) + ": \"" + report.answer + "\"";
            return report;  // the port's close puts the device's settings back
        }
    }
    if (!port && report.settingsRefused > 0)
        return verdict(Verdict::Failed, "the device refused every setting Z38 offers");
    report.detail = std::string(report.sawData ? "something answered, but never with a scale's frame"
                                               : "nothing answered") +
                    " at any of the " + std::to_string(report.settingsTried) + " settings tried (" +
                    std::to_string(replyWait.count()) + " ms each, in each protocol)";
    if (report.settingsRefused > 0)
        report.detail += "; the device refused " + std::to_string(report.settingsRefused) + " settings";
    return report;
}

}  // namespace scaleprobe
