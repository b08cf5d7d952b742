/*
 * Shows a program's icon in the system tray and reports double-clicks on it. TrayIcon decides when
 * the icon appears and adjusts the startup state to match; it reaches the tray through
 * NotificationArea, which SystemNotificationArea implements on QSystemTrayIcon. Clicks travel from
 * Qt through onActivated and doubleClicked to dblClick.
 */
#include "TrayIcon.h"

#include <QApplication>
#include <QMenu>

namespace platform {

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
}

void SystemNotificationArea::remove()
{
    icon_->hide();
}

void SystemNotificationArea::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        emit doubleClicked();
        break;
    case QSystemTrayIcon::MiddleClick:
        // Qt reports only the left button's double-click; the middle one
        // arrives as single clicks, paired here.
        if (lastMiddleClick_.isValid() && lastMiddleClick_.elapsed() <= QApplication::doubleClickInterval()) {
            // Without this, a third quick click would pair with the second and report another
            // double-click; now it starts a new pair.
            lastMiddleClick_.invalidate();
            emit doubleClicked();
        } else {
            lastMiddleClick_.start();
        }
        break;
    default:
        break;  // a single click does nothing; the right button opens the menu by itself
    }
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
    // Repeated calls stop here, so a tray that was unavailable on activation is tried again only
    // after setActive(false).
    if (active == active_)
        return;
    active_ = active;
    if (active_) {
        if (area_.available()) {
            startup_ = StartupShow::Hidden;
            area_.add(icon_, hint_.left(trayTipLength), popUpMenu_);
            shown_ = true;
        } else if (startup_ == StartupShow::Normal) {
            // Only Normal is changed when there is no tray. shown_ is not set on this path, so it
            // gives a later deactivation no icon to remove.
            startup_ = StartupShow::Minimized;
        }
    } else if (shown_) {
        area_.remove();
        shown_ = false;
    }
}

}  // namespace platform
