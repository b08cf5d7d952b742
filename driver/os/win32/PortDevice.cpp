// Which device a COM port is on Windows: Z38_COM<n> when set, else the
// system's own \\.\COMn. There is no port map to read: a COM port's name
// already is the device's.
#include "driver/PortMap.h"
#include "driver/os/win32/SerialSettings.h"

namespace z38driver {

PortDevice deviceOfPort(int32_t port, const char *override, const PortMap &map)
{
    return {devicePathForPort(port, override, map.devices), {}};
}

}  // namespace z38driver
