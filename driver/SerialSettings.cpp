/*
 * Turns the contract's table indices into plain line settings and works out how long one character
 * occupies the line. One index outside its table makes the whole result empty, so a partly valid
 * request never falls back on defaults.
 */
#include "driver/SerialSettings.h"

#include <array>
#include <cstddef>

namespace z38driver {
namespace {

constexpr std::array<int32_t, 3> bauds = {2400, 4800, 9600};
constexpr std::array<int32_t, 2> dataBits = {7, 8};
constexpr std::array<Parity, 4> parities = {Parity::None, Parity::Odd, Parity::Even, Parity::Space};

template <typename Table>
std::optional<typename Table::value_type> pick(const Table &table, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}

}  // namespace

std::optional<SerialSettings> settingsFromIndices(int32_t baudIndex, int32_t dataBitsIndex, int32_t parityIndex)
{
    const auto baud = pick(bauds, baudIndex);
    const auto bits = pick(dataBits, dataBitsIndex);
    const auto parity = pick(parities, parityIndex);
    if (!baud || !bits || !parity)
        return std::nullopt;
    return SerialSettings{*baud, *bits, *parity};
}

std::chrono::nanoseconds characterTime(const SerialSettings &settings)
{
    if (settings.baud <= 0)
        return std::chrono::nanoseconds(0);  // no speed: nothing to wait for
    // At 2400 baud with 7 data bits and no parity this is 1 + 7 + 0 + 1 = 9 bits, or 3,750,000 ns;
    // multiplying before dividing keeps the fraction of a millisecond.
    const int64_t bits = 1 + settings.dataBits + (settings.parity != Parity::None ? 1 : 0) + 1;
    return std::chrono::nanoseconds(bits * 1'000'000'000LL / settings.baud);
}

}  // namespace z38driver
