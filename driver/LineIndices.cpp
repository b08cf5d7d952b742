/*
 * Looks up three indices in constant tables, one each for speed, data bits and parity, and builds
 * a line only when all three are found.
 */
#include "driver/LineIndices.h"

#include <array>
#include <cstddef>

namespace z38driver {
namespace {

// An entry's position is the index callers pass, so reordering a table changes what existing
// callers get.
constexpr std::array<int32_t, 3> bauds = {2400, 4800, 9600};
constexpr std::array<int32_t, 2> dataBits = {7, 8};
constexpr std::array<Parity, 4> parities = {Parity::None, Parity::Odd, Parity::Even, Parity::Space};

template <typename Table>
std::optional<typename Table::value_type> pick(const Table &table, int32_t index)
{
    // With three speeds, index 2 passes while 3 and -1 give nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}

}  // namespace

std::optional<LineChoice> lineFromIndices(int32_t baudIndex, int32_t dataBitsIndex, int32_t parityIndex)
{
    const auto baud = pick(bauds, baudIndex);
    const auto bits = pick(dataBits, dataBitsIndex);
    const auto parity = pick(parities, parityIndex);
    if (!baud || !bits || !parity)
        return std::nullopt;
    return LineChoice{*baud, *bits, *parity};
}

}  // namespace z38driver
