// The port map the driver reads: ports.conf in the driver's own folder,
// wherever the program that loaded it lives, read anew at each open (an
// edit counts from the next one).
#pragma once

#include "driver/LogPolicy.h"
#include "driver/PortMap.h"

#include <string>

namespace z38driver {

// Reads ports.conf beside the driver and tells `log` of its problems (it
// tells only their changes). A file that cannot be used is an empty map
// that says why.
PortMap readPortMapBesideDriver(LogPolicy &log);

}  // namespace z38driver
