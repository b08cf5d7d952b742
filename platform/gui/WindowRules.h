// Small rules of the windows, kept apart from the widgets.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstddef>

namespace platform {

// The text a driver left in a caller's buffer, as a label shows it: the
// bytes before the first NUL, never beyond `size`, as 8-bit local text.
QString textInBuffer(const char *buffer, std::size_t size);

// Where a window of `window` size goes to be centred on `desktop`; a
// coordinate that would be negative becomes 0.
QPoint centredOrigin(const QRect &desktop, const QSize &window);

}  // namespace platform
