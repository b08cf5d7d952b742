/*
 * Joins a caller's description and the system's error text into one failure.
 */
#include "driver/os/win32/Win32Error.h"

namespace z38driver {

Outcome win32Failure(const std::string &what, DWORD error, Reason reason)
{
    return Outcome::failure(what + ": " + win32ErrorText(error), reason);
}

}  // namespace z38driver
