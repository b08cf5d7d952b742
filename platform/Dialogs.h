// The standard boxes every program shows: the simple message box and the
// application's default error box, behind one small interface so that tests
// can record what a window shows instead of blocking on a modal box.
#pragma once

#include <QString>
#include <exception>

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

// The application's default error handler: a stop box captioned with the
// program title, showing the error's message by the closing-period rule.
// While one of its boxes is open, further reports are dropped, so errors
// repeated by timer ticks never pile up boxes on the operator.
class DefaultErrorHandler {
public:
    explicit DefaultErrorHandler(Dialogs &dialogs) : dialogs_(dialogs) {}

    // Returns false when the report was dropped because a box is open.
    bool report(const QString &message);
    bool report(const std::exception &error);

    // Runs `action`; an exception escaping it is reported here, never
    // allowed to cross the event loop.
    template <typename Action>
    void guard(Action &&action)
    {
        try {
            action();
        } catch (const std::exception &error) {
            report(error);
        }
    }

    bool boxOpen() const { return boxOpen_; }

private:
    Dialogs &dialogs_;
    bool boxOpen_ = false;
};

}  // namespace platform
