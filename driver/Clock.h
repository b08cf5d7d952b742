// The one clock of every deadline and of the record of exchanges that
// processes share: steady (CLOCK_MONOTONIC), so that setting the wall clock
// moves no deadline.
#pragma once

#include <chrono>

namespace z38driver {

using Clock = std::chrono::steady_clock;

}  // namespace z38driver
