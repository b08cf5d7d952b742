// One exchange with the scale: request, reply, verdict.
#pragma once

#include "Outcome.h"
#include "SerialPort.h"

#include <chrono>
#include <string>

namespace z38driver {

inline constexpr std::chrono::milliseconds defaultReplyTimeout{1000};

struct Reading {
    Outcome outcome = Outcome::success();
    std::string weight;     // the 5 characters as sent, on success
    bool lineLost = false;  // the device failed or hung up: reopen it before the next request
};

// Discards stale input, sends ENQ and waits up to `timeout` for the reply
// frame. A status frame (not stable, negative, overload), a malformed reply
// or no complete reply in time is a failure.
Reading requestWeight(SerialPort &port, std::chrono::milliseconds timeout);

// The reply time-out from the value of Z38_TIMEOUT_MS: a whole number of
// milliseconds from 1 to 600000; anything else (or no value) gives the
// default.
std::chrono::milliseconds replyTimeout(const char *value);

}  // namespace z38driver
