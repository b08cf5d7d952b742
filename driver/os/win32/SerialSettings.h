// The serial settings named by the contract's index tables, as the values
// of a Win32 device control block (DCB).
#pragma once

#include "driver/PortDevicePath.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <windows.h>

namespace z38driver {

struct SerialSettings {
    DWORD speed = CBR_2400;
    BYTE characterSize = 7;     // 7 or 8
    BYTE parity = NOPARITY;     // NOPARITY, ODDPARITY, EVENPARITY or SPACEPARITY

    bool operator==(const SerialSettings &) const = default;
};

// The settings for a baud index (0 = 2400, 1 = 4800, 2 = 9600), a data-bits
// index (0 = 7, 1 = 8) and a parity index (0 none, 1 odd, 2 even, 3 space);
// nothing when an index lies outside its table.
std::optional<SerialSettings> settingsFromIndices(int32_t baudIndex, int32_t dataBitsIndex, int32_t parityIndex);

// Sets `dcb` to the settings: binary, 1 stop bit, no flow control of any
// kind, DTR and RTS raised (many scales take their power or their cue from
// them), a character with a parity error replaced by NUL, which no reply
// frame accepts, so a damaged reply is refused instead of taken as a weight.
void applySettings(DCB &dcb, const SerialSettings &settings);

// How long one character takes: a start bit, the data bits, the parity bit
// if any and one stop bit.
std::chrono::nanoseconds characterTime(const SerialSettings &settings);

}  // namespace z38driver
