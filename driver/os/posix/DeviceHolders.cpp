#include "driver/os/DeviceHolders.h"

#include "driver/DeviceAccess.h"

namespace z38driver::os {

std::string busyDeviceHolders(const std::string &device) { return describeHolders(holdersOf(device)); }

}  // namespace z38driver::os
