#include "z38/window/UPrincipal.h"

#include "ui_UPrincipal.h"

#include "z38/window/Configuracao.h"
#include "z38/window/LabelPacing.h"
#include "platform/gui/HintToolTip.h"
#include "platform/gui/LocalText.h"
#include "platform/gui/OptionGroup.h"
#include "z38/window/Pictures.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/ProgramInfo.h"
#include "platform/gui/WindowRules.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <array>
#include <exception>
#include <utility>

namespace {

// Exit requested: set only by "Sair", cleared when the window is created,
// read only at the end of a tick.
bool Saindo = false;

const QString trayHint = QStringLiteral("Velbric - Mardel do Brasil: Z38_Z38A - V 1.13");

// How many ticks at most pass without a reading while a window brought back
// waits to be shown: about half a second of 1 ms ticks. A desktop that does
// not show the window (on another workspace, say) stops no reading for long.
constexpr int maxTicksAwaitingPaint = 500;

// Continuous reading changes the weight label at most this often: 25 times
// a second, smoother than a scale's own display.
constexpr std::chrono::milliseconds labelPace{40};

std::unique_ptr<z38::DriverCalls> makeDriverCalls(TfrPrincipalServices::DriverThread where)
{
    if (where == TfrPrincipalServices::DriverThread::WindowThread)
        return std::make_unique<z38::DirectDriverCalls>();
    return std::make_unique<z38::ThreadedDriverCalls>();
}

// What the label shows for a reading's result: the weight, or "Erro!".
QString readingText(const z38::Reading &reading, int32_t result)
{
    return result == Z38_SUCCESS ? platform::textInBuffer(reading.peso.data(), reading.peso.size())
                                 : QStringLiteral("Erro!");
}

// The hourglass over the whole application until restored, at the latest
// when the last holder lets go.
class HourglassCursor {
public:
    HourglassCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourglassCursor() { restore(); }
    HourglassCursor(const HourglassCursor &) = delete;
    HourglassCursor &operator=(const HourglassCursor &) = delete;

    void restore()
    {
        if (std::exchange(shown_, false))
            QApplication::restoreOverrideCursor();
    }

private:
    bool shown_ = true;
};

}  // namespace

TfrPrincipal::TfrPrincipal(z38::Driver &driver, platform::Dialogs &dialogs, platform::StartupShow &startup,
                           const TfrPrincipalServices &services, QWidget *parent)
    : QWidget(parent),
      driver_(driver),
      calls_(makeDriverCalls(services.driverThread)),
      dialogs_(dialogs),
      errors_(dialogs),
      tickFailures_(errors_),
      ownFolderChooser_(services.folderChooser ? nullptr : std::make_unique<platform::DialogFolderChooser>()),
      programFolder_(services.programFolder.empty() ? platform::executableFolder() : services.programFolder),
      ui(std::make_unique<Ui::TfrPrincipal>()),
      SelectDir(services.folderChooser ? *services.folderChooser : *ownFolderChooser_)
{
    ui->setupUi(this);
    // A fixed single-line border: the title bar keeps only its close button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());

    createComponents(startup, services.notificationArea);

    // The label fits its text, whose stand-in face runs a little wider than
    // the original's.
    ui->Label1->adjustSize();
    // A new weight, several times a second, must cost little: the weight
    // label paints its own background, the window's colour that lies under
    // it anyway, so the label alone is repainted, not the group box, panel
    // and window beneath it; and its size is fixed, as it always stays, so
    // a new text asks no layout of its parent.
    ui->lbLiq->setAutoFillBackground(true);
    ui->lbLiq->setFixedSize(ui->lbLiq->size());
    ui->btnCapturar->setIcon(z38::buttonIcon(QStringLiteral("scale")));
    ui->btnSair->setIcon(z38::buttonIcon(QStringLiteral("cross")));
    new platform::HintToolTip(ui->edDir);

    connectEvents();
    chainTabOrder();
    ui->btnAbrir->setFocus();
    errors_.guard([this] { FormCreate(this); });
}

TfrPrincipal::~TfrPrincipal()
{
    hide();
    // The event loop has ended: no reading may start behind a box that
    // FormDestroy shows.
    tCapturar->stop();
    errors_.guard([this] { FormDestroy(this); });
    calls_.reset();  // the results still on their way are dropped
}

void TfrPrincipal::createComponents(platform::StartupShow &startup, platform::NotificationArea *area)
{
    tCapturar = new QTimer(this);
    tCapturar->setObjectName(QStringLiteral("tCapturar"));
    tCapturar->setTimerType(Qt::PreciseTimer);
    tCapturar->setInterval(1);

    popTray = new QMenu(this);
    popTray->setObjectName(QStringLiteral("popTray"));
    Configurar1 = popTray->addAction(QStringLiteral("Configurar..."));
    Configurar1->setObjectName(QStringLiteral("Configurar1"));
    N1 = popTray->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Sair1 = popTray->addAction(QStringLiteral("Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));

    if (area == nullptr)
        area = new platform::SystemNotificationArea(this);
    lmdTray = new platform::TrayIcon(startup, *area, this);
    lmdTray->setObjectName(QStringLiteral("lmdTray"));
    lmdTray->setHint(trayHint);
    lmdTray->setIcon(z38::programIcon());
    lmdTray->setPopUpMenu(popTray);

    SelectDir.captionTitle = QStringLiteral("Diretório");
    SelectDir.caption = QStringLiteral("Selecine o caminho onde será gravado o arquivo PESO.TXT:");
}

// The tab order of the form, each option group's items in the place of their
// group: Qt would move the group alone and leave its items behind.
void TfrPrincipal::chainTabOrder()
{
    const QList<QWidget *> stops = {ui->btnAbrir,   ui->btnFechar,  ui->btnCapturar, ui->btnContinuo,
                                    ui->btnMinimizar, ui->btnSair,  ui->rgPorta,     ui->rgParidade,
                                    ui->rgBaudRate, ui->rgDataBits, ui->rgOpcoesDiponibilizar,
                                    ui->edDir,      ui->btnDir,     ui->GroupBox1};
    QWidget *previous = nullptr;
    for (QWidget *stop : stops) {
        QList<QWidget *> targets{stop};
        if (auto *group = qobject_cast<platform::OptionGroup *>(stop)) {
            targets.clear();
            for (int i = 0; group->button(i) != nullptr; ++i)
                targets.push_back(group->button(i));
        }
        for (QWidget *target : targets) {
            if (previous != nullptr)
                QWidget::setTabOrder(previous, target);
            previous = target;
        }
    }
}

void TfrPrincipal::connectEvents()
{
    platform::connectGuarded(ui->btnAbrir, &QPushButton::clicked, this, &TfrPrincipal::btnAbrirClick, errors_);
    platform::connectGuarded(ui->btnFechar, &QPushButton::clicked, this, &TfrPrincipal::btnFecharClick, errors_);
    platform::connectGuarded(ui->btnCapturar, &QPushButton::clicked, this, &TfrPrincipal::btnCapturarClick, errors_);
    // A press of the switch begins a new run of readings: its first failure
    // is reported again.
    connect(ui->btnContinuo, &QPushButton::clicked, this, [this] { tickFailures_.restart(); });
    platform::connectGuarded(ui->btnContinuo, &QPushButton::clicked, this, &TfrPrincipal::btnContinuoClick, errors_);
    platform::connectGuarded(ui->btnMinimizar, &QPushButton::clicked, this, &TfrPrincipal::btnMinimizarClick, errors_);
    platform::connectGuarded(ui->btnSair, &QPushButton::clicked, this, &TfrPrincipal::btnSairClick, errors_);
    platform::connectGuarded(ui->btnDir, &QPushButton::clicked, this, &TfrPrincipal::btnDirClick, errors_);
    platform::connectGuarded(tCapturar, &QTimer::timeout, this, &TfrPrincipal::tCapturarTimer, errors_);
    platform::connectGuarded(lmdTray, &platform::TrayIcon::dblClick, this, &TfrPrincipal::lmdTrayDblClick, errors_);
    platform::connectGuarded(Configurar1, &QAction::triggered, this, &TfrPrincipal::lmdTrayDblClick, errors_);
    platform::connectGuarded(Sair1, &QAction::triggered, this, &TfrPrincipal::btnSairClick, errors_);

    // Repeated readings take the delivery option and the folder of their
    // tick: a change of either ends them, and the next tick reads afresh.
    connect(ui->rgOpcoesDiponibilizar, &platform::OptionGroup::itemIndexChanged, this, [this] { calls_->stopRepeats(); });
    connect(ui->edDir, &QLineEdit::textChanged, this, [this] { calls_->stopRepeats(); });

    // btnSair is the window's cancel button: Esc without Shift, Ctrl or Alt
    // clicks it.
    auto *cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, ui->btnSair, &QPushButton::click);
}

int TfrPrincipal::continuousFlag() const
{
    return ui->btnContinuo->property("Tag").toInt();
}

void TfrPrincipal::setContinuousFlag(int flag)
{
    ui->btnContinuo->setProperty("Tag", flag);
}

// ---- Event handlers --------------------------------------------------------

void TfrPrincipal::btnSairClick(QObject *)
{
    Saindo = true;
    calls_->stopRepeats();
    close();
}

// The hourglass stays until the reading is over, and goes before its error
// is shown.
void TfrPrincipal::btnCapturarClick(QObject *)
{
    tCapturar->stop();
    auto hourglass = std::make_shared<HourglassCursor>();
    CapturarPeso([this, hourglass](std::exception_ptr failure) {
        hourglass->restore();
        if (failure)
            errors_.guard([&] { std::rethrow_exception(failure); });
    });
}

void TfrPrincipal::btnAbrirClick(QObject *)
{
    const PortSettings settings = portSettings();
    callDriverThenSay([this, settings] { return openPort(settings); }, QStringLiteral("Porta Aberta com Sucesso!!!"),
                      QStringLiteral("Falha na Abertura da Porta!!!"));
}

void TfrPrincipal::btnFecharClick(QObject *)
{
    callDriverThenSay([this] { return driver_.FechaPorta(); }, QStringLiteral("Porta Fechada com Sucesso!!!"),
                      QStringLiteral("Falha no Fechamento da Porta!!!"));
}

// The box comes once the driver has answered, after what was asked before.
void TfrPrincipal::callDriverThenSay(z38::DriverCalls::Call call, const QString &succeeded, const QString &failed)
{
    callDriver(std::move(call), [this, succeeded, failed](int32_t result, std::exception_ptr failure) {
        errors_.guard([&] {
            if (failure)
                std::rethrow_exception(failure);
            platform::showMessage(dialogs_, result == Z38_SUCCESS ? succeeded : failed);
        });
    });
}

void TfrPrincipal::btnContinuoClick(QObject *)
{
    calls_->stopRepeats();
    if (continuousFlag() == 1) {
        tCapturar->stop();
        timerAwaitsDriver_ = false;
        ui->btnCapturar->setEnabled(true);
        ui->btnContinuo->setText(QStringLiteral("Contínuo..."));
        setContinuousFlag(0);
    } else {
        armTimer();
        ui->btnCapturar->setEnabled(false);
        ui->btnContinuo->setText(QStringLiteral("Parar"));
        setContinuousFlag(1);
    }
}

// The tick ends when its reading does; what the reading raised is shown
// after the end (one box for a run of failing ticks).
void TfrPrincipal::tCapturarTimer(QObject *)
{
    tCapturar->stop();
    if (readingWaitsForPaint()) {
        tickFailures_.run([this] { endTick(); });
        return;
    }
    CapturarPesoRepetindo([this](std::exception_ptr failure, z38::DriverCalls::RunEnd end) {
        tickFailures_.run([&] {
            endTick(end);
            if (failure)
                std::rethrow_exception(failure);
        });
    });
}

// Looked at after the reading: a stop or an exit that came meanwhile takes
// effect now.
void TfrPrincipal::endTick(z38::DriverCalls::RunEnd end)
{
    if (end == z38::DriverCalls::RunEnd::BetweenCalls) {
        if (continuousFlag() != 0 && !Saindo)
            armTimer();
        return;
    }
    if (continuousFlag() != 0) {
        if (Saindo)
            close();
        else
            armTimer();
    } else {
        ui->lbLiq->setText(QString());
    }
}

void TfrPrincipal::armTimer()
{
    if (calls_->pending() > 0) {
        tCapturar->stop();
        timerAwaitsDriver_ = true;
        return;
    }
    timerAwaitsDriver_ = false;
    tCapturar->start();
}

void TfrPrincipal::callDriver(z38::DriverCalls::Call call, z38::DriverCalls::Done done)
{
    calls_->post(std::move(call), [this, done = std::move(done)](int32_t result, std::exception_ptr failure) {
        driverCallEnded();
        done(result, failure);
    });
}

void TfrPrincipal::driverCallEnded()
{
    if (timerAwaitsDriver_ && calls_->pending() == 0)
        armTimer();
}

void TfrPrincipal::btnMinimizarClick(QObject *)
{
    lmdTray->setActive(true);
    if (lmdTray->inNotificationArea())
        hide();
    else
        showMinimized();  // no notification area: the taskbar is the way back
}

void TfrPrincipal::lmdTrayDblClick(QObject *)
{
    lmdTray->setActive(false);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Its repainting goes before the next reading (see readingWaitsForPaint).
    ticksAwaitingPaint_ = maxTicksAwaitingPaint;
}

// The window is hidden by now: the close may wait for a reading in flight.
void TfrPrincipal::FormDestroy(QObject *)
{
    calls_->runAndWait([this] { return driver_.FechaPorta(); });
    SalvarConfig();
}

void TfrPrincipal::FormCreate(QObject *)
{
    Saindo = false;
    CarregarConfig();
}

// The chooser opens on the folder the field names, whether it came from
// Z38.INI, the default or the last choice.
void TfrPrincipal::btnDirClick(QObject *)
{
    SelectDir.selectedFolder = ui->edDir->text();
    if (SelectDir.execute(this)) {
        ui->edDir->setText(SelectDir.selectedFolder);
        ui->edDir->setToolTip(ui->edDir->text());
    }
}

// ---- Methods ---------------------------------------------------------------

TfrPrincipal::PortSettings TfrPrincipal::portSettings() const
{
    return {ui->rgPorta->itemIndex() + 1, ui->rgBaudRate->itemIndex(), ui->rgDataBits->itemIndex(),
            ui->rgParidade->itemIndex()};
}

int32_t TfrPrincipal::openPort(const PortSettings &settings)
{
    return driver_.AbrePorta(settings.porta, settings.baudRate, settings.dataBits, settings.paridade);
}

// A window brought back from the notification area is shown by the desktop
// a moment later, and only then can it paint. A reading started meanwhile
// would hold the thread with the window unpainted (a silent scale holds it
// a second), so until then a tick passes without reading. Qt marks the
// window mapped when the desktop shows it and paints it right then.
bool TfrPrincipal::readingWaitsForPaint()
{
    if (ticksAwaitingPaint_ == 0 || !isVisible() || isMinimized() || testAttribute(Qt::WA_Mapped)) {
        ticksAwaitingPaint_ = 0;
        return false;
    }
    --ticksAwaitingPaint_;
    return true;
}

// An error raised by the driver leaves the label as it was.
void TfrPrincipal::CapturarPeso(std::function<void(std::exception_ptr)> after)
{
    auto reading = readingArguments();
    callDriver(readingCall(reading), [this, reading, after = std::move(after)](int32_t result, std::exception_ptr failure) {
        if (!failure)
            ui->lbLiq->setText(readingText(*reading, result));
        after(failure);
    });
}

// Continuous reading goes on on the driver's thread: each reading's weight
// is handed to the label as it comes (at most 25 a second, see
// LabelPacing), and a weight the label shows already (a scale at rest)
// wakes the window's thread not at all. The run's last reading is shown as
// it ends, whatever the pace. What the readings take (the delivery option,
// the folder) is read here; a change of either, a stop, an exit or any
// other driver call ends the run, and the next tick reads afresh.
void TfrPrincipal::CapturarPesoRepetindo(std::function<void(std::exception_ptr, z38::DriverCalls::RunEnd)> after)
{
    auto reading = readingArguments();
    z38::DriverCalls::Repeats repeats;
    repeats.news = [this, reading, pacing = z38::LabelPacing(ui->lbLiq->text(), labelPace)](
                       int32_t result) mutable -> std::function<void()> {
        std::optional<QString> text = pacing.next(readingText(*reading, result), z38::LabelPacing::Clock::now());
        if (!text)
            return {};
        return [this, text = std::move(*text)] { ui->lbLiq->setText(text); };
    };
    repeats.interval = std::chrono::milliseconds(tCapturar->interval());
    calls_->postRepeating(readingCall(reading), std::move(repeats),
                          [this, reading, after = std::move(after)](int32_t result, std::exception_ptr failure,
                                                                    z38::DriverCalls::RunEnd end) {
                              driverCallEnded();
                              if (!failure)
                                  ui->lbLiq->setText(readingText(*reading, result));
                              after(failure, end);
                          });
}

std::shared_ptr<z38::Reading> TfrPrincipal::readingArguments() const
{
    auto reading = std::make_shared<z38::Reading>();
    reading->modo = ui->rgOpcoesDiponibilizar->itemIndex();
    reading->pasta = platform::toLocalBytes(ui->edDir->text());
    return reading;
}

z38::DriverCalls::Call TfrPrincipal::readingCall(const std::shared_ptr<z38::Reading> &reading)
{
    return [this, reading] { return driver_.PegaPeso(reading->modo, reading->peso.data(), reading->pasta.c_str()); };
}

std::string TfrPrincipal::settingsPath() const
{
    return programFolder_ + std::string(z38::configuracao::arquivo);
}

// Each value goes into its control as it is read; the option groups clamp the
// indices. Reading never fails: what is missing or malformed is its default.
// The serial settings are in place before the port is opened, the folder
// before the first reading, and the tray icon is active before the port.
void TfrPrincipal::CarregarConfig()
{
    namespace cfg = z38::configuracao;
    const platform::ProfileFile ini(settingsPath());
    ui->rgPorta->setItemIndex(ini.readInteger(cfg::secao, cfg::serial, cfg::serialPadrao));
    ui->rgBaudRate->setItemIndex(ini.readInteger(cfg::secao, cfg::baudRate, cfg::baudRatePadrao));
    ui->rgParidade->setItemIndex(ini.readInteger(cfg::secao, cfg::paridade, cfg::paridadePadrao));
    ui->rgDataBits->setItemIndex(ini.readInteger(cfg::secao, cfg::dataBits, cfg::dataBitsPadrao));
    ui->rgOpcoesDiponibilizar->setItemIndex(
        ini.readInteger(cfg::secao, cfg::diponibilizacao, cfg::diponibilizacaoPadrao));
    lmdTray->setActive(ini.readBool(cfg::secao, cfg::minimizado, false));
    ui->edDir->setText(platform::fromLocalBytes(ini.readString(cfg::secao, cfg::dirPeso, programFolder_)));
    ui->edDir->setToolTip(ui->edDir->text());
    // Continuous reading was running: resume it if the port opens again,
    // silently otherwise.
    // The window is not on screen yet: the open is waited for.
    if (ini.readBool(cfg::secao, cfg::continuo, false)) {
        const PortSettings settings = portSettings();
        if (calls_->runAndWait([this, settings] { return openPort(settings); }) == Z38_SUCCESS)
            btnContinuoClick(nullptr);
    }
}

// Each key is written to the file on its own, in this order; the first that
// fails raises ProfileWriteError and leaves the rest as they were.
void TfrPrincipal::SalvarConfig()
{
    namespace cfg = z38::configuracao;
    platform::ProfileFile ini(settingsPath());
    ini.writeInteger(cfg::secao, cfg::serial, ui->rgPorta->itemIndex());
    ini.writeInteger(cfg::secao, cfg::baudRate, ui->rgBaudRate->itemIndex());
    ini.writeInteger(cfg::secao, cfg::paridade, ui->rgParidade->itemIndex());
    ini.writeInteger(cfg::secao, cfg::dataBits, ui->rgDataBits->itemIndex());
    ini.writeInteger(cfg::secao, cfg::diponibilizacao, ui->rgOpcoesDiponibilizar->itemIndex());
    ini.writeBool(cfg::secao, cfg::minimizado, lmdTray->active());
    // "Capturar" is disabled exactly while continuous reading is on.
    ini.writeBool(cfg::secao, cfg::continuo, !ui->btnCapturar->isEnabled());
    ini.writeString(cfg::secao, cfg::dirPeso, platform::toLocalBytes(ui->edDir->text()));
}

// ---- Window behaviour ------------------------------------------------------

void TfrPrincipal::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit closed();
}

// Centred on the desktop at the first showing; later showings keep the place.
void TfrPrincipal::showEvent(QShowEvent *event)
{
    if (!placed_) {
        placed_ = true;
        move(platform::centredOrigin(screen()->geometry(), frameGeometry().size()));
    }
    QWidget::showEvent(event);
}

// Without a notification area the window was minimized instead of hidden:
// bringing it back from the taskbar counts as restoring it from the icon.
void TfrPrincipal::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    const bool restored = (change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized);
    if (restored && lmdTray->active() && !lmdTray->inNotificationArea())
        errors_.guard([this] { lmdTrayDblClick(lmdTray); });
}

// No button is the default one: Enter clicks the focused button.
void TfrPrincipal::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto *button = qobject_cast<QPushButton *>(focusWidget());
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button != nullptr && button->isEnabled()) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
