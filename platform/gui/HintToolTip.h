// A widget's hint as a tooltip that shows even while the widget is disabled
// (Qt shows no tooltips for disabled widgets by itself).
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace platform {

// Watches `target`: once the mouse has rested on it for `delayMs`, its
// toolTip() shows for `durationMs`; leaving the widget hides it, and an
// empty toolTip() shows nothing. Qt's own tooltip for the widget is
// suppressed, so only this one appears.
class HintToolTip : public QObject {
    Q_OBJECT

public:
    explicit HintToolTip(QWidget *target, int delayMs = 500, int durationMs = 2500);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show();

    QPointer<QWidget> target_;
    int durationMs_;
    QTimer rest_;
};

}  // namespace platform
