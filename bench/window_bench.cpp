// Z38's main window with the real driver: continuous reading against the
// simulated scale, and the time to the window's first paint. Needs a display
// (run it through bench/window.sh, or tests/support/with-x11.sh).
//
//   window_bench rate [SECONDS] [BAUD] [INTERVAL_MS]
//                                        readings per second in continuous mode
//                                        (INTERVAL_MS replaces the timer's 1 ms,
//                                        to show what the interval costs)
//   window_bench paint                   main() to the first paint of the window
//   window_bench driver [SECONDS] [BAUD] [MODE]  the driver alone, back to back
//   window_bench window [SECONDS] [BAUD] the window alone: continuous reading
//                                        with a driver that only waits as long
//                                        as the line takes (no CPU of its own)
//   window_bench stop [CLICKS]           continuous reading with the scale
//                                        silent: from a click on "Parar"
//                                        reaching the window's event queue to
//                                        the new caption (and from a click on
//                                        "Contínuo..." back), the driver
//                                        called on the window's thread and on
//                                        its own, side by side
//   window_bench restore [TIMES]         the same silent scale, the window in
//                                        the notification area: from the
//                                        icon's double-click reaching the
//                                        window to the window painted again
#include "platform/gui/Fonts.h"
#include "z38/cli/LinkedDriver.h"
#include "platform/gui/PaintTransport.h"
#include "platform/core/RuntimeFolder.h"
#include "tests/support/TestSupport.h"
#include "z38/window/UPrincipal.h"
#include "tests/z38/window/WindowControls.h"
#include "tests/support/WindowFakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <type_traits>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point processStart = Clock::now();

// The real driver, every reading counted on its way.
class CountingDriver final : public z38::Driver {
public:
    int32_t AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade) override
    {
        return linked_.AbrePorta(porta, baudRate, dataBits, paridade);
    }
    int32_t FechaPorta() override { return linked_.FechaPorta(); }
    int32_t PegaPeso(int32_t modo, char *peso, const char *pasta) override
    {
        ++readings;
        return linked_.PegaPeso(modo, peso, pasta);
    }

    std::atomic<long> readings = 0;  // counted on the driver's thread

private:
    z38::LinkedDriver linked_;
};

// A driver that takes as long as a reading's 8 characters on the line and
// no CPU time: what the window costs by itself.
class WireTimeDriver final : public z38::Driver {
public:
    explicit WireTimeDriver(int baud) : wireTime_(std::chrono::microseconds(80'000'000 / baud)) {}
    int32_t AbrePorta(int32_t, int32_t, int32_t, int32_t) override { return Z38_SUCCESS; }
    int32_t FechaPorta() override { return Z38_SUCCESS; }
    int32_t PegaPeso(int32_t, char *peso, const char *) override
    {
        ++readings;
        std::this_thread::sleep_for(wireTime_);
        std::memcpy(peso, readings % 2 ? "01250" : "01255", 6);
        return Z38_SUCCESS;
    }

    std::atomic<long> readings = 0;

private:
    std::chrono::microseconds wireTime_;
};

// Boxes are counted, not shown: nobody is there to press OK.
class SilentDialogs : public platform::Dialogs {
public:
    void show(platform::BoxIcon, const QString &, const QString &text) override { last = text; }
    QString last;
};

// Lets the window run until a box has been shown (the driver answers on its
// own thread), for 10 s at most.
void awaitBox(const SilentDialogs &dialogs)
{
    QElapsedTimer waited;
    waited.start();
    while (dialogs.last.isEmpty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Tells when a widget paints for the first time.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            at = Clock::now();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
    bool painted = false;
    Clock::time_point at;
};

// The window keeps its settings file in a folder of the run's own, never
// beside the benchmark program, so no earlier run can change what it measures.
TfrPrincipalServices settingsIn(const testsupport::TempDir &folder)
{
    TfrPrincipalServices services;
    services.programFolder = folder.path() + "/";
    return services;
}

double milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// CPU time this process has used so far, user and system, in milliseconds:
// what a reading costs the machine, whatever else runs beside it.
double cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template <typename Driver>
int measureRate(int argc, char **argv, int seconds, int baud, int interval, Driver &driver)
{
    testsupport::TempDir folder;
    platform::sendPicturesOverTheConnection();  // as the program starts its window
    QApplication application(argc, argv);
    platform::installFontStandIns();
    QApplication::setStyle(QStringLiteral("Windows"));
    SilentDialogs dialogs;
    platform::StartupShow startup = platform::StartupShow::Normal;
    TfrPrincipal window(driver, dialogs, startup, settingsIn(folder));
    const WindowControls controls(window);
    controls.rgBaudRate->button(baud == 2400 ? 0 : baud == 4800 ? 1 : 2)->click();
    window.show();
    controls.btnAbrir->click();
    awaitBox(dialogs);
    if (dialogs.last != QStringLiteral("Porta Aberta com Sucesso!!!")) {
        std::fprintf(stderr, "window_bench: the port did not open: %s\n", qPrintable(dialogs.last));
        return 1;
    }

    if (interval >= 0)
        controls.tCapturar->setInterval(interval);
    controls.btnContinuo->click();
    QElapsedTimer elapsed;
    elapsed.start();
    driver.readings = 0;
    const double cpuBefore = cpuMilliseconds();
    QTimer::singleShot(seconds * 1000, &application, &QCoreApplication::quit);
    application.exec();
    const double span = elapsed.nsecsElapsed() / 1e9;
    const long counted = driver.readings;
    const double cpu = cpuMilliseconds() - cpuBefore;
    const char *what = std::is_same_v<Driver, WireTimeDriver> ? "the window alone (no driver)" : "continuous reading";
    controls.btnContinuo->click();

    // ENQ, STX, five characters and ETX: 8 characters of 10 bits each.
    const double bound = baud / 80.0;
    const double rate = counted / span;
    std::printf("%s at %d baud, timer %d ms: %ld readings in %.2f s = %.1f/s, %.1f%% of the wire "
                "bound %.1f/s, CPU %.3f ms a reading (last label %s)\n",
                what, baud, controls.tCapturar->interval(), counted, span, rate, 100.0 * rate / bound, bound,
                counted > 0 ? cpu / counted : 0.0, qPrintable(controls.lbLiq->text()));
    return 0;
}

// The driver alone, reading back to back: what the window's loop is
// measured against.
int measureDriver(int seconds, int baud, int modo)
{
    testsupport::TempDir folder;
    testsupport::ScaleSim scale({"--baud", std::to_string(baud), "--weight", "01250", "--weight", "01255"});
    setenv("Z38_COM1", scale.device().c_str(), 1);
    CountingDriver driver;
    if (driver.AbrePorta(1, baud == 2400 ? 0 : baud == 4800 ? 1 : 2, 0, 2) != Z38_SUCCESS) {
        std::fprintf(stderr, "window_bench: the port did not open\n");
        return 1;
    }
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    const double cpuBefore = cpuMilliseconds();
    long failures = 0;
    while (Clock::now() < end) {
        char peso[Z38_WEIGHT_BUFFER_SIZE] = {};
        failures += driver.PegaPeso(modo, peso, folder.path().c_str()) == Z38_SUCCESS ? 0 : 1;
    }
    const double span = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuMilliseconds() - cpuBefore;
    driver.FechaPorta();
    const double bound = baud / 80.0;
    std::printf("driver alone at %d baud, mode %d: %.1f readings/s, %.1f%% of the wire bound, CPU %.3f ms a reading "
                "(%ld failed)\n",
                baud, modo, driver.readings / span, 100.0 * driver.readings / span / bound,
                driver.readings > 0 ? cpu / driver.readings : 0.0, failures);
    return 0;
}

int measurePaint(int argc, char **argv)
{
    QApplication application(argc, argv);
    platform::installFontStandIns();
    QApplication::setStyle(QStringLiteral("Windows"));
    SilentDialogs dialogs;
    platform::StartupShow startup = platform::StartupShow::Normal;
    testsupport::TempDir folder;
    CountingDriver driver;
    const Clock::time_point created = Clock::now();
    TfrPrincipal window(driver, dialogs, startup, settingsIn(folder));
    FirstPaint watcher;
    WindowControls(window).Panel1->installEventFilter(&watcher);
    window.show();
    application.exec();
    if (!watcher.painted) {
        std::fprintf(stderr, "window_bench: no paint\n");
        return 1;
    }
    std::printf("first paint: %.1f ms after main(), %.1f ms after the window's creation began\n",
                milliseconds(watcher.at - processStart), milliseconds(watcher.at - created));
    return 0;
}

using DriverThread = TfrPrincipalServices::DriverThread;

const char *describe(DriverThread where)
{
    return where == DriverThread::WindowThread ? "driver on the window's thread" : "driver on its own thread  ";
}

void printLatencies(const char *what, DriverThread where, std::vector<double> spans)
{
    if (spans.empty()) {
        std::printf("%s, %s: no sample\n", what, describe(where));
        return;
    }
    std::sort(spans.begin(), spans.end());
    auto at = [&](double share) {
        return spans[std::min(spans.size() - 1, static_cast<std::size_t>(share * static_cast<double>(spans.size())))];
    };
    std::printf("%s, %s: %zu samples, median %.1f ms, p99 %.1f ms, max %.1f ms\n", what, describe(where),
                spans.size(), at(0.5), at(0.99), spans.back());
}

// The window against the real driver and a scale that has gone silent, with
// continuous reading on: every reading waits for the reply's time-out.
struct SilentScaleWindow {
    SilentScaleWindow(testsupport::ScaleSim &scale, DriverThread where, platform::NotificationArea *area)
        : window(driver, dialogs, startup, services(where, area)), controls(window)
    {
        controls.rgBaudRate->button(2)->click();
        window.show();
        controls.btnAbrir->click();
        awaitBox(dialogs);
        scale.command("silent on");
        controls.btnContinuo->click();
    }
    ~SilentScaleWindow() { controls.btnContinuo->click(); }

    TfrPrincipalServices services(DriverThread where, platform::NotificationArea *area)
    {
        TfrPrincipalServices chosen = settingsIn(folder);
        chosen.driverThread = where;
        chosen.notificationArea = area;
        return chosen;
    }

    testsupport::TempDir folder;
    CountingDriver driver;
    SilentDialogs dialogs;
    platform::StartupShow startup = platform::StartupShow::Normal;
    TfrPrincipal window;
    const WindowControls controls;
};

// Called on the window's thread when the window has answered what was
// posted last (see timeAnswers).
std::function<void()> answerHook;

// Posts `action` into the window's event queue `times` times, at random
// moments; each time the span until answerHook() is called is recorded, and
// then `afterwards` is posted. The event loop runs meanwhile.
std::vector<double> timeAnswers(int times, const std::function<void()> &action,
                                const std::function<void()> &afterwards)
{
    std::vector<double> spans;
    std::atomic<bool> answered = false;
    std::atomic<Clock::rep> postedAt = 0;
    QObject context;
    const auto answer = [&] {
        spans.push_back(milliseconds(Clock::now() - Clock::time_point(Clock::duration(postedAt.load()))));
        answered = true;
    };
    std::thread poster([&] {
        std::mt19937 random(19);
        std::uniform_int_distribution<int> pause(50, 400);
        for (int i = 0; i < times; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            answered = false;
            postedAt = Clock::now().time_since_epoch().count();
            QMetaObject::invokeMethod(&context, action, Qt::QueuedConnection);
            while (!answered)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QMetaObject::invokeMethod(&context, afterwards, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    answerHook = answer;
    qApp->exec();
    poster.join();
    answerHook = nullptr;
    return spans;
}

int measureStop(int argc, char **argv, int clicks)
{
    testsupport::ScaleSim scale({"--baud", "9600", "--weight", "01250"});
    setenv("Z38_COM1", scale.device().c_str(), 1);
    QApplication application(argc, argv);
    platform::installFontStandIns();
    QApplication::setStyle(QStringLiteral("Windows"));
    for (const DriverThread where : {DriverThread::WindowThread, DriverThread::OwnThread}) {
        scale.command("silent off");
        SilentScaleWindow silent(scale, where, nullptr);
        QPushButton *button = silent.controls.btnContinuo;
        // Connected after the window's own handler: the caption has changed.
        const QMetaObject::Connection watch = QObject::connect(button, &QPushButton::clicked, [] { answerHook(); });
        std::vector<double> spans = timeAnswers(2 * clicks, [button] { button->click(); }, [] {});
        QObject::disconnect(watch);
        // The clicks alternate, "Parar" first.
        std::vector<double> parar, continuo;
        for (std::size_t i = 0; i < spans.size(); ++i)
            (i % 2 == 0 ? parar : continuo).push_back(spans[i]);
        printLatencies("\"Parar\" click to new caption", where, parar);
        printLatencies("\"Contínuo...\" click to new caption", where, continuo);
    }
    return 0;
}

int measureRestore(int argc, char **argv, int times)
{
    testsupport::ScaleSim scale({"--baud", "9600", "--weight", "01250"});
    setenv("Z38_COM1", scale.device().c_str(), 1);
    QApplication application(argc, argv);
    platform::installFontStandIns();
    QApplication::setStyle(QStringLiteral("Windows"));
    for (const DriverThread where : {DriverThread::WindowThread, DriverThread::OwnThread}) {
        scale.command("silent off");
        testsupport::FakeNotificationArea area;
        SilentScaleWindow silent(scale, where, &area);
        silent.controls.btnMinimizar->click();
        // The window is back when it paints again.
        struct Painted : QObject {
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && waiting) {
                    waiting = false;
                    answerHook();
                }
                return false;
            }
            bool waiting = false;
        } painted;
        silent.controls.Panel1->installEventFilter(&painted);
        std::vector<double> spans = timeAnswers(
            times,
            [&] {
                painted.waiting = true;
                area.doubleClick();
            },
            [&] { silent.controls.btnMinimizar->click(); });
        printLatencies("restore from the notification area to painted", where, spans);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Like the programs: a runtime folder of its own outside a desktop session,
    // so that Qt does not complain on standard error.
    const platform::RuntimeFolder runtimeFolder;
    const std::string mode = argc > 1 ? argv[1] : "rate";
    if (mode == "paint")
        return measurePaint(argc, argv);
    if (mode == "stop")
        return measureStop(argc, argv, argc > 2 ? std::atoi(argv[2]) : 50);
    if (mode == "restore")
        return measureRestore(argc, argv, argc > 2 ? std::atoi(argv[2]) : 20);
    if (mode == "driver")
        return measureDriver(argc > 2 ? std::atoi(argv[2]) : 5, argc > 3 ? std::atoi(argv[3]) : 9600,
                             argc > 4 ? std::atoi(argv[4]) : 0);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int baud = argc > 3 ? std::atoi(argv[3]) : 9600;
    const int interval = argc > 4 ? std::atoi(argv[4]) : -1;
    if (mode == "window") {
        WireTimeDriver driver(baud);
        return measureRate(argc, argv, seconds, baud, interval, driver);
    }
    testsupport::ScaleSim scale({"--baud", std::to_string(baud), "--weight", "01250", "--weight", "01255"});
    setenv("Z38_COM1", scale.device().c_str(), 1);
    CountingDriver driver;
    return measureRate(argc, argv, seconds, baud, interval, driver);
}
