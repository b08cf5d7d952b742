/*
 * Takes a COM port from its mapping to an open device and runs weight readings on it, one exchange
 * at a time. A failed exchange whose reply may still come is remembered twice: in lateReply_ for
 * this session, and in the port's record for the process that opens the port next. Both the next
 * exchange and close() wait for that reply to pass before going on.
 */
#include "driver/ScaleSession.h"

#include "driver/PortTarget.h"
#include "driver/PortDevicePath.h"
#include "driver/SerialSettings.h"

#include <cstdlib>

namespace z38driver {

std::string describePort(int32_t porta, const std::optional<std::string> &device)
{
    std::string name = "COM" + std::to_string(porta);
    if (device)
        name += " (" + *device + ")";
    return name;
}

Outcome ScaleSession::open(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade,
                           const PortMap &portMap)
{
    const std::string variable = deviceVariableName(porta);
    const PortTarget target = portTargetFor(porta, std::getenv(variable.c_str()), portMap);
    const auto device = target.device.empty() ? std::nullopt : std::optional<std::string>(target.device);
    attemptedPortName_ = describePort(porta, device);
    attemptedDevice_ = device.value_or("");

    const auto settings = settingsFromIndices(baudRate, dataBits, paridade);
    if (!settings)
        return Outcome::failure("baud index " + std::to_string(baudRate) + ", data-bits index " +
                                    std::to_string(dataBits) + " or parity index " + std::to_string(paridade) +
                                    " outside its table",
                                Reason::BadRequest);
    if (!target.problem.empty())
        return Outcome::failure(variable + ": " + target.problem + " (protocols: " + protocolNames() + ")",
                                Reason::BadRequest);
    if (!target.refusal.empty())
        return Outcome::failure(target.refusal);
    if (!device)
        return Outcome::failure("no port COM" + std::to_string(porta), Reason::BadRequest);

    // Bad indices, a bad mapping and a refused port have returned above, so they leave the held
    // port alone. The old port goes first because the new one may be the same device, which is
    // held exclusively.
    close();  // a second open starts over with the new settings
    auto port = std::make_unique<SerialPort>(*device, *settings);
    if (Outcome opened = port->open(); !opened)
        return opened;
    protocol_ = target.protocol;
    takeOverRecord(*device);
    port_ = std::move(port);
    portName_ = attemptedPortName_;
    return Outcome::success();
}

void ScaleSession::takeOverRecord(const std::string &device)
{
    // A record that cannot be opened does not fail the open: the reason is kept, and later writes
    // to the closed record do nothing.
    const Outcome opened = record_.open(recordFolder(), device);
    recordProblem_ = opened ? std::string() : opened.why();
    if (!opened)
        return;
    if (!protocol_.wire->asks())
        return;  // a scale that sends unasked answers no request: nothing of another's can come late
    if (const auto quiet =
            quietLineBefore(record_.read(), Clock::now(), replyTimeout(std::getenv("Z38_TIMEOUT_MS"))))
        lateReply_.expectSince(quiet->since, quiet->window, *protocol_.wire);
}

SessionReading ScaleSession::read()
{
    SessionReading result;
    if (!port_)
        result.outcome = Outcome::failure("no port open", Reason::BadRequest);
    else
        result.outcome = exchange(*port_, result.weight);
    // Every protocol gives a weight only once it has settled.
    result.stable = result.outcome.ok();
    result.readAt = std::chrono::system_clock::now();
    return result;
}

Outcome ScaleSession::exchange(SerialPort &port, std::string &weight)
{
    if (!port.isOpen() || port.hungUp()) {
        port.close();
        lateReply_.forget();
        // On failure port_ stays set but closed, so the next read() tries the device again.
        if (Outcome reopened = port.open(); !reopened)
            return reopened;
    }
    // When the line stays busy the port is kept open and the reply stays expected, so no request
    // goes out and the next read() waits again.
    if (LateReply::Wait quiet = lateReply_.awaitQuietLine(port); !quiet.outcome) {
        if (quiet.lineLost)
            port.close();
        return quiet.outcome;
    }
    const std::chrono::milliseconds timeout = replyTimeout(std::getenv("Z38_TIMEOUT_MS"));
    // A scale that sends unasked leaves no request in flight to wait for.
    const bool asks = protocol_.wire->asks();
    // Written before the request goes out: should the process die during the exchange, the next
    // opener still finds a request in flight.
    if (asks)
        record_.write({ExchangeMark::State::RequestInFlight, Clock::now(), timeout});
    Reading reading = requestWeight(port, protocol_, timeout);
    if (reading.lineLost)
        port.close();
    if (reading.replyMayFollow) {
        lateReply_.expect(timeout, *protocol_.wire);
        record_.write({ExchangeMark::State::ReplyMayFollow, Clock::now(), timeout});
    } else {
        // Also reached when the line was lost, which requestWeight reports with replyMayFollow
        // false.
        record_.write(ExchangeMark{});
    }
    if (reading.outcome)
        weight = std::move(reading.weight);
    return reading.outcome;
}

void ScaleSession::close()
{
    // This can block: with a 1000 ms window, a busy line is given up after about 2000 ms. If the
    // wait fails the record keeps its last mark. The write must come before record_.close(), after
    // which it would do nothing.
    if (port_ && port_->isOpen() && lateReply_.awaitQuietLine(*port_).outcome)
        record_.write(ExchangeMark{});
    lateReply_.forget();
    record_.close();
    recordProblem_.clear();
    port_.reset();
}

}  // namespace z38driver
