// A serial line's settings as plain values, the same on every system, from
// the contract's index tables (AbrePorta's baud, data bits and parity).
// Each system turns them into its own constants where it opens the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace z38driver {

enum class Parity { None, Odd, Even, Space };

struct SerialSettings {
    int32_t baud = 2400;   // 2400, 4800 or 9600
    int32_t dataBits = 7;  // 7 or 8
    Parity parity = Parity::None;

    bool operator==(const SerialSettings &) const = default;
};

// The settings for a baud index (0 = 2400, 1 = 4800, 2 = 9600), a data-bits
// index (0 = 7, 1 = 8) and a parity index (0 none, 1 odd, 2 even, 3 space);
// nothing when an index lies outside its table.
std::optional<SerialSettings> settingsFromIndices(int32_t baudIndex, int32_t dataBitsIndex, int32_t parityIndex);

// How long one character takes on a line with these settings: a start bit,
// the data bits, the parity bit if any and one stop bit.
std::chrono::nanoseconds characterTime(const SerialSettings &settings);

}  // namespace z38driver
