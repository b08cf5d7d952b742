// Z38.dll: the driver's three entry points on Windows, over \\.\COMn. The
// scale session (the exchange, its frame, the wait for a late reply, the
// reopening of a lost line) is the driver's own, the same as on Linux; here
// are the results, the deliveries and the log of failures.
#include "driver/z38.h"

#include "driver/ClipboardDelivery.h"
#include "driver/os/win32/ClipboardWithdrawal.h"
#include "driver/os/win32/DriverLog.h"
#include "driver/os/win32/FileDelivery.h"
#include "driver/ScaleSession.h"
#include "driver/Withdrawal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

using namespace z38driver;

namespace {

// What the log was last told about each thing it speaks of (a port's
// opening, its readings, the deliveries): a failure is logged when it
// differs from the last one logged, a success once after failures.
class Changes {
public:
    // True when this failure is news.
    bool failed(const std::string &key, const std::string &condition)
    {
        // A caller inventing endless keys (every port number there is)
        // cannot grow this past a bound: some states are forgotten, and at
        // worst logged again.
        if (failing_.size() >= maxTracked && !failing_.contains(key))
            failing_.erase(failing_.begin());
        auto [entry, added] = failing_.try_emplace(key, condition);
        if (added)
            return true;
        if (entry->second == condition)
            return false;
        entry->second = condition;
        return true;
    }
    // True when `key` failed before.
    bool succeeded(const std::string &key) { return failing_.erase(key) != 0; }

    static constexpr std::size_t maxTracked = 256;

private:
    std::map<std::string, std::string> failing_;
};

std::string driverFolder();

// A program that ends without FechaPorta gives the port up as FechaPorta
// does, through the session's destructor.
struct DriverState {
    std::mutex guard;
    ScaleSession session;
    Changes changes;
    DriverLog log{driverFolder(), temporaryFolder()};
};

// The folder of Z38.dll itself, where its log goes.
std::string driverFolder() { return moduleFolderHolding(reinterpret_cast<const void *>(&driverFolder)); }

DriverState &state()
{
    static DriverState instance;
    return instance;
}

bool debugWanted()
{
    const char *debug = std::getenv("Z38_DEBUG");
    return debug != nullptr && std::strcmp(debug, "1") == 0;
}

struct Tracked {
    std::string key;       // "COM1 readings"
    std::string subject;   // "COM1"
    std::string recovery;  // what a success after failures says
};

void note(DriverState &driver, const char *entry, const Outcome &outcome, const Tracked &tracked = {})
{
    if (outcome) {
        if (!tracked.key.empty() && driver.changes.succeeded(tracked.key))
            driver.log.write(tracked.subject + ": " + tracked.recovery);
        return;
    }
    if (debugWanted()) {
        const std::string line = std::string("Z38.dll: ") + entry + ": " + outcome.why() + "\n";
        std::fputs(line.c_str(), stderr);
        OutputDebugStringA(line.c_str());
    }
    const std::string condition = std::to_string(static_cast<int>(outcome.reason())) + ":" + outcome.why();
    if (!tracked.key.empty() && driver.changes.failed(tracked.key, condition))
        driver.log.write(tracked.subject + ": " + outcome.why());
}

int32_t result(const Outcome &outcome) { return outcome.ok() ? Z38_SUCCESS : Z38_FAILURE; }

Outcome deliver(int32_t modo, const char *pasta, const std::string &weight)
{
    if (modo != Z38_DELIVER_TEXT_FILE)
        return deliverToClipboard(weight);
    return deliverToFile(pasta != nullptr ? pasta : "", weight);
}

// Reads a weight and delivers it, saying what failed.
Outcome readAndDeliver(DriverState &driver, int32_t modo, char *peso, const char *pasta)
{
    if (!driver.session.holdsPort()) {
        const Outcome closed = Outcome::failure("no port open", Reason::BadRequest);
        note(driver, "PegaPeso", closed);
        return closed;
    }
    const Tracked delivery{"delivery", "delivery", "weights are delivered again"};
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
    const SessionReading reading = driver.session.read();
    const std::string &port = driver.session.portName();
    note(driver, "PegaPeso", reading.outcome, {port + " readings", port, "readings succeed again"});
    if (!reading.outcome)
        return reading.outcome;
    const std::string &weight = reading.weight;
    const Outcome delivered = deliver(modo, pasta, weight);
    note(driver, "PegaPeso", delivered, delivery);
    if (!delivered)
        return delivered;
    std::memcpy(peso, weight.c_str(), weight.size() + 1);
    return Outcome::success();
}

// After a failed reading nothing an earlier reading left may still say that
// a weight is ready. What fails here is logged; the reading has failed
// already.
void withdrawEarlierWeight(DriverState &driver, int32_t modo, const char *pasta)
{
    Outcome withdrawn = Outcome::success();
    const Withdrawal withdrawal = withdrawalAfterFailure(modo);
    if (withdrawal == Withdrawal::Flag)
        withdrawn = withdrawFlag(pasta != nullptr ? pasta : "");
    else if (withdrawal == Withdrawal::ClipboardWeight)
        withdrawn = withdrawOurWeightFromClipboard();
    note(driver, "PegaPeso", withdrawn,
         {"withdrawal", "delivery", "an earlier weight is withdrawn again after a failed reading"});
}

int32_t takeWeight(DriverState &driver, int32_t modo, char *peso, const char *pasta)
{
    return result(withdrawingOnFailure([&] { return readAndDeliver(driver, modo, peso, pasta); },
                                       [&] { withdrawEarlierWeight(driver, modo, pasta); }));
}

}  // namespace

extern "C" {

int32_t Z38_CALL AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    DriverState &driver = state();
    const std::lock_guard lock(driver.guard);
    const std::string port = "COM" + std::to_string(porta);
    const Tracked tracked{port + " open", port, "opens again"};
    try {
        // COM ports are the system's own names: no port map on Windows.
        const Outcome opened = driver.session.open(porta, baudRate, dataBits, paridade, PortMap{});
        note(driver, "AbrePorta", opened, tracked);
        return result(opened);
    } catch (const std::exception &error) {
        note(driver, "AbrePorta", Outcome::failure(error.what()), tracked);
        return Z38_FAILURE;
    }
}

int32_t Z38_CALL FechaPorta(void)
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

int32_t Z38_CALL PegaPeso(int32_t modo, char *peso, const char *pasta)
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
