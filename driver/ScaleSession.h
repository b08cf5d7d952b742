// One caller's hold on a scale: a COM port opened by its number and the
// contract's setting indices, read one weight at a time with every guarantee
// of the driver (a late reply never taken for a later request's, a lost line
// reopened), then given back. The driver's entry points read through one;
// a program that serves weights itself (scale-bridge) holds its own.
// Not thread-safe: one thread at a time.
#pragma once

#include "driver/Outcome.h"
#include "driver/PortMap.h"
#include "driver/PortRecord.h"
#include "driver/ScaleReading.h"
#include "driver/os/SerialPort.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace z38driver {

struct SessionReading {
    Outcome outcome = Outcome::success();
    std::string weight;  // the five characters, on success
    // Whether the scale called the weight settled. Every protocol gives a
    // weight only once it has (motion is a failure), so a successful reading
    // is stable; kept apart for callers that show both.
    bool stable = false;
    std::chrono::system_clock::time_point readAt;  // when the reply was in (or the failure known)
};

class ScaleSession {
public:
    ScaleSession() = default;
    ~ScaleSession() { close(); }
    ScaleSession(const ScaleSession &) = delete;
    ScaleSession &operator=(const ScaleSession &) = delete;

    // Opens COM `porta` (its device and protocol from Z38_COM<porta>, else
    // `portMap`, else /dev/ttyS<porta-1> speaking enq-stx5) with the indexed
    // settings, giving up any port held before (also when this open fails
    // for the device; not when an index, the port number or the protocol
    // Z38_COM<porta> names is wrong).
    Outcome open(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade, const PortMap &portMap);

    // Reads one weight, reopening the device first when the line was lost
    // since the last reading. A failure when no port is held.
    SessionReading read();

    // Gives the port up, but not while a failed exchange's reply may still
    // come: the next program to open the port would take it for its own.
    // When the line is not known quiet, the port's record keeps saying so
    // to that program.
    void close();

    // A port is held between a successful open() and close(), also while its
    // device is closed after a hang-up.
    bool holdsPort() const { return port_ != nullptr; }
    const std::string &portName() const { return portName_; }
    std::string device() const { return port_ ? port_->device() : std::string(); }
    // The port and device the last open() was for, even a failed one.
    const std::string &attemptedPortName() const { return attemptedPortName_; }
    const std::string &attemptedDevice() const { return attemptedDevice_; }
    // Why the held port has no exchange record shared with other processes
    // (its late replies are then known to this one only); empty when it has.
    const std::string &recordProblem() const { return recordProblem_; }

private:
    // Reopens a lost line, lets a late reply pass, then asks for a weight.
    Outcome exchange(SerialPort &port, std::string &weight);
    // Opens the record of the port just taken and takes over from it a reply
    // an earlier process may have left on the way.
    void takeOverRecord(const std::string &device);

    std::unique_ptr<SerialPort> port_;
    ProtocolChoice protocol_;       // what the held port's scale speaks
    LateReply lateReply_;           // a failed exchange's reply that may still come
    PortRecord record_;              // the same, told to every process that opens the port
    std::string recordProblem_;
    std::string portName_;           // the held port: "COM1 (/dev/ttyUSB0)"
    std::string attemptedPortName_;
    std::string attemptedDevice_;
};

// "COM1 (/dev/ttyUSB0)", or "COM1" when the port has no device.
std::string describePort(int32_t porta, const std::optional<std::string> &device);

}  // namespace z38driver
