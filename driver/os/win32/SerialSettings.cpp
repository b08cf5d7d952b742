#include "driver/os/win32/SerialSettings.h"

#include "driver/LineIndices.h"

namespace z38driver {
namespace {

BYTE parityOf(Parity parity)
{
    switch (parity) {
    case Parity::Odd: return ODDPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::Space: return SPACEPARITY;
    case Parity::None: break;
    }
    return NOPARITY;
}

}  // namespace

std::optional<SerialSettings> settingsFromIndices(int32_t baudIndex, int32_t dataBitsIndex, int32_t parityIndex)
{
    const auto line = lineFromIndices(baudIndex, dataBitsIndex, parityIndex);
    if (!line)
        return std::nullopt;
    // The CBR_ values are the speeds themselves.
    return SerialSettings{static_cast<DWORD>(line->baud), static_cast<BYTE>(line->dataBits), parityOf(line->parity)};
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
