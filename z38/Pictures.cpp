/*
 * Builds the pictures as 32-bit ARGB images in three ways: the scale from rows of palette keys,
 * the cross from pixel distances, the program icon with QPainter. buttonIcon pairs a picture with
 * the twin greyedTwin derives from it, so a new picture needs no disabled version of its own. The
 * functions that return a QIcon go through QPixmap and need a QGuiApplication to exist first.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPixmap>
#include <cstdlib>
#include <cstring>

namespace z38 {
namespace {

// The sixteen colours the pictures are drawn in.
constexpr QRgb black = 0xFF000000, darkGrey = 0xFF808080, lightGrey = 0xFFC0C0C0, white = 0xFFFFFFFF,
               yellow = 0xFFFFFF00, olive = 0xFF808000, red = 0xFFFF0000, maroon = 0xFF800000,
               lime = 0xFF00FF00, navy = 0xFF000080;

// Case matters: 'k' is black but 'K' dark grey, 'Y' yellow but 'y' olive. A key not listed comes
// out transparent, like '.'.
QRgb paletteColour(char key)
{
    switch (key) {
    case 'k': return black;
    case 'K': return darkGrey;
    case 'g': return lightGrey;
    case 'w': return white;
    case 'Y': return yellow;
    case 'y': return olive;
    case 'r': return red;
    case 'R': return maroon;
    case 'G': return lime;
    case 'n': return navy;
    default: return qRgba(0, 0, 0, 0);  // '.': transparent
    }
}

// A picture from rows of palette keys, one character per pixel.
template <size_t Rows>
QImage fromRows(const char *const (&rows)[Rows])
{
    // The first row sets the width and the other rows must be just as long; the assertion below
    // checks that in debug builds only.
    const int width = static_cast<int>(std::strlen(rows[0]));
    QImage image(width, static_cast<int>(Rows), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        Q_ASSERT(static_cast<int>(std::strlen(rows[y])) == width);
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, paletteColour(rows[y][x]));
    }
    return image;
}

// The alpha test comes first because a transparent pixel is stored as black and would count as
// dark. By qGray, red (87), lime (127) and dark grey (128) are dark; light grey (192) and yellow
// (215) are not.
bool isDark(QRgb colour)
{
    return qAlpha(colour) != 0 && qGray(colour) < 160;
}

}  // namespace

QImage scalePicture()
{
    static const char *const rows[] = {
        "................",
        "......kkkk......",
        ".....k....k.....",
        "....kkkkkkkk....",
        "....kYwYYYyk....",
        "...kYwYYYYYyk...",
        "...kYYYYYYYyk...",
        "..kyyyyyyyyyyk..",
        ".kkkkkkkkkkkkkk.",
        ".kwwwwwwwwwwwgk.",
        ".kKKKKKKKKKKKKk.",
        ".kkkkkkkkkkkkkk.",
        "......kgKk......",
        "..kkkkkkkkkkkk..",
        "..kgGGGgggggKk..",
        "..kkkkkkkkkkkk..",
    };
    return fromRows(rows);
}

QImage crossPicture()
{
    // Two strokes, red with a dark red rim, from corner to corner two
    // pixels in from each edge.
    const int size = 18;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (x < 2 || y < 2 || x >= size - 2 || y >= size - 2)
                continue;
            // Both distances are counted in pixels along the row, from the diagonals x = y and x +
            // y = 17. In row 2, x = 2 and 3 (distances 0 and 1) turn red, x = 4 (2) maroon, and x
            // = 5 (3) stays transparent.
            const int fromFalling = std::abs(x - y);
            const int fromRising = std::abs(x + y - (size - 1));
            const int distance = std::min(fromFalling, fromRising);
            if (distance <= 1)
                image.setPixel(x, y, red);
            else if (distance == 2)
                image.setPixel(x, y, maroon);
        }
    }
    return image;
}

QImage programIconImage()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Smoothed edges would blend in colours outside the sixteen.
    p.setRenderHint(QPainter::Antialiasing, false);

    // The weight: a ring handle on a yellow block with shaded sides.
    p.setPen(QPen(QColor(black), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(12, 1, 8, 6));
    p.setPen(QColor(black));
    p.setBrush(QColor(yellow));
    const QPoint weight[] = {{10, 6}, {21, 6}, {25, 14}, {6, 14}};
    p.drawPolygon(weight, 4);
    p.setPen(QColor(white));
    p.drawLine(10, 8, 8, 12);
    p.drawLine(11, 7, 14, 7);
    p.setPen(QColor(olive));
    p.drawLine(22, 8, 24, 13);
    p.drawLine(8, 13, 24, 13);

    // The platform.
    p.setPen(QColor(black));
    p.setBrush(QColor(lightGrey));
    // With a one-pixel pen drawRect covers one pixel more than its width and height: here x 2 to
    // 29 and y 15 to 18. The two lines below fill the inside, x 3 to 28 in rows 16 and 17.
    p.drawRect(2, 15, 27, 3);
    p.setPen(QColor(white));
    p.drawLine(3, 16, 28, 16);
    p.setPen(QColor(darkGrey));
    p.drawLine(3, 17, 28, 17);

    // The column and the base with its display and key.
    p.fillRect(13, 19, 6, 2, QColor(darkGrey));
    p.setPen(QColor(black));
    p.setBrush(QColor(lightGrey));
    p.drawRect(1, 21, 29, 9);
    p.setPen(QColor(white));
    p.drawLine(2, 22, 29, 22);
    p.setPen(QColor(black));
    p.setBrush(QColor(navy));
    p.drawRect(4, 24, 16, 4);
    // The digits start at x = 6, 11 and 16, three pixels wide, and fill rows 25 to 27, the full
    // inside height of the display's frame.
    for (int digit = 0; digit < 3; ++digit)
        p.fillRect(6 + digit * 5, 25, 3, 3, QColor(lime));
    p.setBrush(QColor(red));
    p.drawRect(23, 24, 4, 4);
    p.end();
    return image;
}

QIcon programIcon()
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(programIconImage()));
    return icon;
}

QImage greyedTwin(const QImage &picture)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage twin(source.size(), QImage::Format_ARGB32);
    twin.fill(Qt::transparent);
    // Highlights go down first, so the grey pass covers those that fall on another dark pixel.
    // White stays only where the pixel down and right of a dark one is not dark itself.
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            if (!isDark(source.pixel(x, y)))
                continue;
            // A highlight that would fall outside the right or bottom edge is dropped; the twin
            // keeps the picture's size.
            if (x + 1 < twin.width() && y + 1 < twin.height())
                twin.setPixel(x + 1, y + 1, white);
        }
    }
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            if (isDark(source.pixel(x, y)))
                twin.setPixel(x, y, darkGrey);
        }
    }
    return twin;
}

QIcon buttonIcon(const QImage &picture)
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(picture), QIcon::Normal);
    // Given a Disabled pixmap, Qt shows it instead of greying the normal one by its own style.
    icon.addPixmap(QPixmap::fromImage(greyedTwin(picture)), QIcon::Disabled);
    return icon;
}

}  // namespace z38
