#include "platform/gui/HintToolTip.h"

#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <QWidget>

namespace platform {

HintToolTip::HintToolTip(QWidget *target, int delayMs, int durationMs)
    : QObject(target), target_(target), durationMs_(durationMs)
{
    rest_.setSingleShot(true);
    rest_.setInterval(delayMs);
    connect(&rest_, &QTimer::timeout, this, &HintToolTip::show);
    // Event filters see the events of a disabled widget before it drops them.
    target->setMouseTracking(true);
    target->installEventFilter(this);
}

bool HintToolTip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != target_)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
        if (!QToolTip::isVisible())
            rest_.start();  // the rest starts over while the mouse moves
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        rest_.stop();
        QToolTip::hideText();
        break;
    case QEvent::ToolTip:
        return true;  // ours instead
    default:
        break;
    }
    return false;
}

void HintToolTip::show()
{
    if (target_ == nullptr || !target_->isVisible())
        return;
    const QString hint = target_->toolTip();
    if (hint.isEmpty())
        return;
    QToolTip::showText(QCursor::pos(), hint, target_, target_->rect(), durationMs_);
}

}  // namespace platform
