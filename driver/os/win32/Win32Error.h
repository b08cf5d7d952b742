// Failures of Win32 calls as the driver's outcomes.
#pragma once

#include "driver/Outcome.h"

#include <string>
#include <windows.h>

namespace z38driver {

// The system's text for `error`, without its trailing line break.
std::string win32ErrorText(DWORD error);

// "<what>: <system text>" for a failed Win32 call.
Outcome win32Failure(const std::string &what, DWORD error, Reason reason = Reason::Other);

// `text` in the system's code page (how every 8-bit text of the contract
// arrives) as UTF-16, for the wide calls that take long paths.
std::wstring widen(const std::string &text);

}  // namespace z38driver
