/*
 * Settles a port's device by asking its sources in order and returning at the first that answers.
 */
#include "driver/PortDevicePath.h"

#include "driver/os/PortMapText.h"

namespace z38driver {

std::string deviceVariableName(int32_t port) { return "Z38_COM" + std::to_string(port); }

std::optional<std::string> devicePathForPort(int32_t port, const char *override,
                                             const std::map<int32_t, std::string> &mapped)
{
    if (port < 1)
        return std::nullopt;
    // A variable set to the empty string counts as unset, and the search goes on to the map.
    if (override != nullptr && override[0] != '\0')
        return std::string(override);
    if (const auto line = mapped.find(port); line != mapped.end())
        return line->second;
    return systemDeviceOfPort(port);
}

}  // namespace z38driver
