// Qt alone, nothing of ours: a window whose menu of three entries goes to a
// notification-area icon, shown and hidden as Z38 does with its window.
// Built as a library and loaded with dlopen, as libz38-window.so is, it shows
// under LeakSanitizer the indirect leak that scripts/lsan.supp accepts for
// QMenu::setPlatformMenu on a StatusNotifierItem (D-Bus) tray. See run.sh.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

extern "C" int run_window(int argc, char **argv)
{
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    {
        QWidget window;
        auto *icon = new QSystemTrayIcon(&window);
        auto *menu = new QMenu(&window);
        QAction *restore = menu->addAction(QStringLiteral("Configurar..."));
        menu->addSeparator();
        QAction *quit = menu->addAction(QStringLiteral("Sair"));
        QPixmap picture(16, 16);
        picture.fill(Qt::blue);
        auto hideToTray = [&] {
            window.hide();
            icon->setIcon(QIcon(picture));
            icon->setContextMenu(menu);
            icon->show();
        };
        auto showWindow = [&] {
            icon->hide();
            window.show();
            QTimer::singleShot(500, hideToTray);
        };
        QObject::connect(restore, &QAction::triggered, showWindow);
        QObject::connect(icon, &QSystemTrayIcon::activated, showWindow);
        QObject::connect(quit, &QAction::triggered, [&] { window.close(); application.quit(); });
        window.resize(200, 100);
        window.show();
        QTimer::singleShot(1000, hideToTray);
        application.exec();
    }
    return 0;
}
