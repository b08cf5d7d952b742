// The stand-in scale driver libz38.so: the three entry points over a POSIX
// serial port. The scale's protocol and the deliveries live in the parts
// beside this file; here are the port's life, the results and what the
// integrator is told about failures.
#include "z38.h"

#include "ClipboardDelivery.h"
#include "DeviceAccess.h"
#include "PortMap.h"
#include "ScaleSession.h"
#include "SystemLog.h"
#include "UserState.h"
#include "WeightDelivery.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <syslog.h>

using namespace z38driver;

namespace {

constexpr const char *defaultLogSocket = "/dev/log";
constexpr std::size_t maxPortMapProblemsLogged = 10;
// The user's record of the last weight this driver put on the clipboard.
constexpr const char *clipboardWeightRecord = "clipboard-weight";
// The user's record of the port map's version whose problems were logged.
constexpr const char *portMapToldRecord = "port-map-told";

// The port between AbrePorta and FechaPorta. After a hang-up it stays
// here closed, with its device and settings, until a reading reopens it.
// What the system log has been told lives here too, for the life of the
// program.
struct DriverState {
    std::mutex guard;
    ScaleSession session;
    ChangeLog changes;     // the state of each thing the log speaks of
    SystemLog systemLog;
    LeftoverSweep sweep;   // when the port's file deliveries look for leftovers
    WrittenWeight written; // the PESO.TXT the last file delivery put in place
};

DriverState &state()
{
    static DriverState instance;
    return instance;
}

// --- Telling the integrator -------------------------------------------------
// Every failure on standard error with Z38_DEBUG=1; in the system log, each
// change of state of a port's opening, its readings, the deliveries and the
// port map, once.

bool debugWanted()
{
    const char *debug = std::getenv("Z38_DEBUG");
    return debug != nullptr && std::strcmp(debug, "1") == 0;
}

// A failure on standard error, cleaned as the log cleans it: device names,
// paths and error texts come from outside.
void tellDebug(const char *entry, const std::string &text)
{
    std::fprintf(stderr, "libz38: %s: %s\n", entry, withoutControlCharacters(text).c_str());
}

// Where the log lines go: the system log, unless Z38_LOG_SOCKET names
// another datagram socket (a log daemon listening elsewhere, the tests).
std::string logSocket()
{
    const char *socket = std::getenv("Z38_LOG_SOCKET");
    return socket != nullptr && socket[0] != '\0' ? socket : defaultLogSocket;
}

// What the log keeps track of for one outcome: nothing when `key` is empty.
struct Tracked {
    std::string key;       // e.g. "COM1 (/dev/ttyUSB0) readings"
    std::string subject;   // how a log line names it: "COM1 (/dev/ttyUSB0)"
    std::string recovery;  // what a success after failures says
    std::string device;    // the device concerned, for a busy one's holders
};

// Two failures are the same lasting state when they have the same reason;
// failures without a finer reason, or about a folder, also need the same text.
std::string conditionOf(const Outcome &outcome)
{
    const Reason reason = outcome.reason();
    std::string condition = std::to_string(static_cast<int>(reason));
    if (reason == Reason::Other || reason == Reason::BadRequest || reason == Reason::DeliveryFailed ||
        reason == Reason::ClipboardFailed)
        condition += ":" + outcome.why();
    return condition;
}

// The failure's text; a busy device's with the processes that hold it,
// which costs a scan of /proc and so is looked up only to be told.
std::string explanation(const Outcome &outcome, const std::string &device)
{
    if (outcome.reason() == Reason::DeviceBusy && !device.empty()) {
        if (const std::string holders = describeHolders(holdersOf(device)); !holders.empty())
            return outcome.why() + " (held by " + holders + ")";
    }
    return outcome.why();
}

// The line for a state of `tracked` the log decided to tell, with the
// changes it summarises when the state flapped.
std::string logLine(const DriverState &driver, const Tracked &tracked, const std::string &state)
{
    const std::size_t untold = driver.changes.untold(tracked.key);
    if (untold == 0)
        return tracked.subject + ": " + state;
    return tracked.subject + ": flapped " + std::to_string(untold) +
           " more times in the last minute, too often to log each; now: " + state;
}

void note(DriverState &driver, const char *entry, const Outcome &outcome, const Tracked &tracked = {})
{
    if (outcome) {
        if (tracked.key.empty())
            return;
        if (const auto priority = driver.changes.succeeded(tracked.key))
            driver.systemLog.send(logSocket(), *priority, logLine(driver, tracked, tracked.recovery));
        return;
    }
    const bool debug = debugWanted();
    const int priority = priorityOf(outcome.reason());
    const bool changed = !tracked.key.empty() && driver.changes.failed(tracked.key, conditionOf(outcome), priority);
    if (!debug && !changed)
        return;
    const std::string why = explanation(outcome, tracked.device);
    if (debug)
        tellDebug(entry, why);
    if (changed)
        driver.systemLog.send(logSocket(), priority, logLine(driver, tracked, why));
}

int32_t result(const Outcome &outcome) { return outcome.ok() ? Z38_SUCCESS : Z38_FAILURE; }

// --- The port map beside the driver ------------------------------------------

// The path of the mapped file that holds `address`, from the kernel's list
// of this process's mappings.
std::string mappedFileHolding(const void *address)
{
    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return {};
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::string path;
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        std::uintptr_t start = 0, end = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 ||
            wanted < start || wanted >= end)
            continue;
        if (pathAt == 0)
            break;
        path = line + pathAt;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        break;
    }
    std::fclose(maps);
    return path;
}

// The folder of libz38.so itself, where ports.conf lies, wherever the
// program that loaded it lives; empty when it cannot be known.
std::string driverFolder()
{
    const void *anchor = reinterpret_cast<const void *>(&driverFolder);
    Dl_info info{};
    std::string path;
    if (dladdr(anchor, &info) != 0 && info.dli_fname != nullptr)
        path = info.dli_fname;
    // A driver found through a relative library path has a relative name,
    // which the current directory no longer need lead to.
    if (path.empty() || path.front() != '/')
        path = mappedFileHolding(anchor);
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

// Reads ports.conf anew (an edit counts from the next open) and tells of
// its problems when they change.
PortMap readPortMap(DriverState &driver)
{
    const std::string folder = driverFolder();
    if (folder.empty())
        return {};
    const std::string path = folder + portMapFileName;
    PortMapFile file = readPortMapFile(path);
    file.map.unusable = file.problem;
    std::vector<std::string> problems;
    if (!file.problem.empty())
        problems.push_back(file.problem);
    for (const PortMapProblem &problem : file.map.problems)
        problems.push_back(path + " " + describe(problem));

    if (debugWanted())
        for (const std::string &problem : problems)
            tellDebug("AbrePorta", problem);
    const std::string key = "port map";
    if (problems.empty()) {
        if (const auto priority = driver.changes.succeeded(key))
            driver.systemLog.send(logSocket(), *priority, path + ": every line is used again");
        return std::move(file.map);
    }
    std::string condition;
    for (const std::string &problem : problems)
        condition += problem + "\n";
    // Each command-line run is a process of its own: what one version of the
    // file is told is remembered for the user's next runs.
    if (driver.changes.failed(key, condition, LOG_WARNING) &&
        firstTimeFor(portMapToldRecord,
                     fileVersion(path) + " " + std::to_string(std::hash<std::string>{}(condition)))) {
        for (std::size_t i = 0; i < problems.size() && i < maxPortMapProblemsLogged; ++i)
            driver.systemLog.send(logSocket(), LOG_WARNING, problems[i]);
        if (problems.size() > maxPortMapProblemsLogged)
            driver.systemLog.send(logSocket(), LOG_WARNING,
                                  path + ": and " + std::to_string(problems.size() - maxPortMapProblemsLogged) +
                                      " more lines ignored");
    }
    return std::move(file.map);
}

// --- The entry points' work ------------------------------------------------

Outcome openPort(DriverState &driver, int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade,
                 Tracked &tracked)
{
    const PortMap portMap = readPortMap(driver);
    const Outcome opened = driver.session.open(porta, baudRate, dataBits, paridade, portMap);
    const std::string &name = driver.session.attemptedPortName();
    tracked = {name + " open", name, "opens again", driver.session.attemptedDevice()};
    if (opened)
        driver.sweep = LeftoverSweep();  // the port's first delivery looks
    // Logged once for each reason; a record usable again is not news.
    if (const std::string &problem = driver.session.recordProblem();
        !problem.empty() && driver.changes.failed("exchange record", problem, LOG_WARNING))
        driver.systemLog.send(logSocket(), LOG_WARNING,
                              problem + "; a late reply is only recognised by the program that asked");
    return opened;
}

Outcome deliver(DriverState &driver, int32_t modo, const char *pasta, const std::string &weight)
{
    if (modo != Z38_DELIVER_TEXT_FILE) {
        if (Outcome delivered = deliverToClipboard(weight); !delivered)
            return delivered;
        // Remembered so that a later failure, in this process or the next,
        // can tell our weight from what the user copied. A weight that could
        // not be would outlive such a failure: it is taken off at once.
        if (Outcome remembered = writeUserState(clipboardWeightRecord, weight); !remembered) {
            withdrawFromClipboard(weight);
            return Outcome::failure("cannot remember the weight put on the clipboard, so it is taken off again: " +
                                        remembered.why(),
                                    Reason::ClipboardFailed);
        }
        return Outcome::success();
    }
    const std::string folder = pasta ? pasta : "";
    Outcome delivered = deliverToFile(folder, weight, Staging::Unnamed, driver.sweep.next(folder), &driver.written);
    if (!delivered)
        driver.sweep.failed();
    return delivered;
}

Tracked deliveryTracking(int32_t modo, const char *pasta)
{
    const std::string where = modo == Z38_DELIVER_CLIPBOARD ? std::string("the clipboard")
                              : pasta != nullptr && pasta[0] != '\0' ? "folder '" + std::string(pasta) + "'"
                                                                     : std::string("the current folder");
    return {"delivery", "delivery", "weights reach " + where + " again", {}};
}

// After a failed reading nothing an earlier reading left may still say that
// a weight is ready: an untaken OK.TXT goes, and a weight of ours still on
// the clipboard is taken off. What fails here is logged; the reading has
// failed already.
void withdrawEarlierWeight(DriverState &driver, int32_t modo, const char *pasta)
{
    Outcome withdrawn = Outcome::success();
    if (modo == Z38_DELIVER_TEXT_FILE)
        withdrawn = withdrawFlag(pasta ? pasta : "");
    else if (modo == Z38_DELIVER_CLIPBOARD)
        if (const auto ours = readUserState(clipboardWeightRecord); ours && !ours->empty())
            withdrawn = withdrawFromClipboard(*ours);
    note(driver, "PegaPeso", withdrawn,
         {"withdrawal", "delivery", "an earlier weight is withdrawn again after a failed reading", {}});
}

// Reads a weight and delivers it, saying what failed.
Outcome readAndDeliver(DriverState &driver, int32_t modo, char *peso, const char *pasta)
{
    const Tracked delivery = deliveryTracking(modo, pasta);
    if (modo != Z38_DELIVER_TEXT_FILE && modo != Z38_DELIVER_CLIPBOARD) {
        const Outcome unknown = Outcome::failure("delivery mode " + std::to_string(modo) + " unknown", Reason::BadRequest);
        note(driver, "PegaPeso", unknown, delivery);
        return unknown;
    }
    if (peso == nullptr) {
        const Outcome noBuffer = Outcome::failure("no weight buffer", Reason::BadRequest);
        note(driver, "PegaPeso", noBuffer, delivery);
        return noBuffer;
    }

    const SessionReading read = driver.session.read();
    const std::string &name = driver.session.portName();
    note(driver, "PegaPeso", read.outcome, {name + " readings", name, "readings succeed again", driver.session.device()});
    if (!read.outcome)
        return read.outcome;
    const std::string &weight = read.weight;
    const Outcome delivered = deliver(driver, modo, pasta, weight);
    note(driver, "PegaPeso", delivered, delivery);
    if (!delivered)
        return delivered;
    // The weight is always 5 characters: with its NUL exactly the 6 bytes
    // every caller passes.
    std::memcpy(peso, weight.c_str(), weight.size() + 1);
    return Outcome::success();
}

int32_t takeWeight(DriverState &driver, int32_t modo, char *peso, const char *pasta)
{
    if (!driver.session.holdsPort()) {
        // Callers may read or close before any open (Z38 closes at its end
        // whatever happened): a mistake to explain, not a state to log.
        const Outcome closed = Outcome::failure("no port open", Reason::BadRequest);
        note(driver, "PegaPeso", closed);
        return result(closed);
    }
    const Outcome taken = readAndDeliver(driver, modo, peso, pasta);
    if (!taken)
        withdrawEarlierWeight(driver, modo, pasta);
    return result(taken);
}

}  // namespace

extern "C" {

Z38_EXPORT int32_t Z38_CALL AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    DriverState &driver = state();
    const std::lock_guard lock(driver.guard);
    Tracked tracked;
    try {
        const Outcome opened = openPort(driver, porta, baudRate, dataBits, paridade, tracked);
        note(driver, "AbrePorta", opened, tracked);
        return result(opened);
    } catch (const std::exception &error) {
        note(driver, "AbrePorta", Outcome::failure(error.what()), tracked);
        return Z38_FAILURE;
    }
}

Z38_EXPORT int32_t Z38_CALL FechaPorta(void)
{
    DriverState &driver = state();
    const std::lock_guard lock(driver.guard);
    try {
        if (!driver.session.holdsPort()) {
            note(driver, "FechaPorta", Outcome::failure("no port open", Reason::BadRequest));
            return Z38_FAILURE;
        }
        driver.session.close();
        return Z38_SUCCESS;
    } catch (const std::exception &error) {
        note(driver, "FechaPorta", Outcome::failure(error.what()));
        return Z38_FAILURE;
    }
}

Z38_EXPORT int32_t Z38_CALL PegaPeso(int32_t modo, char *peso, const char *pasta)
{
    DriverState &driver = state();
    const std::lock_guard lock(driver.guard);
    try {
        return takeWeight(driver, modo, peso, pasta);
    } catch (const std::exception &error) {
        note(driver, "PegaPeso", Outcome::failure(error.what()));
        return Z38_FAILURE;
    }
}

}  // extern "C"
