// A label for a text repainted many times a second among a few values (a
// weight): a text it has shown lately is painted by copying its picture.
#pragma once

#include "z38/window/RecentPictures.h"

#include <QLabel>
#include <QPixmap>

namespace z38 {

// Paints exactly as a QLabel does. Laying a text out (shaping it with the
// font's rules) and drawing its glyphs is most of a label's repaint; a
// weight comes back again and again, so the label keeps the pictures of its
// last texts, each with the background it fills itself with, and paints a
// text it has painted before by copying the picture. Kept pictures go when
// the font, size, colours, alignment, style or screen's pixel ratio change.
// A label set up in a way the pictures do not cover (not plain text, a
// frame, contents margins, a margin, an indent, word wrap, a buddy, no
// background of its own of one colour, a picture or a movie) paints as a
// QLabel always.
class WeightLabel : public QLabel {
    Q_OBJECT

public:
    explicit WeightLabel(QWidget *parent = nullptr);

    // How many pictures are kept now.
    std::size_t picturesKept() const { return pictures_.size(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool picturesApply() const;
    TextLook look() const;
    QPixmap picture(const TextLook &look) const;

    RecentPictures<QPixmap> pictures_;
};

}  // namespace z38
