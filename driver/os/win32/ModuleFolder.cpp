/*
 * Finds the driver's folder by an address inside its own module.
 */
#include "driver/os/ModuleFolder.h"

#include "driver/os/win32/DriverLog.h"

namespace z38driver::os {

std::string driverFolder() { return moduleFolderHolding(reinterpret_cast<const void *>(&driverFolder)); }

}  // namespace z38driver::os
