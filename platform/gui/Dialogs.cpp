#include "platform/gui/Dialogs.h"

#include "platform/core/ProgramInfo.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <exception>

namespace platform {

void StandardDialogs::show(BoxIcon icon, const QString &caption, const QString &text)
{
    // No parent: the box centres itself on the screen, and exec() makes it
    // application-modal, so the program's other windows take no input.
    QMessageBox box(icon == BoxIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok);
    box.exec();
}

Dialogs &standardDialogs()
{
    static StandardDialogs dialogs;
    return dialogs;
}

QString programTitleText()
{
    // Made once, from the program file's name as it was at the first call
    // (every program asks at start): a program file replaced or renamed
    // while the program runs changes no caption.
    static const QString title = [] {
        try {
            return QString::fromLocal8Bit(programTitle());
        } catch (const std::exception &) {
            // The program file's path cannot be read: the name it was started by.
            return QString::fromLocal8Bit(programTitleFromPath(
                QCoreApplication::arguments().value(0).toLocal8Bit().toStdString()));
        }
    }();
    return title;
}

QString withClosingPeriod(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showMessage(Dialogs &dialogs, const QString &text)
{
    dialogs.show(BoxIcon::None, programTitleText(), text);
}

}  // namespace platform
