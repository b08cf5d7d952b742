/*
 * Two independent, stateless helpers: one bounds and decodes a byte buffer, the other centres a
 * rectangle.
 */
#include "platform/gui/WindowRules.h"

#include <algorithm>
#include <cstring>

namespace platform {

QString textInBuffer(const char *buffer, std::size_t size)
{
    // A full buffer needs no NUL: the length is then size.
    const auto length = static_cast<qsizetype>(::strnlen(buffer, size));
    return QString::fromLocal8Bit(buffer, length);
}

QPoint centredOrigin(const QRect &desktop, const QSize &window)
{
    const int x = desktop.x() + (desktop.width() - window.width()) / 2;
    const int y = desktop.y() + (desktop.height() - window.height()) / 2;
    // An 800-wide desktop at 0 and a 1000-wide window give x = -100, raised to 0.
    return {std::max(0, x), std::max(0, y)};
}

}  // namespace platform
