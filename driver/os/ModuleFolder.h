// The driver's own folder, where its port map (and on Windows its log)
// lives, wherever the program that loaded it runs from.
#pragma once

#include <string>

namespace z38driver::os {

// The folder of the driver's module (libz38.so, Z38.dll) with its trailing
// separator; empty when it cannot be known.
std::string driverFolder();

}  // namespace z38driver::os
