#include "ScaleProbe.h"

#include "ScaleReading.h"
#include "SerialPort.h"
#include "SerialSettings.h"

#include <cerrno>
#include <cstring>
#include <memory>

#ifndef _WIN32
#include "DeviceAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace z38driver;

namespace scaleprobe {
namespace {

bool isScaleFrame(FrameKind kind)
{
    return kind == FrameKind::Weight || kind == FrameKind::NotStable || kind == FrameKind::Negative ||
           kind == FrameKind::Overload;
}

SerialSettings lineOf(const LineSetting &setting)
{
    return *settingsFromIndices(setting.baud, setting.dataBits, setting.parity);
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

std::string answerText(const Reading &reading)
{
    switch (reading.frame) {
    case FrameKind::NotStable: return "IIIII (in motion)";
    case FrameKind::Negative: return "NNNNN (negative)";
    case FrameKind::Overload: return "SSSSS (overload)";
    default: return reading.weight;
    }
}

}  // namespace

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
    static constexpr const char *bauds[] = {"2400", "4800", "9600"};
    static constexpr const char *parities[] = {"no parity", "odd parity", "even parity", "space parity"};
    return std::string(bauds[setting.baud]) + " baud, " + (setting.dataBits == 0 ? "7" : "8") + " data bits, " +
           parities[setting.parity];
}

std::string z38Options(const LineSetting &setting)
{
    static constexpr const char *bauds[] = {"2400", "4800", "9600"};
    static constexpr const char *parities[] = {"Nenhuma", "\xC3\x8Dmpar", "Par", "Espa\xC3\xA7o"};
    return std::string(bauds[setting.baud]) + ", " + (setting.dataBits == 0 ? "7" : "8") + ", " +
           parities[setting.parity];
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

        ++report.settingsTried;
        const Reading reading = requestWeight(*port, replyWait);
        if (reading.lineLost)
            return verdict(Verdict::Failed, reading.outcome.why());
        if (!isScaleFrame(reading.frame)) {
            report.sawData = report.sawData || reading.bytesReceived > 0;
            continue;
        }
        if (stopAsked(stop))
            return interrupted();
        // A reply to an earlier setting that came late would make this one
        // look right: a scale at this setting answers once more.
        const Reading again = requestWeight(*port, replyWait);
        if (again.lineLost)
            return verdict(Verdict::Failed, again.outcome.why());
        if (!isScaleFrame(again.frame)) {
            report.sawData = true;
            continue;
        }
        report.verdict = Verdict::Scale;
        report.setting = setting;
        report.frame = reading.frame;
        report.answer = answerText(reading);
        report.detail = "a scale answered at " + describe(setting) + ": \"" + report.answer + "\"";
        return report;  // the port's close puts the device's settings back
    }
    if (!port && report.settingsRefused > 0)
        return verdict(Verdict::Failed, "the device refused every setting Z38 offers");
    report.detail = std::string(report.sawData ? "something answered, but never with a scale's frame"
                                               : "nothing answered") +
                    " at any of the " + std::to_string(report.settingsTried) + " settings tried (" +
                    std::to_string(replyWait.count()) + " ms each)";
    if (report.settingsRefused > 0)
        report.detail += "; the device refused " + std::to_string(report.settingsRefused) + " settings";
    return report;
}

}  // namespace scaleprobe
