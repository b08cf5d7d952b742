// Z38.dll: the driver's three entry points on Windows, over \\.\COMn. The
// exchange with the scale, its frame and the wait for a late reply are the
// driver's own parts, the same as on Linux; here are the port's life, the
// results and the log of failures.
#include "z38.h"

#include "ClipboardDelivery.h"
#include "DriverLog.h"
#include "ScaleReading.h"
#include "SerialPort.h"
#include "SerialSettings.h"
#include "WeightDelivery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

using namespace z38driver;

namespace {

// Gives the port up, but not while a failed exchange's reply may still
// come: the next program to open the port would take it for its own.
void releasePort(std::unique_ptr<SerialPort> &port, LateReply &lateReply)
{
    if (port && port->isOpen())
        lateReply.awaitQuietLine(*port);
    lateReply.forget();
    port.reset();
}

// What the log was last told about each thing it speaks of (a port's
// opening, its readings, the deliveries): a failure is logged when it
// differs from the last one logged, a success once after failures.
class Changes {
public:
    // True when this failure is news.
    bool failed(const std::string &key, const std::string &condition)
    {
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

private:
    std::map<std::string, std::string> failing_;
};

struct DriverState {
    std::mutex guard;
    std::unique_ptr<SerialPort> port;
    LateReply lateReply;
    std::string portName;  // "COM1"
    Changes changes;
    DriverLog log{moduleFolderHolding(reinterpret_cast<const void *>(&releasePort)), temporaryFolder()};

    // A program that ends without FechaPorta gives the port up the same way.
    ~DriverState() { releasePort(port, lateReply); }
};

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

Outcome openPort(DriverState &driver, int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade,
                 Tracked &tracked)
{
    const std::string name = "COM" + std::to_string(porta);
    tracked = {name + " open", name, "opens again"};
    const auto settings = settingsFromIndices(baudRate, dataBits, paridade);
    if (!settings)
        return Outcome::failure("baud index " + std::to_string(baudRate) + ", data-bits index " +
                                    std::to_string(dataBits) + " or parity index " + std::to_string(paridade) +
                                    " outside its table",
                                Reason::BadRequest);
    const auto device = devicePathForPort(porta);
    if (!device)
        return Outcome::failure("no port " + name, Reason::BadRequest);

    releasePort(driver.port, driver.lateReply);  // a second open starts over with the new settings
    auto port = std::make_unique<SerialPort>(*device, *settings);
    if (Outcome opened = port->open(); !opened)
        return opened;
    driver.port = std::move(port);
    driver.portName = name;
    return Outcome::success();
}

// Reads one weight over the open port, reopening it first when the line was
// lost since the last reading, and after a failed exchange first letting
// its late reply pass.
Outcome readWeight(SerialPort &port, LateReply &lateReply, std::string &weight)
{
    if (!port.isOpen() || port.hungUp()) {
        port.close();
        lateReply.forget();
        if (Outcome reopened = port.open(); !reopened)
            return reopened;
    }
    if (LateReply::Wait quiet = lateReply.awaitQuietLine(port); !quiet.outcome) {
        if (quiet.lineLost)
            port.close();
        return quiet.outcome;
    }
    const std::chrono::milliseconds timeout = replyTimeout(std::getenv("Z38_TIMEOUT_MS"));
    Reading reading = requestWeight(port, timeout);
    if (reading.lineLost)
        port.close();
    if (reading.replyMayFollow)
        lateReply.expect(timeout);
    if (reading.outcome)
        weight = std::move(reading.weight);
    return reading.outcome;
}

Outcome deliver(int32_t modo, const char *pasta, const std::string &weight)
{
    if (modo != Z38_DELIVER_TEXT_FILE)
        return deliverToClipboard(weight);
    return deliverToFile(pasta != nullptr ? pasta : "", weight);
}

int32_t takeWeight(DriverState &driver, int32_t modo, char *peso, const char *pasta)
{
    if (!driver.port) {
        const Outcome closed = Outcome::failure("no port open", Reason::BadRequest);
        note(driver, "PegaPeso", closed);
        return result(closed);
    }
    const Tracked delivery{"delivery", "delivery", "weights are delivered again"};
    if (modo != Z38_DELIVER_TEXT_FILE && modo != Z38_DELIVER_CLIPBOARD) {
        const Outcome unknown = Outcome::failure("delivery mode " + std::to_string(modo) + " unknown", Reason::BadRequest);
        note(driver, "PegaPeso", unknown, delivery);
        return result(unknown);
    }
    if (peso == nullptr) {
        const Outcome noBuffer = Outcome::failure("no weight buffer", Reason::BadRequest);
        note(driver, "PegaPeso", noBuffer, delivery);
        return result(noBuffer);
    }
    std::string weight;
    const Outcome read = readWeight(*driver.port, driver.lateReply, weight);
    note(driver, "PegaPeso", read, {driver.portName + " readings", driver.portName, "readings succeed again"});
    if (!read)
        return result(read);
    const Outcome delivered = deliver(modo, pasta, weight);
    note(driver, "PegaPeso", delivered, delivery);
    if (!delivered)
        return result(delivered);
    std::memcpy(peso, weight.c_str(), weight.size() + 1);
    return Z38_SUCCESS;
}

}  // namespace

extern "C" {

int32_t Z38_CALL AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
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

int32_t Z38_CALL FechaPorta(void)
{
    DriverState &driver = state();
    const std::lock_guard lock(driver.guard);
    try {
        if (!driver.port) {
            note(driver, "FechaPorta", Outcome::failure("no port open", Reason::BadRequest));
            return Z38_FAILURE;
        }
        releasePort(driver.port, driver.lateReply);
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
