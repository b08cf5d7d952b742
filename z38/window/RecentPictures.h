// The pictures of a label's last few texts, for a label whose text changes
// often among a few values (a weight on a scale that settles).
#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

#include <cstddef>
#include <list>
#include <utility>

class QStyle;

namespace z38 {

// Everything a picture of a text depends on besides the text: a change of
// any of it makes every kept picture wrong.
struct TextLook {
    QFont font;
    QSize size;
    qreal pixelRatio = 1.0;
    QRgb textColour = 0;
    QRgb background = 0;
    int flags = 0;  // alignment and text direction
    const QStyle *style = nullptr;

    friend bool operator==(const TextLook &a, const TextLook &b)
    {
        return a.font == b.font && a.size == b.size && a.pixelRatio == b.pixelRatio && a.textColour == b.textColour &&
               a.background == b.background && a.flags == b.flags && a.style == b.style;
    }
};

// The pictures of the last `capacity` texts, all in one look: a picture is
// found only for the same text in the same look, and a new look forgets
// every picture kept for the old one. The least recently used goes first.
template <typename Picture>
class RecentPictures {
public:
    explicit RecentPictures(std::size_t capacity) : capacity_(capacity) {}

    // The picture of `text` in `look`, or null; a found one becomes the most
    // recently used. A look other than the kept pictures' forgets them.
    const Picture *find(const QString &text, const TextLook &look)
    {
        adopt(look);
        for (auto it = pictures_.begin(); it != pictures_.end(); ++it) {
            if (it->first == text) {
                pictures_.splice(pictures_.begin(), pictures_, it);
                return &pictures_.front().second;
            }
        }
        return nullptr;
    }

    // Keeps `picture` as the one of `text` in `look`, in place of any
    // earlier one of that text; the least recently used goes when full.
    const Picture &keep(const QString &text, const TextLook &look, Picture picture)
    {
        adopt(look);
        for (auto it = pictures_.begin(); it != pictures_.end(); ++it) {
            if (it->first == text) {
                pictures_.erase(it);
                break;
            }
        }
        pictures_.emplace_front(text, std::move(picture));
        while (pictures_.size() > capacity_)
            pictures_.pop_back();
        return pictures_.front().second;
    }

    std::size_t size() const { return pictures_.size(); }

private:
    void adopt(const TextLook &look)
    {
        if (look == look_)
            return;
        pictures_.clear();
        look_ = look;
    }

    std::size_t capacity_;
    TextLook look_;
    std::list<std::pair<QString, Picture>> pictures_;
};

}  // namespace z38
