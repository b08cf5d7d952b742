#include "driver/os/UserMemory.h"

namespace z38driver::os {

// No record is kept between runs on Windows: a condition is told once per
// process, and Z38.LOG stays bounded whatever repeats.
bool firstTellingOf(const std::string &, const std::string &, const std::string &) { return true; }

}  // namespace z38driver::os
