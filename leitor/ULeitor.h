// Leitor's window: shows, in very large type, the first line of PESO.TXT each
// time the flag OK.TXT appears in the watched folder, and removes the flag.
#pragma once

#include "platform/gui/ErrorEdge.h"
#include "leitor/FolderWatch.h"
#include "leitor/HandshakeFolder.h"

#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>

class QTimer;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // What starts a tick.
    enum class Trigger {
        // A change reported in the folder, with tPeso as the safety net: every
        // millisecond while a flag stays behind or the folder's changes cannot
        // be reported, otherwise every safetyNetIntervalMs.
        FolderChangesAndTimer,
        // tPeso alone, every millisecond.
        TimerOnly,
    };

    static constexpr int pollIntervalMs = 1;
    // Everything the handshake reacts to either comes with a notification
    // (a flag or weight file created, moved in, written, deleted) or leaves
    // a flag behind, which is polled every millisecond. The safety net only
    // covers what a live watch cannot see, such as a file system mounted over
    // the folder; four wakeups a second cost next to nothing while idle.
    static constexpr int safetyNetIntervalMs = 250;

    // `folder` (ending with '/') is the one watched for OK.TXT and PESO.TXT;
    // error boxes go through `dialogs`. Polling starts with the event loop.
    TForm1(std::string folder, platform::Dialogs &dialogs, Trigger trigger = Trigger::FolderChangesAndTimer,
           QWidget *parent = nullptr);
    ~TForm1() override;

    // One tick of tPeso: one handshake step, with tPeso disabled during the
    // step and enabled again before an error of the step is reported, one
    // box per run of failing ticks.
    void tPesoTimer();

private:
    // The tick itself; raises what the step raised, after the re-arm.
    void handshakeTick();
    void enableTimer(bool flagLeft);
    bool keepWatching();
    void centreOnDesktop();

    QTimer *tPeso;
    std::unique_ptr<Ui::TForm1> ui;
    const leitor::HandshakeFolder files_;
    const Trigger trigger_;
    leitor::FolderWatch watch_;
    std::chrono::steady_clock::time_point lastWatchAttempt_;
    platform::DefaultErrorHandler errors_;
    platform::TickFailures tickFailures_;
};
