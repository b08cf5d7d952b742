// Taking an earlier weight back off the Windows clipboard.
#pragma once

#include "driver/Outcome.h"

namespace z38driver {

// After a failed reading: empties the clipboard when it still holds the
// weight this driver put there (its text beside our private mark); anything
// copied since replaced both and is left alone.
Outcome withdrawOurWeightFromClipboard();

}  // namespace z38driver
