/*
 * Tells a changed text at once unless the last one was told too recently.
 */
#include "z38/window/LabelPacing.h"

namespace z38 {

std::optional<QString> LabelPacing::next(const QString &text, Clock::time_point now)
{
    if (text == shown_) {
        held_.reset();
        return std::nullopt;
    }
    held_ = text;
    // With 40 ms apart and a text told at 0, one at 39 is held, one at 40 told.
    if (lastTold_ && now - *lastTold_ < apart_)
        return std::nullopt;
    shown_ = std::move(*held_);
    held_.reset();
    lastTold_ = now;
    return shown_;
}

}  // namespace z38
