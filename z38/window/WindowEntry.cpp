// Exported entry points of libz38-window.so (see WindowLibrary.h).
#include "platform/gui/DisplayProbe.h"
#include "platform/gui/PaintTransport.h"
#include "platform/gui/Fonts.h"
#include "z38/window/Pictures.h"
#include "platform/core/RuntimeFolder.h"
#include "platform/gui/TrayIcon.h"
#include "z38/window/UPrincipal.h"
#include "z38/common/WindowLibrary.h"

#include <QApplication>
#include <QMessageBox>

#include <optional>
#include <string>

#define Z38_WINDOW_EXPORT extern "C" __attribute__((visibility("default")))

Z38_WINDOW_EXPORT int z38_run_window(int argc, char **argv, z38::Driver *driver)
{
    const platform::DisplayProbe display;  // held until Qt has its own connection
    if (platform::reportNoWindows(display, "Z38"))
        return 1;
    const platform::RuntimeFolder runtimeFolder;  // outlives the application
    // Continuous reading repaints the weight label with every reading.
    platform::sendPicturesOverTheConnection();
    std::optional<platform::PlatformLoadGuard> platformGuard(std::in_place, "Z38");
    QApplication application(argc, argv);
    platformGuard.reset();
    platform::programTitleText();  // the title is the program file's name at start
    platform::installFontStandIns();
    // The classic look the window was drawn for: captions in the frames of
    // the option groups, bevelled buttons.
    QApplication::setStyle(QStringLiteral("Windows"));
    application.setWindowIcon(z38::programIcon());
    // Only the main window's closing ends the program: a box closed while
    // the window is hidden in the notification area must not.
    application.setQuitOnLastWindowClosed(false);

    platform::StartupShow startup = platform::StartupShow::Normal;
    {
        TfrPrincipal frPrincipal(*driver, platform::standardDialogs(), startup);
        QObject::connect(&frPrincipal, &TfrPrincipal::closed, &application, &QCoreApplication::quit);
        switch (startup) {
        case platform::StartupShow::Normal:
            frPrincipal.show();
            break;
        case platform::StartupShow::Minimized:
            frPrincipal.showMinimized();
            break;
        case platform::StartupShow::Hidden:
            break;  // the notification-area icon brings it back
        }
        application.exec();
    }  // the window is hidden, FormDestroy runs, the controls go
    return 0;
}

Z38_WINDOW_EXPORT int z38_show_application_error(const char *text)
{
    const platform::DisplayProbe display;
    if (!display.reachable())
        return 0;
    const platform::RuntimeFolder runtimeFolder;  // outlives the application
    int argc = 1;
    char programName[] = "Z38";
    char *argv[] = {programName, nullptr};
    // Without a platform the text still reaches standard error, then status 1.
    std::optional<platform::PlatformLoadGuard> platformGuard(
        std::in_place, "Z38", std::string(z38::applicationErrorCaption) + ": " + text);
    QApplication application(argc, argv);
    platformGuard.reset();
    // No owner window; modal for the whole task.
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(z38::applicationErrorCaption),
                    QString::fromLocal8Bit(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return 1;
}
