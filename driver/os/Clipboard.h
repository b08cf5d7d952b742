// The weight on the desktop's clipboard, and taken back after a failure
// only when it is still ours: what the user copied since always stays.
#pragma once

#include "driver/Outcome.h"

#include <string_view>

namespace z38driver::os {

// Puts `weight` on the clipboard so that takeOurWeightOffClipboard can
// later tell it from a copy of the user's (POSIX: a record of the user's;
// Windows: a private clipboard format beside the text). A weight that could
// not be marked so is taken off at once and the delivery fails.
Outcome putWeightOnClipboard(std::string_view weight);

// After a failed reading: empties the clipboard when it still holds the
// weight this driver put there, in this process or an earlier one.
Outcome takeOurWeightOffClipboard();

}  // namespace z38driver::os
