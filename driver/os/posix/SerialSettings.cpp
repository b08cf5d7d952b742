#include "driver/SerialSettings.h"

#include "driver/LineIndices.h"

namespace z38driver {
namespace {

constexpr tcflag_t parityMask = PARENB | PARODD | CMSPAR;

speed_t speedOf(int32_t baud) { return baud == 9600 ? B9600 : baud == 4800 ? B4800 : B2400; }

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

std::optional<SerialSettings> settingsFromIndices(int32_t baudIndex, int32_t dataBitsIndex, int32_t parityIndex)
{
    const auto line = lineFromIndices(baudIndex, dataBitsIndex, parityIndex);
    if (!line)
        return std::nullopt;
    const tcflag_t dataBits = line->dataBits == 8 ? CS8 : CS7;
    return SerialSettings{speedOf(line->baud), dataBits, parityBitsOf(line->parity)};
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
