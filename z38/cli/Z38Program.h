// The program file Z38 from its arguments to its exit status, the same on
// every system.
#pragma once

#include "z38/cli/CommandLineSystem.h"
#include "z38/common/Driver.h"

namespace z38 {

inline constexpr int exitSuccess = 0;
inline constexpr int exitApplicationError = 1;

// Without arguments, whatever the system runs then; with them, the one-shot
// capture. A conversion error or any other error that ends the capture is
// reported by the system's last chance and ends the run with status 1; a
// driver failure does not change the status.
int runZ38(CommandLineSystem &system, Driver &driver);

}  // namespace z38
