#include "platform/gui/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QRect>
#include <QWidget>

namespace platform {

bool restoresWindow(TrayKind kind, QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        return true;
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        return kind == TrayKind::StatusNotifier;
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::Unknown:
        break;
    }
    return false;
}

SystemNotificationArea::SystemNotificationArea(QObject *parent)
    : NotificationArea(parent), icon_(new QSystemTrayIcon(this))
{
    connect(icon_, &QSystemTrayIcon::activated, this, &SystemNotificationArea::onActivated);
}

bool SystemNotificationArea::available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemNotificationArea::add(const QIcon &icon, const QString &tip, QMenu *menu)
{
    icon_->setIcon(icon);
    icon_->setToolTip(tip);
    icon_->setContextMenu(menu);
    icon_->show();
    if (!watchingMouse_) {
        qApp->installEventFilter(this);
        watchingMouse_ = true;
    }
}

void SystemNotificationArea::remove()
{
    icon_->hide();
    if (watchingMouse_) {
        qApp->removeEventFilter(this);
        watchingMouse_ = false;
    }
}

// Qt decides once which kind of area to use: a StatusNotifierItem when the
// session bus has a host, else the X11 area. Only in the X11 area does it
// draw the icon in a window of its own, whose place it then reports as the
// icon's geometry; for an item drawn by a D-Bus host it knows no geometry.
TrayKind SystemNotificationArea::kind() const
{
    return icon_->geometry().isEmpty() ? TrayKind::StatusNotifier : TrayKind::Embedded;
}

void SystemNotificationArea::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (restoresWindow(kind(), reason))
        requestRestore();
}

// The icon's own window in the X11 area: the top-level widget that covers
// exactly the icon's geometry.
bool SystemNotificationArea::isEmbeddedIcon(const QObject *object) const
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    if (widget == nullptr || !widget->isWindow())
        return false;
    const QRect icon = icon_->geometry();
    return !icon.isEmpty() && QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) == icon;
}

// Qt reports only the left button's double-click on the icon in the X11
// area: the second press of a middle-button double-click reaches the icon's
// window as a double-click event that Qt drops, so no second middle click is
// ever reported. It is taken here, on its way to that window.
bool SystemNotificationArea::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton && isEmbeddedIcon(watched))
        requestRestore();
    return NotificationArea::eventFilter(watched, event);
}

// After the current event: restoring removes the icon, which must not happen
// inside the very notification (a D-Bus call, a mouse event) it is sending.
void SystemNotificationArea::requestRestore()
{
    QMetaObject::invokeMethod(this, &SystemNotificationArea::doubleClicked, Qt::QueuedConnection);
}

TrayIcon::TrayIcon(StartupShow &startup, NotificationArea &area, QObject *parent)
    : QObject(parent), startup_(startup), area_(area)
{
    connect(&area_, &NotificationArea::doubleClicked, this, [this] {
        if (inNotificationArea())
            emit dblClick();
    });
}

void TrayIcon::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active_) {
        if (area_.available()) {
            startup_ = StartupShow::Hidden;
            area_.add(icon_, hint_.left(trayTipLength), popUpMenu_);
            shown_ = true;
        } else if (startup_ == StartupShow::Normal) {
            startup_ = StartupShow::Minimized;
        }
    } else if (shown_) {
        area_.remove();
        shown_ = false;
    }
}

}  // namespace platform
