// The stand-in scale driver libz38.so: the three entry points over a POSIX
// serial port. The scale's protocol and the deliveries live in the parts
// beside this file; here are the port's life and the results.
#include "z38.h"

#include "ClipboardDelivery.h"
#include "ScaleReading.h"
#include "SerialPort.h"
#include "SerialSettings.h"
#include "WeightDelivery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The port between AbrePorta and FechaPorta. After a hang-up it stays
// here closed, with its device and settings, until a reading reopens it.
struct DriverState {
    std::mutex guard;
    std::unique_ptr<SerialPort> port;
    LateReply lateReply;  // a failed exchange's reply that may still come

    // A program that ends without FechaPorta gives the port up the same way.
    ~DriverState() { releasePort(port, lateReply); }
};

DriverState &state()
{
    static DriverState instance;
    return instance;
}

// Integrators switch diagnostics on with Z38_DEBUG=1; otherwise the driver
// is silent.
void report(const char *entry, const Outcome &outcome)
{
    const char *debug = std::getenv("Z38_DEBUG");
    if (outcome.ok() || debug == nullptr || std::strcmp(debug, "1") != 0)
        return;
    std::fprintf(stderr, "libz38: %s: %s\n", entry, outcome.why().c_str());
}

int32_t result(const char *entry, const Outcome &outcome)
{
    report(entry, outcome);
    return outcome.ok() ? Z38_SUCCESS : Z38_FAILURE;
}

Outcome openPort(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    const auto settings = settingsFromIndices(baudRate, dataBits, paridade);
    if (!settings)
        return Outcome::failure("baud index " + std::to_string(baudRate) + ", data-bits index " +
                                std::to_string(dataBits) + " or parity index " + std::to_string(paridade) +
                                " outside its table");
    const auto device = devicePathForPort(porta, std::getenv(deviceVariableName(porta).c_str()));
    if (!device)
        return Outcome::failure("no port COM" + std::to_string(porta));

    DriverState &driver = state();
    releasePort(driver.port, driver.lateReply);  // a second open starts over with the new settings
    auto port = std::make_unique<SerialPort>(*device, *settings);
    if (Outcome opened = port->open(); !opened)
        return opened;
    driver.port = std::move(port);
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

Outcome takeWeight(int32_t modo, char *peso, const char *pasta)
{
    DriverState &driver = state();
    if (!driver.port)
        return Outcome::failure("no port open");
    if (modo != Z38_DELIVER_TEXT_FILE && modo != Z38_DELIVER_CLIPBOARD)
        return Outcome::failure("delivery mode " + std::to_string(modo) + " unknown");
    if (peso == nullptr)
        return Outcome::failure("no weight buffer");

    std::string weight;
    if (Outcome read = readWeight(*driver.port, driver.lateReply, weight); !read)
        return read;
    const Outcome delivered = modo == Z38_DELIVER_TEXT_FILE ? deliverToFile(pasta ? pasta : "", weight)
                                                            : deliverToClipboard(weight);
    if (!delivered)
        return delivered;
    // The weight is always 5 characters: with its NUL exactly the 6 bytes
    // every caller passes.
    std::memcpy(peso, weight.c_str(), weight.size() + 1);
    return Outcome::success();
}

}  // namespace

extern "C" {

Z38_EXPORT int32_t Z38_CALL AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    try {
        const std::lock_guard lock(state().guard);
        return result("AbrePorta", openPort(porta, baudRate, dataBits, paridade));
    } catch (const std::exception &error) {
        return result("AbrePorta", Outcome::failure(error.what()));
    }
}

Z38_EXPORT int32_t Z38_CALL FechaPorta(void)
{
    try {
        const std::lock_guard lock(state().guard);
        DriverState &driver = state();
        if (!driver.port)
            return result("FechaPorta", Outcome::failure("no port open"));
        releasePort(driver.port, driver.lateReply);
        return Z38_SUCCESS;
    } catch (const std::exception &error) {
        return result("FechaPorta", Outcome::failure(error.what()));
    }
}

Z38_EXPORT int32_t Z38_CALL PegaPeso(int32_t modo, char *peso, const char *pasta)
{
    try {
        const std::lock_guard lock(state().guard);
        return result("PegaPeso", takeWeight(modo, peso, pasta));
    } catch (const std::exception &error) {
        return result("PegaPeso", Outcome::failure(error.what()));
    }
}

}  // extern "C"
