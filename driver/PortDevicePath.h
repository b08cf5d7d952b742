// Which device a COM port is before any port map is asked: the variable that
// names another, and the system's own device for the port.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace z38driver {

// The device of COM `port`: `override` when given and not empty (the value of
// Z38_COM<port>), else the port's line in the port map `mapped`, else the
// system's own device for it (systemDeviceOfPort: /dev/ttyS<port-1>,
// \\.\COM<port>); nothing for a port below 1.
std::optional<std::string> devicePathForPort(int32_t port, const char *override,
                                             const std::map<int32_t, std::string> &mapped = {});

// The name of the variable that overrides COM `port`'s device: "Z38_COM<port>".
std::string deviceVariableName(int32_t port);

}  // namespace z38driver
