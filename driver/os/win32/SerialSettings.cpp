#include "SerialSettings.h"

#include <array>

namespace z38driver {
namespace {

constexpr std::array<DWORD, 3> speeds = {CBR_2400, CBR_4800, CBR_9600};
constexpr std::array<BYTE, 2> characterSizes = {7, 8};
constexpr std::array<BYTE, 4> parities = {NOPARITY, ODDPARITY, EVENPARITY, SPACEPARITY};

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
    if (const auto entry = mapped.find(port); entry != mapped.end())
        return entry->second;
    return "\\\\.\\COM" + std::to_string(port);
}

void applySettings(DCB &dcb, const SerialSettings &settings)
{
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = settings.speed;
    dcb.ByteSize = settings.characterSize;
    dcb.Parity = settings.parity;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != NOPARITY;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = settings.parity != NOPARITY;
    dcb.ErrorChar = '\0';
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
}

std::chrono::nanoseconds characterTime(const SerialSettings &settings)
{
    const long long bits = 1 + settings.characterSize + (settings.parity != NOPARITY ? 1 : 0) + 1;
    return std::chrono::nanoseconds(bits * 1'000'000'000LL / static_cast<long long>(settings.speed));
}

}  // namespace z38driver
