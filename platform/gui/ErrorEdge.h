// The edge of the event loop: what an event handler or a timer's tick
// raises is caught there and shown in the application's default error box,
// and the program goes on. Both windowed programs handle their errors here.
#pragma once

#include "platform/gui/Dialogs.h"

#include <QObject>
#include <QString>
#include <exception>

namespace platform {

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
        } catch (...) {
            report(unknownError());
        }
    }

    bool boxOpen() const { return boxOpen_; }

    static QString unknownError();

private:
    Dialogs &dialogs_;
    bool boxOpen_ = false;
};

// Connects `signal` of `sender` to `handler` of `receiver` through the edge
// of the event loop: the handler is called with the sender, as every event
// handler of the programs is, and what it raises goes to `errors`.
template <typename Sender, typename Signal, typename Receiver>
QMetaObject::Connection connectGuarded(Sender *sender, Signal signal, Receiver *receiver,
                                       void (Receiver::*handler)(QObject *), DefaultErrorHandler &errors)
{
    return QObject::connect(sender, signal, receiver, [sender, receiver, handler, &errors] {
        errors.guard([&] { (receiver->*handler)(sender); });
    });
}

// The ticks of a timer that may fail again and again, reported one box per
// run of failing ticks: the first failure after a tick without error (or
// after restart()) is reported, those after it are not, until a tick goes
// without error. A failure retried every millisecond that brought its box
// back after every OK (also one whose message changes, as a file that
// alternates between two faults does) would keep the operator from ever
// closing the window. The tick re-arms its timer before it raises, so ticks
// go on behind the box; a failure that finds another box of `errors` open
// is reported by the next failing tick.
class TickFailures {
public:
    explicit TickFailures(DefaultErrorHandler &errors) : errors_(errors) {}

    // Runs one tick at the edge of the event loop.
    template <typename Tick>
    void run(Tick &&tick)
    {
        try {
            tick();
            reported_ = false;
        } catch (const std::exception &error) {
            failed(QString::fromUtf8(error.what()));
        } catch (...) {
            failed(DefaultErrorHandler::unknownError());
        }
    }

    // A new run begins: its first failure is reported again.
    void restart() { reported_ = false; }

private:
    void failed(const QString &message);

    DefaultErrorHandler &errors_;
    // A box has been shown for the failing ticks since the last good one.
    bool reported_ = false;
};

}  // namespace platform
