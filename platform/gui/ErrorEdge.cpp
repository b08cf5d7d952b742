#include "platform/gui/ErrorEdge.h"

namespace platform {

bool DefaultErrorHandler::report(const QString &message)
{
    if (boxOpen_)
        return false;
    boxOpen_ = true;
    try {
        dialogs_.show(BoxIcon::Stop, programTitleText(), withClosingPeriod(message));
    } catch (...) {
        boxOpen_ = false;
        throw;
    }
    boxOpen_ = false;
    return true;
}

bool DefaultErrorHandler::report(const std::exception &error)
{
    return report(QString::fromUtf8(error.what()));
}

QString DefaultErrorHandler::unknownError()
{
    return QStringLiteral("Unknown error");
}

void TickFailures::failed(const QString &message)
{
    if (reported_)
        return;
    // Set before the box: ticks run behind it, and a good one clears it.
    reported_ = true;
    if (!errors_.report(message))
        reported_ = false;  // another box is open: the next failing tick reports
}

}  // namespace platform
