#include "leitor/ULeitor.h"

#include "ui_ULeitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

// How often a folder whose watch was lost is tried again.
constexpr std::chrono::seconds watchRetryInterval{1};

}  // namespace

TForm1::TForm1(std::string folder, platform::Dialogs &dialogs, Trigger trigger, QWidget *parent)
    : QWidget(parent),
      tPeso(new QTimer(this)),  // created first: the timer, then the two labels
      ui(std::make_unique<Ui::TForm1>()),
      files_(std::move(folder)),
      trigger_(trigger),
      watch_({std::string(leitor::flagFileName), std::string(leitor::weightFileName)}),
      errors_(dialogs),
      tickFailures_(errors_)
{
    tPeso->setObjectName(QStringLiteral("tPeso"));
    ui->setupUi(this);
    // Title bar with system menu, minimise and close only; the size is fixed
    // by the form's equal minimum and maximum.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    centreOnDesktop();

    // A flag that an earlier run left half-claimed is a flag again.
    files_.recoverClaimedFlag();

    tPeso->setTimerType(Qt::PreciseTimer);
    connect(tPeso, &QTimer::timeout, this, &TForm1::tPesoTimer);
    if (trigger_ == Trigger::FolderChangesAndTimer) {
        connect(&watch_, &leitor::FolderWatch::changed, this, &TForm1::tPesoTimer);
        lastWatchAttempt_ = std::chrono::steady_clock::now();
        watch_.watch(files_.folder());
    }
    // The first tick comes as soon as the event loop runs: a flag already
    // waiting is shown at once.
    tPeso->start(pollIntervalMs);
}

TForm1::~TForm1() = default;

void TForm1::tPesoTimer()
{
    tickFailures_.run([this] { handshakeTick(); });
}

void TForm1::handshakeTick()
{
    tPeso->stop();
    bool flagLeft = true;
    try {
        flagLeft = leitor::handshakeStep(files_, [this](const std::string &line1) {
            ui->lbPeso->setText(QString::fromLocal8Bit(line1));
        });
    } catch (...) {
        // Ticks go on behind the error box, so the timer runs again before the box.
        enableTimer(flagLeft);
        throw;
    }
    enableTimer(flagLeft);
}

void TForm1::enableTimer(bool flagLeft)
{
    if (trigger_ == Trigger::TimerOnly) {
        tPeso->start(pollIntervalMs);
        return;
    }
    // A flag left behind (a failed read, a refused delete) is retried every
    // millisecond, as is a folder whose changes are not reported: nothing may
    // announce the change that lets the next try succeed.
    const bool watchRenewed = keepWatching();
    const bool poll = flagLeft || watchRenewed || !watch_.watching();
    tPeso->start(poll ? pollIntervalMs : safetyNetIntervalMs);
}

// Tries now and then to watch the folder again after its watch was lost (the
// folder removed and made again, say). Returns true when the watch was just
// renewed: changes made before it may have gone unreported.
bool TForm1::keepWatching()
{
    if (watch_.watching())
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastWatchAttempt_ < watchRetryInterval)
        return false;
    lastWatchAttempt_ = now;
    return watch_.watch(files_.folder());
}

void TForm1::centreOnDesktop()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}
