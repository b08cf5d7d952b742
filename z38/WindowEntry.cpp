// Exported entry points of libz38-window.so (see WindowLibrary.h).
#include "DisplayProbe.h"
#include "LastChance.h"
#include "WindowLibrary.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#define Z38_WINDOW_EXPORT extern "C" __attribute__((visibility("default")))

Z38_WINDOW_EXPORT int z38_run_window(int argc, char **argv)
{
    QApplication application(argc, argv);
    // Placeholder until the main window lands.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Mardel Velbric - Z38_Z38A: Z38 - V. 1.13"));
    window.show();
    return application.exec() == 0 ? 0 : 1;
}

Z38_WINDOW_EXPORT int z38_show_application_error(const char *text)
{
    if (!z38::displayReachable())
        return 0;
    int argc = 1;
    char programName[] = "Z38";
    char *argv[] = {programName, nullptr};
    QApplication application(argc, argv);
    // No owner window; modal for the whole task.
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(z38::applicationErrorCaption),
                    QString::fromLocal8Bit(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return 1;
}
