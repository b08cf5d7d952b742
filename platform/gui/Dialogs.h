// The standard boxes every program shows, behind one small interface so that
// tests can record what a window shows instead of blocking on a modal box.
// The application's default error box is shown from the edge of the event
// loop (ErrorEdge.h).
#pragma once

#include <QString>

class QWidget;

namespace platform {

enum class BoxIcon { None, Stop };

// A modal box with one OK button. show() returns once the operator has
// dismissed it; while it is open, a nested event loop keeps timers ticking.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show(BoxIcon icon, const QString &caption, const QString &text) = 0;
};

// The real boxes, on QMessageBox, centred on the screen.
class StandardDialogs final : public Dialogs {
public:
    void show(BoxIcon icon, const QString &caption, const QString &text) override;
};

// One process-wide instance of StandardDialogs (it holds no state).
Dialogs &standardDialogs();

// The program title as a QString (see ProgramInfo.h), fixed at the first
// call: every program calls it at start.
QString programTitleText();

// The error box's text rule: a "." is appended when the message's last
// character sorts after "." (so "...)" stays as it is, "abc" gets a period).
QString withClosingPeriod(const QString &message);

// The simple message box: no icon, one OK, captioned with the program title.
void showMessage(Dialogs &dialogs, const QString &text);

}  // namespace platform
