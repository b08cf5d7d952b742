// Serial line settings as the values of a Win32 device control block (DCB).
#pragma once

#include "driver/SerialSettings.h"

#include <windows.h>

namespace z38driver {

// Sets `dcb` to the settings: binary, 1 stop bit, no flow control of any
// kind, DTR and RTS raised (many scales take their power or their cue from
// them), a character with a parity error replaced by NUL, which no reply
// frame accepts, so a damaged reply is refused instead of taken as a weight.
void applySettings(DCB &dcb, const SerialSettings &settings);

}  // namespace z38driver
