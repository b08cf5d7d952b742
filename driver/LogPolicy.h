// What the integrator is told about the driver's failures: every failure on
// standard error with Z38_DEBUG=1; in the driver's log (driver/os/Log.h),
// each change of state of a port's opening, its readings, the deliveries
// and the port map, once (a state that flaps is summarised).
#pragma once

#include "driver/Outcome.h"
#include "driver/ChangeLog.h"

#include <string>
#include <vector>

namespace z38driver {

// What the log keeps track of for one outcome: nothing when `key` is empty.
struct Tracked {
    std::string key;       // e.g. "COM1 (/dev/ttyUSB0) readings"
    std::string subject;   // how a log line names it: "COM1 (/dev/ttyUSB0)"
    std::string recovery;  // what a success after failures says
    std::string device;    // the device concerned, for a busy one's holders
};

// True when Z38_DEBUG=1.
bool debugWanted();

class LogPolicy {
public:
    // Tells of `outcome` of the entry point `entry`: a failure on standard
    // error when debugging; in the log when the state of `tracked` changed.
    void note(const char *entry, const Outcome &outcome, const Tracked &tracked = {});

    // Tells a lasting condition that is no failure of a call (the exchange
    // record cannot be used), once for each `condition`.
    void warnOnce(const std::string &key, const std::string &condition, const std::string &line);

    // Tells the port map's problems at `path` when they changed and this
    // version of the file was not told before (each command-line run is a
    // process of its own); tells once that every line is used again.
    void portMapProblems(const std::string &path, const std::vector<std::string> &problems);

private:
    std::string logLine(const Tracked &tracked, const std::string &state) const;

    ChangeLog changes_;  // the state of each thing the log speaks of
};

}  // namespace z38driver
