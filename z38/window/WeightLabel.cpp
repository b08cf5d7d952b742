#include "z38/window/WeightLabel.h"

#include <QPainter>
#include <QPaintEvent>
#include <QStyle>

namespace z38 {
namespace {

// A settling weight passes through a handful of values; the pictures are
// a few tens of kilobytes each.
constexpr std::size_t picturesToKeep = 16;

}  // namespace

WeightLabel::WeightLabel(QWidget *parent) : QLabel(parent), pictures_(picturesToKeep) {}

bool WeightLabel::picturesApply() const
{
    const QBrush &background = palette().brush(backgroundRole());
    return textFormat() == Qt::PlainText && frameWidth() == 0 && contentsRect() == rect() && margin() == 0 &&
           indent() < 0 && !wordWrap() && buddy() == nullptr && autoFillBackground() &&
           background.style() == Qt::SolidPattern &&
           background.color().alpha() == 255 && palette().brush(foregroundRole()).style() == Qt::SolidPattern &&
           pixmap().isNull() && movie() == nullptr && !text().isEmpty();
}

// The flags QLabel draws a plain text with: the alignment turned for the
// text's own direction, and that direction forced.
TextLook WeightLabel::look() const
{
    const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags = int(QStyle::visualAlignment(direction, alignment())) |
                      (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    // The widget's palette is in the colour group of its state (disabled,
    // inactive window), as QLabel paints with it.
    return {font(),
            size(),
            devicePixelRatioF(),
            palette().color(foregroundRole()).rgba(),
            palette().color(backgroundRole()).rgba(),
            flags,
            style()};
}

// The label's pixels: its background, then its text drawn as QLabel draws
// it.
QPixmap WeightLabel::picture(const TextLook &look) const
{
    QPixmap pixels(size() * look.pixelRatio);
    pixels.setDevicePixelRatio(look.pixelRatio);
    pixels.fill(QColor::fromRgba(look.background));
    // Set up as a painter on the widget itself starts.
    QPainter painter(&pixels);
    painter.setFont(font());
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    painter.setBackground(palette().brush(backgroundRole()));
    painter.setLayoutDirection(layoutDirection());
    style()->drawItemText(&painter, contentsRect(), look.flags, palette(), isEnabled(), text(), foregroundRole());
    return pixels;
}

void WeightLabel::paintEvent(QPaintEvent *event)
{
    if (!picturesApply()) {
        QLabel::paintEvent(event);
        return;
    }
    const TextLook now = look();
    const QPixmap *kept = pictures_.find(text(), now);
    if (kept == nullptr)
        kept = &pictures_.keep(text(), now, picture(now));
    QPainter painter(this);
    painter.drawPixmap(0, 0, *kept);
}

}  // namespace z38
