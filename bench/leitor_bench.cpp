// Leitor: how long from a flag landing in the folder to the weight painted
// in lbPeso, and how much CPU the window takes while nothing arrives; the
// window as built (a tick on every folder change, a timer as safety net)
// side by side with the plain 1 ms poll (the same tick on a 1 ms timer only).
// Then how long one tick with a flag keeps the window busy, for an ordinary
// PESO.TXT and for 1 GiB ones (one endless line; a billion bytes of lines).
//
//   leitor_bench [--deliveries N] [--idle-seconds S]
//
// Run it on an X server (tests/support/with-x11.sh -- leitor_bench) or with
// QT_QPA_PLATFORM=offscreen. A writer thread delivers like the driver does:
// PESO.TXT written to a temporary file and renamed into place, then OK.TXT
// renamed into place; the clock starts just before that last rename and
// stops when lbPeso receives the paint event for the new weight. Between
// deliveries the writer waits a random 0-2 ms, so flags land at every phase
// of the poll.
#include "platform/gui/Dialogs.h"
#include "platform/gui/Fonts.h"
#include "platform/core/RuntimeFolder.h"
#include "tests/support/TestSupport.h"
#include "leitor/ULeitor.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int deliveries = 1000;
    int idleSeconds = 30;
};

// Counts error boxes instead of showing them; the benchmark expects none.
class CountingDialogs : public platform::Dialogs {
public:
    int boxes = 0;
    void show(platform::BoxIcon, const QString &, const QString &text) override
    {
        ++boxes;
        std::fprintf(stderr, "unexpected box: %s\n", qPrintable(text));
    }
};

void writeFile(const std::string &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("cannot write " + path);
    ::close(fd);
}

void renameFile(const std::string &from, const std::string &to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw std::runtime_error("cannot rename " + from + ": " + std::strerror(errno));
}

double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Hand-over between the writer thread and the window's thread: the weight
// awaited and the moment lbPeso was asked to paint it.
class Handover {
public:
    void expect(const QString &weight)
    {
        std::lock_guard lock(mutex_);
        expected_ = weight;
        painted_.reset();
    }
    void paintedNow(const QString &text)
    {
        std::lock_guard lock(mutex_);
        if (!painted_ && text == expected_) {
            painted_ = Clock::now();
            done_.notify_all();
        }
    }
    std::optional<Clock::time_point> waitPainted(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, timeout, [this] { return painted_.has_value(); });
        return painted_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    QString expected_;
    std::optional<Clock::time_point> painted_;
};

// Notes each paint event of lbPeso with the text it is about to paint.
class PaintProbe : public QObject {
public:
    explicit PaintProbe(Handover &handover) : handover_(handover) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            handover_.paintedNow(static_cast<QLabel *>(watched)->text());
        return false;
    }

private:
    Handover &handover_;
};

// Watches the folder from the writer's side and tells when OK.TXT leaves its
// name (moved aside to be claimed, or deleted), which the window does in the
// same tick in which it sets lbPeso's text.
class FlagTaken {
public:
    explicit FlagTaken(const std::string &folder)
        : fd_(::inotify_init1(IN_CLOEXEC))
    {
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_DELETE | IN_MOVED_FROM) < 0)
            throw std::runtime_error("inotify: " + std::string(std::strerror(errno)));
    }
    ~FlagTaken() { ::close(fd_); }

    // Waits until OK.TXT leaves its name; the moment it was seen, or nothing
    // after `timeoutMs`.
    std::optional<Clock::time_point> wait(int timeoutMs)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            const Clock::time_point now = Clock::now();
            for (const char *at = buffer; count > 0 && at < buffer + count;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(at);
                at += sizeof(struct inotify_event) + event->len;
                if (event->len > 0 && std::strcmp(event->name, "OK.TXT") == 0)
                    return now;
            }
        }
    }

private:
    int fd_;
};

struct Result {
    std::vector<double> consumedMs;
    std::vector<double> latenciesMs;
    int lost = 0;
    double idleCpuPercent = 0;
    int boxes = 0;
};

double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    const size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(rank, sorted.size() - 1)];
}

void runEventLoopFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

Result measure(TForm1::Trigger trigger, const Options &options)
{
    const testsupport::TempDir scratch;
    const std::string folder = scratch.path() + "/";

    Result result;
    {
        CountingDialogs dialogs;
        TForm1 form(folder, dialogs, trigger);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            throw std::runtime_error("the window was not shown");
        auto *lbPeso = form.findChild<QLabel *>(QStringLiteral("lbPeso"));
        Handover handover;
        PaintProbe probe(handover);
        lbPeso->installEventFilter(&probe);

        // The writer runs while the window's thread runs its event loop.
        bool writerDone = false;
        std::thread writer([&] {
            FlagTaken taken(folder);
            std::mt19937 random(12345);
            std::uniform_int_distribution<int> pauseUs(0, 2000);
            const int warmup = 20;
            for (int i = 0; i < warmup + options.deliveries; ++i) {
                char weight[8];
                std::snprintf(weight, sizeof weight, "%05d", i % 100000);
                handover.expect(QString::fromLatin1(weight));
                writeFile(folder + ".PESO.TXT.tmp", std::string(weight) + "\r\n");
                renameFile(folder + ".PESO.TXT.tmp", folder + "PESO.TXT");
                writeFile(folder + ".OK.TXT.tmp", "");
                const Clock::time_point landed = Clock::now();
                renameFile(folder + ".OK.TXT.tmp", folder + "OK.TXT");
                // The next delivery only once this flag is consumed, as Z38 paces them.
                const auto consumed = taken.wait(5000);
                const auto painted = handover.waitPainted(std::chrono::seconds(5));
                if (!consumed || !painted) {
                    ++result.lost;
                } else if (i >= warmup) {
                    using Ms = std::chrono::duration<double, std::milli>;
                    result.consumedMs.push_back(Ms(*consumed - landed).count());
                    result.latenciesMs.push_back(Ms(*painted - landed).count());
                }
                std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            }
            QMetaObject::invokeMethod(qApp, [&] { writerDone = true; }, Qt::QueuedConnection);
        });
        while (!writerDone)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        writer.join();
        lbPeso->removeEventFilter(&probe);

        // Idle: nothing arrives; let pending work settle, then measure.
        runEventLoopFor(std::chrono::milliseconds(500));
        const double cpuBefore = processCpuSeconds();
        const Clock::time_point wallBefore = Clock::now();
        runEventLoopFor(std::chrono::seconds(options.idleSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        result.idleCpuPercent = 100.0 * (processCpuSeconds() - cpuBefore) / wall;
        result.boxes = dialogs.boxes;
    }
    return result;
}

// One tick with a flag down, for weight files of every size: how long the
// window is busy (the tick, then the repaint of the new line 1 it asks for)
// before it can handle the operator's input again.
struct TickCase {
    const char *name;
    void (*make)(const std::string &path);
};

void ordinaryWeightFile(const std::string &path) { writeFile(path, "01234\r\n"); }

constexpr off_t gibibyte = off_t(1) << 30;

void oneHugeLine(const std::string &path)
{
    writeFile(path, std::string(128 * 1024, 'W'));
    if (::truncate(path.c_str(), gibibyte) != 0)
        throw std::runtime_error("cannot grow " + path);
}

void hugeNumberOfLines(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::string block;
    while (block.size() + 7 <= (1u << 20))
        block += "01234\r\n";
    for (off_t written = 0; fd >= 0 && written < gibibyte; written += static_cast<off_t>(block.size()))
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            throw std::runtime_error("cannot write " + path);
    ::close(fd);
}

std::vector<double> measureTicks(const TickCase &tickCase, int ticks)
{
    const testsupport::TempDir scratch;
    const std::string folder = scratch.path() + "/";
    std::vector<double> ms;
    {
        tickCase.make(folder + "PESO.TXT");
        CountingDialogs dialogs;
        TForm1 form(folder, dialogs, TForm1::Trigger::TimerOnly);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            throw std::runtime_error("the window was not shown");
        for (int i = 0; i < ticks; ++i) {
            // A new line 1 each time, so that every tick repaints the label.
            const int weightFile = ::open((folder + "PESO.TXT").c_str(), O_WRONLY | O_CLOEXEC);
            if (weightFile < 0 || ::pwrite(weightFile, i % 2 ? "A" : "B", 1, 0) != 1)
                throw std::runtime_error("cannot change PESO.TXT");
            ::close(weightFile);
            writeFile(folder + "OK.TXT", "");
            const Clock::time_point start = Clock::now();
            form.tPesoTimer();
            QCoreApplication::processEvents();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        if (dialogs.boxes != 0)
            throw std::runtime_error(std::string("error boxes for ") + tickCase.name);
    }
    return ms;
}

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--deliveries" && i + 1 < argc)
            options.deliveries = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--idle-seconds" && i + 1 < argc)
            options.idleSeconds = std::max(1, std::atoi(argv[++i]));
        else
            throw std::invalid_argument("usage: leitor_bench [--deliveries N] [--idle-seconds S]");
    }
    return options;
}

void printRow(const char *name, const std::vector<double> &ms, int lost, double idleCpuPercent)
{
    double sum = 0;
    for (double value : ms)
        sum += value;
    std::printf("%-40s %8.3f %8.3f %8.3f %8.3f %8.3f %6d", name, percentile(ms, 50),
                ms.empty() ? 0 : sum / static_cast<double>(ms.size()), percentile(ms, 90), percentile(ms, 99),
                percentile(ms, 100), lost);
    if (idleCpuPercent >= 0)
        std::printf(" %10.3f %%", idleCpuPercent);
    std::printf("\n");
}

void printResult(const char *name, const Result &r)
{
    const std::string painted = std::string(name) + ": painted";
    const std::string consumed = std::string(name) + ": flag taken";
    printRow(painted.c_str(), r.latenciesMs, r.lost + r.boxes, r.idleCpuPercent);
    printRow(consumed.c_str(), r.consumedMs, r.lost + r.boxes, -1);
}

}  // namespace

int main(int argc, char **argv)
{
    // Like the programs: a runtime folder of its own outside a desktop session,
    // so that Qt does not complain on standard error.
    const platform::RuntimeFolder runtimeFolder;
    QApplication application(argc, argv);
    platform::installFontStandIns();
    try {
        const Options options = parse(argc, argv);
        const Result changes = measure(TForm1::Trigger::FolderChangesAndTimer, options);
        const Result poll = measure(TForm1::Trigger::TimerOnly, options);

        std::printf("Leitor: flag renamed into place -> lbPeso painted with the weight, %d deliveries each;\n"
                    "idle CPU over %d s (%% of one core). Platform: %s\n\n",
                    options.deliveries, options.idleSeconds, qPrintable(QGuiApplication::platformName()));
        std::printf("%-40s %8s %8s %8s %8s %8s %6s %12s\n", "ms after the flag landed", "median", "mean", "p90",
                    "p99", "max", "lost", "idle CPU");
        printResult("folder changes + safety net", changes);
        printResult("plain 1 ms poll", poll);

        constexpr int ticks = 100;
        std::printf("\nOne tick with a flag down, until the repaint is done, %d ticks each\n", ticks);
        std::printf("%-40s %8s %8s %8s %8s %8s\n", "ms per tick", "median", "mean", "p90", "p99", "max");
        for (const TickCase &tickCase : {TickCase{"PESO.TXT of one weight (7 bytes)", ordinaryWeightFile},
                                         TickCase{"1 GiB PESO.TXT, one line", oneHugeLine},
                                         TickCase{"1 GiB PESO.TXT of weight lines", hugeNumberOfLines}}) {
            const std::vector<double> ms = measureTicks(tickCase, ticks);
            double sum = 0;
            for (double value : ms)
                sum += value;
            std::printf("%-40s %8.3f %8.3f %8.3f %8.3f %8.3f\n", tickCase.name, percentile(ms, 50),
                        sum / static_cast<double>(ms.size()), percentile(ms, 90), percentile(ms, 99),
                        percentile(ms, 100));
        }
        return changes.lost + poll.lost + changes.boxes + poll.boxes == 0 ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "leitor_bench: %s\n", error.what());
        return 2;
    }
}
