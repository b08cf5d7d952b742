// Who holds a device that is busy, said so the integrator knows what to end.
#pragma once

#include <string>

namespace z38driver::os {

// "PID 4242 (Z38)"; empty when none can be seen (Windows does not say who
// has a COM port open).
std::string busyDeviceHolders(const std::string &device);

}  // namespace z38driver::os
