#include "driver/PortMapLookup.h"

namespace z38driver {

// COM ports are the system's own names on Windows: no port map is read.
PortMap readPortMapBesideDriver(LogPolicy &) { return {}; }

}  // namespace z38driver
