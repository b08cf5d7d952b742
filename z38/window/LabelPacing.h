// How often a run of continuous readings changes the weight label. A scale
// whose weight changes with every reading (about a hundred a second at
// 9600 baud) would repaint the label as often, which no eye can follow and
// no screen shows; every weight is delivered all the same.
#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace z38 {

// Each new text of a run, but no two closer than `apart`: a text that comes
// sooner is held, and told with the first reading at least `apart` after the
// last text told, unless a later one replaced it or the label shows it again.
class LabelPacing {
public:
    using Clock = std::chrono::steady_clock;

    LabelPacing(QString shown, std::chrono::milliseconds apart) : shown_(std::move(shown)), apart_(apart) {}

    // After each reading, its text: what the label is to show now, if
    // anything.
    std::optional<QString> next(const QString &text, Clock::time_point now);

private:
    QString shown_;                 // what the label shows, or will once told
    std::optional<QString> held_;   // a newer text not told yet
    std::optional<Clock::time_point> lastTold_;
    std::chrono::milliseconds apart_;
};

}  // namespace z38
