// The notification-area icon a program hides its window to, and the
// program's start-up show request that activating the icon changes.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <QMenu>

namespace platform {

// How the program shows its main window when its event loop begins. Set to
// Normal at start; activating a tray icon changes it (see TrayIcon), and it
// is consulted once, just before the loop runs.
enum class StartupShow {
    Normal,     // show the window
    Minimized,  // show it minimized to the taskbar (no notification area)
    Hidden,     // show nothing: the tray icon is the way back
};

// The desktop's notification area, as a tray icon needs it. A seam so that
// windows can be tested without a desktop.
class NotificationArea : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the desktop has a notification area to put an icon in.
    virtual bool available() const = 0;
    // Puts the icon in the area (or updates it), with its tooltip and the
    // menu the right button opens.
    virtual void add(const QIcon &icon, const QString &tip, QMenu *menu) = 0;
    virtual void remove() = 0;

signals:
    // The operator double-clicked the icon, or gave the click that stands
    // for a double-click where the area reports none.
    void doubleClicked();
};

// The two kinds of notification area Qt puts an icon in on Linux.
enum class TrayKind {
    // The X11 notification area (XEmbed): Qt draws the icon in a window of
    // its own, embedded in the area, and sees every press on it.
    Embedded,
    // A StatusNotifierItem host on D-Bus (KDE Plasma, GNOME's AppIndicator
    // extension, Xfce, Cinnamon): the host draws the icon and passes on only
    // single clicks, never a double-click.
    StatusNotifier,
};

// Whether an activation that Qt reports for the icon asks for the window
// back. In the X11 area, a double-click; a single click does nothing. On a
// StatusNotifierItem, which cannot report double-clicks, the left click
// (Activate) and the middle click (SecondaryActivate) stand for them. The
// right button only opens the menu.
bool restoresWindow(TrayKind kind, QSystemTrayIcon::ActivationReason reason);

// The real notification area, through QSystemTrayIcon, of either kind (Qt
// takes a StatusNotifierItem host when the session bus has one, else the X11
// area). The right button opens the menu; double-clicks of the left and the
// middle button restore in the X11 area, single clicks on a D-Bus host.
class SystemNotificationArea final : public NotificationArea {
    Q_OBJECT

public:
    explicit SystemNotificationArea(QObject *parent = nullptr);

    bool available() const override;
    void add(const QIcon &icon, const QString &tip, QMenu *menu) override;
    void remove() override;

    // The kind of area the shown icon is in.
    TrayKind kind() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    bool isEmbeddedIcon(const QObject *object) const;
    void requestRestore();

    QSystemTrayIcon *icon_;
    bool watchingMouse_ = false;
};

// The most characters a notification-area tooltip holds.
inline constexpr int trayTipLength = 63;

// A program's notification-area icon. Activating it clears the start-up show
// request (the program then starts with no visible window) and puts the
// icon, with its hint as tooltip and its pop-up menu, in the notification
// area. The program's taskbar entry is its window's own, so it goes and
// comes back with the window.
//
// On a desktop without a notification area there would be no way back to a
// hidden window: the icon then stays out, the start-up request becomes
// Minimized, and owners minimize their window instead of hiding it
// (inNotificationArea() tells which).
class TrayIcon : public QObject {
    Q_OBJECT

public:
    TrayIcon(StartupShow &startup, NotificationArea &area, QObject *parent = nullptr);

    bool active() const { return active_; }
    // Setting the value it already has does nothing.
    void setActive(bool active);

    // True while active and shown in a real notification area.
    bool inNotificationArea() const { return active_ && shown_; }

    QString hint() const { return hint_; }
    void setHint(const QString &hint) { hint_ = hint; }
    QIcon icon() const { return icon_; }
    void setIcon(const QIcon &icon) { icon_ = icon; }
    QMenu *popUpMenu() const { return popUpMenu_; }
    void setPopUpMenu(QMenu *menu) { popUpMenu_ = menu; }

signals:
    void dblClick();

private:
    StartupShow &startup_;
    NotificationArea &area_;
    bool active_ = false;
    bool shown_ = false;
    QString hint_;
    QIcon icon_;
    QPointer<QMenu> popUpMenu_;
};

}  // namespace platform
