// Z38's main window: the serial settings, opening and closing the port,
// single and continuous capture, hiding to the notification area and the
// weight folder.
#pragma once

#include "z38/window/DriverCalls.h"
#include "platform/gui/ErrorEdge.h"
#include "platform/gui/FolderBrowseDialog.h"
#include "platform/gui/TrayIcon.h"
#include "z38/common/Driver.h"

#include <QWidget>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QTimer;

namespace Ui {
class TfrPrincipal;
}

namespace z38 {
// A reading's arguments and the buffer the driver fills, shared by the call
// and its result.
struct Reading {
    int32_t modo = 0;
    std::string pasta;
    std::array<char, Z38_WEIGHT_BUFFER_SIZE> peso{};
};
}  // namespace z38

// What the window takes from the desktop besides its message boxes. Left
// null, the desktop's own notification area and our folder dialog are used;
// tests put stand-ins here.
struct TfrPrincipalServices {
    platform::NotificationArea *notificationArea = nullptr;
    platform::FolderChooser *folderChooser = nullptr;
    // The folder of Z38.INI and the default weight folder, ending with "/".
    // Left empty, the program's own folder.
    std::string programFolder;
    // Where the driver is called: on a thread of its own, so the window
    // answers during a reading; or, to compare with, on the window's thread.
    enum class DriverThread { OwnThread, WindowThread } driverThread = DriverThread::OwnThread;
};

// The controls and components carry the object names of the form (rgPorta,
// btnCapturar, tCapturar, lmdTray, popTray, Sair1, ...), by which anything
// outside finds them.
class TfrPrincipal : public QWidget {
    Q_OBJECT

public:
    // Builds the window with all its controls and components, then runs
    // FormCreate. Every driver call goes to `driver`; `dialogs` shows every
    // box of the window; `startup` is the program's start-up show request,
    // which activating the tray icon changes. All three must outlive the
    // window.
    TfrPrincipal(z38::Driver &driver, platform::Dialogs &dialogs, platform::StartupShow &startup,
                 const TfrPrincipalServices &services = {}, QWidget *parent = nullptr);
    // Hides the window, then runs FormDestroy (an error it raises is shown in
    // the default error box), then destroys the controls.
    ~TfrPrincipal() override;

signals:
    // The window was closed: the program's event loop ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    // Event handlers; the sender is ignored and may be null. They may raise:
    // the connections that call them report errors in the default error box.
    void btnSairClick(QObject *Sender);
    void btnCapturarClick(QObject *Sender);
    void btnAbrirClick(QObject *Sender);
    void btnFecharClick(QObject *Sender);
    void btnContinuoClick(QObject *Sender);
    void tCapturarTimer(QObject *Sender);
    void btnMinimizarClick(QObject *Sender);
    void lmdTrayDblClick(QObject *Sender);
    void FormDestroy(QObject *Sender);
    void FormCreate(QObject *Sender);
    void btnDirClick(QObject *Sender);

private:
    // The serial settings as the option groups hold them now: the port
    // list's index + 1 is the COM number.
    struct PortSettings {
        int32_t porta, baudRate, dataBits, paridade;
    };
    // One reading into lbLiq: its arguments taken now, the label set once the
    // driver has answered; then `after` runs with what the reading raised.
    void CapturarPeso(std::function<void(std::exception_ptr)> after);
    // A tick's reading, made again and again on the driver's thread, each
    // new weight handed to the label; `after` runs once the run has ended.
    void CapturarPesoRepetindo(std::function<void(std::exception_ptr, z38::DriverCalls::RunEnd)> after);
    // The end of a tick, once its reading is over: re-arm, close or clear.
    // A tick whose repeats ended between two readings had ended before what
    // stopped them: only the re-arm is left to do.
    void endTick(z38::DriverCalls::RunEnd end = z38::DriverCalls::RunEnd::AfterCall);
    // Arms the capture timer; while a driver call is in flight, once the
    // last one has ended instead: no tick starts during a call.
    void armTimer();
    // Asks the driver for `call`; `done` runs on this thread when it is over,
    // after the done of every call asked for before.
    // A reading with the delivery option and the folder the controls hold now.
    std::shared_ptr<z38::Reading> readingArguments() const;
    z38::DriverCalls::Call readingCall(const std::shared_ptr<z38::Reading> &reading);
    void callDriver(z38::DriverCalls::Call call, z38::DriverCalls::Done done);
    // What every driver call's end does first: a timer that waited for the
    // driver is armed once no call is left.
    void driverCallEnded();
    // The same, then the simple box says `succeeded` on a result of 1 and
    // `failed` on any other.
    void callDriverThenSay(z38::DriverCalls::Call call, const QString &succeeded, const QString &failed);
    // True while a window just brought back has not yet been shown and
    // painted: the tick then passes without reading.
    bool readingWaitsForPaint();
    // Load and save the settings file.
    void CarregarConfig();
    void SalvarConfig();

    void createComponents(platform::StartupShow &startup, platform::NotificationArea *area);
    void connectEvents();
    void chainTabOrder();
    PortSettings portSettings() const;
    int32_t openPort(const PortSettings &settings);
    // The continuous flag: the integer tag of btnContinuo, 0 off, 1 on.
    int continuousFlag() const;
    void setContinuousFlag(int flag);
    // Full path of the settings file.
    std::string settingsPath() const;

    z38::Driver &driver_;
    std::unique_ptr<z38::DriverCalls> calls_;
    platform::Dialogs &dialogs_;
    platform::DefaultErrorHandler errors_;
    // Readings that keep failing in continuous reading show one box.
    platform::TickFailures tickFailures_;
    std::unique_ptr<platform::FolderChooser> ownFolderChooser_;
    const std::string programFolder_;

    // The form's controls.
    std::unique_ptr<Ui::TfrPrincipal> ui;
    // The window's components beyond its controls.
    QTimer *tCapturar = nullptr;
    platform::TrayIcon *lmdTray = nullptr;
    QMenu *popTray = nullptr;
    QAction *Configurar1 = nullptr;
    QAction *N1 = nullptr;
    QAction *Sair1 = nullptr;
    platform::FolderBrowser SelectDir;

    bool placed_ = false;
    // Ticks that may still pass without reading until the window brought
    // back from the notification area has painted.
    int ticksAwaitingPaint_ = 0;
    // The timer was to be armed while a driver call was in flight.
    bool timerAwaitsDriver_ = false;
};
