/*
 * Translates the driver's line settings into DCB fields, overwriting only the fields named here,
 * so the caller's DCB keeps its other values.
 */
#include "driver/os/win32/SerialSettings.h"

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

void applySettings(DCB &dcb, const SerialSettings &settings)
{
    const bool checked = settings.parity != Parity::None;
    dcb.DCBlength = sizeof dcb;
    // The CBR_ values are the speeds themselves.
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = parityOf(settings.parity);
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = checked;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    // Replacement takes effect only while fParity is on, so both follow the same condition.
    dcb.fErrorChar = checked;
    dcb.ErrorChar = '\0';
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // If TRUE, a line error would make further reads and writes fail until ClearCommError is
    // called.
    dcb.fAbortOnError = FALSE;
}

}  // namespace z38driver
