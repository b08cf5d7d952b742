// Failures of Win32 calls as the driver's outcomes.
#pragma once

#include "driver/Outcome.h"
#include "platform/os/win32/Win32Text.h"

#include <string>
#include <windows.h>

namespace z38driver {

using platform::os::widen;
using platform::os::win32ErrorText;

// "<what>: <system text>" for a failed Win32 call.
Outcome win32Failure(const std::string &what, DWORD error, Reason reason = Reason::Other);

}  // namespace z38driver
