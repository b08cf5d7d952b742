/*
 * Turns the processes seen holding a device into one short text.
 */
#include "driver/os/DeviceHolders.h"

#include "driver/os/posix/DeviceAccess.h"

namespace z38driver::os {

std::string busyDeviceHolders(const std::string &device) { return describeHolders(holdersOf(device)); }

}  // namespace z38driver::os
