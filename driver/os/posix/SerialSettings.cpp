#include "driver/os/posix/SerialSettings.h"

namespace z38driver {
namespace {

constexpr tcflag_t parityMask = PARENB | PARODD | CMSPAR;

speed_t speedOf(int32_t baud) { return baud == 9600 ? B9600 : baud == 4800 ? B4800 : B2400; }

tcflag_t characterSizeOf(int32_t dataBits) { return dataBits == 8 ? CS8 : CS7; }

tcflag_t parityBitsOf(Parity parity)
{
    switch (parity) {
    case Parity::Odd: return PARENB | PARODD;
    case Parity::Even: return PARENB;
    // "Stick" parity (CMSPAR) with the parity bit always clear, which is
    // CMSPAR without PARODD.
    case Parity::Space: return PARENB | CMSPAR;
    case Parity::None: break;
    }
    return 0;
}

}  // namespace

void applySettings(termios &t, const SerialSettings &settings)
{
    const tcflag_t parity = parityBitsOf(settings.parity);
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
    // A character with a parity error reads as NUL, which no reply frame
    // accepts: a damaged reply is refused instead of taken as a weight.
    if (parity & PARENB)
        t.c_iflag |= INPCK;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | parityMask | CSTOPB | CRTSCTS);
    t.c_cflag |= characterSizeOf(settings.dataBits) | parity | CREAD | CLOCAL;
    // With the descriptor non-blocking, VMIN 1 makes an empty line read as
    // EAGAIN, so a read of 0 bytes means the device hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speedOf(settings.baud));
    cfsetospeed(&t, speedOf(settings.baud));
}

bool hasSettings(const termios &t, const SerialSettings &settings)
{
    const speed_t speed = speedOf(settings.baud);
    return (t.c_cflag & CSIZE) == characterSizeOf(settings.dataBits) &&
           (t.c_cflag & parityMask) == parityBitsOf(settings.parity) && (t.c_cflag & CSTOPB) == 0 &&
           cfgetospeed(&t) == speed && cfgetispeed(&t) == speed;
}

}  // namespace z38driver
