#include "driver/os/DeviceHolders.h"

namespace z38driver::os {

// Windows' exclusive open of a COM port refuses a second opener without
// saying who the first one is.
std::string busyDeviceHolders(const std::string &) { return {}; }

}  // namespace z38driver::os
