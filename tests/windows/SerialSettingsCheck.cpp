// Each line of the contract's tables as the device control block the
// driver hands SetCommState: speed, size and parity as asked, one stop bit,
// no flow control, DTR and RTS raised, a parity error read as NUL only where
// there is a parity bit; and what was in the block before does not leak
// through.
//
//   serial-settings-check
//
// Prints "ok - ..." or "not ok - ..." per check, then "N problems".
#include "driver/SerialSettings.h"
#include "driver/os/win32/SerialSettings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

namespace {

using z38driver::Parity;
using z38driver::SerialSettings;

int problems = 0;

void check(bool good, const std::string &what)
{
    std::printf("%s - %s\n", good ? "ok" : "not ok", what.c_str());
    problems += good ? 0 : 1;
}

struct DcbCase {
    SerialSettings settings;
    DWORD baudRate;
    BYTE byteSize, parity;
};

constexpr DcbCase cases[] = {
    {{2400, 7, Parity::None}, CBR_2400, 7, NOPARITY},
    {{4800, 8, Parity::Odd}, CBR_4800, 8, ODDPARITY},
    {{9600, 7, Parity::Even}, CBR_9600, 7, EVENPARITY},
    {{9600, 8, Parity::Space}, CBR_9600, 8, SPACEPARITY},
};

// A block as another program may have left the port: flow control on,
// two stop bits, errors aborting reads.
DCB foreignBlock()
{
    DCB dcb;
    std::memset(&dcb, 0xff, sizeof dcb);
    dcb.StopBits = TWOSTOPBITS;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.ErrorChar = '?';
    return dcb;
}

void checkCase(const DcbCase &c)
{
    DCB dcb = foreignBlock();
    z38driver::applySettings(dcb, c.settings);
    const bool checked = c.parity != NOPARITY;
    const std::string name = std::to_string(c.baudRate) + "/" + std::to_string(c.byteSize) + "/" +
                             std::to_string(c.parity) + ": ";
    check(dcb.DCBlength == sizeof dcb, name + "block length");
    check(dcb.BaudRate == c.baudRate && dcb.ByteSize == c.byteSize && dcb.Parity == c.parity,
          name + "speed, size and parity");
    check(dcb.StopBits == ONESTOPBIT && dcb.fBinary, name + "binary, one stop bit");
    check(!dcb.fOutxCtsFlow && !dcb.fOutxDsrFlow && !dcb.fOutX && !dcb.fInX && !dcb.fDsrSensitivity &&
              dcb.fTXContinueOnXoff,
          name + "no flow control");
    check(dcb.fDtrControl == DTR_CONTROL_ENABLE && dcb.fRtsControl == RTS_CONTROL_ENABLE, name + "DTR and RTS raised");
    check(bool(dcb.fParity) == checked && bool(dcb.fErrorChar) == checked && dcb.ErrorChar == '\0',
          name + "a parity error reads as NUL where there is parity");
    check(!dcb.fNull && !dcb.fAbortOnError, name + "NUL kept, no abort on error");
}

}  // namespace

int main()
{
    for (const DcbCase &c : cases)
        checkCase(c);
    std::printf("%d problems\n", problems);
    return problems == 0 ? 0 : 1;
}
