// The contract's index tables for a serial line (AbrePorta's baud, data
// bits and parity) as plain values, the same on every system; each system's
// SerialSettings turns them into its own constants.
#pragma once

#include <cstdint>
#include <optional>

namespace z38driver {

enum class Parity { None, Odd, Even, Space };

struct LineChoice {
    int32_t baud = 2400;   // 2400, 4800 or 9600
    int32_t dataBits = 7;  // 7 or 8
    Parity parity = Parity::None;

    bool operator==(const LineChoice &) const = default;
};

// The line for a baud index (0 = 2400, 1 = 4800, 2 = 9600), a data-bits
// index (0 = 7, 1 = 8) and a parity index (0 none, 1 odd, 2 even, 3 space);
// nothing when an index lies outside its table.
std::optional<LineChoice> lineFromIndices(int32_t baudIndex, int32_t dataBitsIndex, int32_t parityIndex);

}  // namespace z38driver
