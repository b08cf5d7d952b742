#include "SerialSettings.h"

#include <array>

namespace z38driver {
namespace {

constexpr std::array<speed_t, 3> speeds = {B2400, B4800, B9600};
constexpr std::array<tcflag_t, 2> characterSizes = {CS7, CS8};
// Space parity: "stick" parity (CMSPAR) with the parity bit always clear,
// which is CMSPAR without PARODD.
constexpr std::array<tcflag_t, 4> parities = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR};

constexpr tcflag_t parityMask = PARENB | PARODD | CMSPAR;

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
    const auto speed = pick(speeds, baudIndex);
    const auto size = pick(characterSizes, dataBitsIndex);
    const auto parity = pick(parities, parityIndex);
    if (!speed || !size || !parity)
        return std::nullopt;
    return SerialSettings{*speed, *size, *parity};
}

std::string deviceVariableName(int32_t port) { return "Z38_COM" + std::to_string(port); }

std::optional<std::string> devicePathForPort(int32_t port, const char *override,
                                             const std::map<int32_t, std::string> &mapped)
{
    if (port < 1)
        return std::nullopt;
    if (override != nullptr && override[0] != '\0')
        return std::string(override);
    if (const auto line = mapped.find(port); line != mapped.end())
        return line->second;
    return "/dev/ttyS" + std::to_string(static_cast<int64_t>(port) - 1);
}

void applySettings(termios &t, const SerialSettings &settings)
{
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
    // A character with a parity error reads as NUL, which no reply frame
    // accepts: a damaged reply is refused instead of taken as a weight.
    if (settings.parity & PARENB)
        t.c_iflag |= INPCK;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | parityMask | CSTOPB | CRTSCTS);
    t.c_cflag |= settings.characterSize | settings.parity | CREAD | CLOCAL;
    // With the descriptor non-blocking, VMIN 1 makes an empty line read as
    // EAGAIN, so a read of 0 bytes means the device hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, settings.speed);
    cfsetospeed(&t, settings.speed);
}

std::chrono::nanoseconds characterTime(const SerialSettings &settings)
{
    const long baud = settings.speed == B9600 ? 9600 : settings.speed == B4800 ? 4800 : 2400;
    const long bits = 1 + (settings.characterSize == CS8 ? 8 : 7) + ((settings.parity & PARENB) ? 1 : 0) + 1;
    return std::chrono::nanoseconds(bits * 1'000'000'000LL / baud);
}

bool hasSettings(const termios &t, const SerialSettings &settings)
{
    return (t.c_cflag & CSIZE) == settings.characterSize && (t.c_cflag & parityMask) == settings.parity &&
           (t.c_cflag & CSTOPB) == 0 && cfgetospeed(&t) == settings.speed && cfgetispeed(&t) == settings.speed;
}

}  // namespace z38driver
