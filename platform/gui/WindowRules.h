// Small rules of the main window, kept apart from the widgets.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstddef>

namespace z38 {

// The weight text a reading left in its buffer: the bytes before the first
// NUL, never beyond `size`, as 8-bit local text.
QString weightLabelText(const char *buffer, std::size_t size);

// Where a window of `window` size goes to be centred on `desktop`; a
// coordinate that would be negative becomes 0.
QPoint centredOrigin(const QRect &desktop, const QSize &window);

}  // namespace z38
