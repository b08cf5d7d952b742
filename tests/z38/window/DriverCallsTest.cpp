// The window's driver calls on a thread of their own: results handed back
// in order, and the runs of repeated readings of a scale at rest, with
// everything that ends them and where each ends.
#include "z38/window/DriverCalls.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using z38::DriverCalls;
using z38::ThreadedDriverCalls;
using namespace std::chrono_literals;

namespace {

// What a run handed back, once it has.
struct RunResult {
    int32_t result = 0;
    bool failed = false;
    DriverCalls::RunEnd end = DriverCalls::RunEnd::AfterCall;
};

// A run of calls that count themselves and return their count; a count
// that `newsEvery` divides brings news, which the window's thread records.
struct CountingRun {
    std::atomic<int> calls{0};
    std::atomic<int> waits{0};
    std::vector<int> news;  // on the window's thread
    std::optional<RunResult> handedBack;

    void post(DriverCalls &driverCalls, std::chrono::milliseconds interval, int newsEvery = 0)
    {
        DriverCalls::Repeats repeats;
        repeats.news = [this, newsEvery](int32_t result) -> std::function<void()> {
            if (newsEvery == 0 || result % newsEvery != 0)
                return {};
            return [this, result] {
                QVERIFY(!handedBack.has_value());
                news.push_back(result);
            };
        };
        repeats.interval = interval;
        repeats.waiting = [this] { ++waits; };
        driverCalls.postRepeating([this] { return ++calls; }, std::move(repeats),
                                  [this](int32_t result, std::exception_ptr failure, DriverCalls::RunEnd end) {
                                      handedBack = RunResult{result, failure != nullptr, end};
                                  });
    }
};

}  // namespace

class DriverCallsTest : public QObject {
    Q_OBJECT

private slots:
    // The run goes on, whatever its results bring; what they bring reaches
    // the window's thread in order, before the run's end.
    void newsInOrderWhileTheRunGoesOn()
    {
        ThreadedDriverCalls calls;
        CountingRun run;
        run.post(calls, 1ms, 2);
        QCOMPARE(calls.pending(), 1);
        QTRY_VERIFY(run.news.size() >= 3);
        QVERIFY(!run.handedBack.has_value());
        calls.stopRepeats();
        QTRY_VERIFY(run.handedBack.has_value());
        QCOMPARE(calls.pending(), 0);
        for (std::size_t i = 0; i < run.news.size(); ++i)
            QCOMPARE(run.news[i], 2 * static_cast<int>(i + 1));
        QCOMPARE(run.handedBack->result, run.calls.load());
        QVERIFY(run.handedBack->result >= run.news.back());
    }

    // A stop while the run waits for its next call ends it there, at once
    // (the wait is a minute): the reading had ended before the stop.
    void stopBetweenCalls()
    {
        ThreadedDriverCalls calls;
        CountingRun run;
        run.post(calls, std::chrono::minutes(1));
        QTRY_COMPARE(run.waits.load(), 1);
        calls.stopRepeats();
        QTRY_VERIFY(run.handedBack.has_value());
        QCOMPARE(run.handedBack->end, DriverCalls::RunEnd::BetweenCalls);
        QCOMPARE(run.handedBack->result, 1);
        QCOMPARE(run.calls.load(), 1);
    }

    // A stop that comes while a call is made ends the run with that call,
    // whose news are not handed over: for the window the stop came during
    // the reading, whose result is the run's.
    void stopDuringACall()
    {
        ThreadedDriverCalls calls;
        std::atomic<bool> release{false};
        std::atomic<int> made{0};
        std::optional<RunResult> handedBack;
        bool newsCame = false;
        DriverCalls::Repeats repeats;
        repeats.news = [&](int32_t) -> std::function<void()> { return [&] { newsCame = true; }; };
        calls.postRepeating(
            [&] {
                ++made;
                while (!release)
                    std::this_thread::sleep_for(1ms);
                return 7;
            },
            std::move(repeats),
            [&](int32_t result, std::exception_ptr, DriverCalls::RunEnd end) { handedBack = RunResult{result, false, end}; });
        QTRY_COMPARE(made.load(), 1);
        calls.stopRepeats();
        release = true;
        QTRY_VERIFY(handedBack.has_value());
        QCOMPARE(handedBack->end, DriverCalls::RunEnd::AfterCall);
        QCOMPARE(handedBack->result, 7);
        QCOMPARE(made.load(), 1);
        QCoreApplication::processEvents();
        QVERIFY(!newsCame);
    }

    // Any other call asked for ends the run before it is made (the driver is
    // never called twice at once), and its result comes after the run's.
    void anotherCallEndsTheRun()
    {
        ThreadedDriverCalls calls;
        CountingRun run;
        run.post(calls, std::chrono::minutes(1));
        QTRY_COMPARE(run.waits.load(), 1);
        std::vector<int> order;
        calls.post([] { return 42; }, [&](int32_t result, std::exception_ptr) {
            QVERIFY(run.handedBack.has_value());
            order.push_back(result);
        });
        QTRY_COMPARE(order.size(), size_t(1));
        QCOMPARE(run.handedBack->end, DriverCalls::RunEnd::BetweenCalls);
        QCOMPARE(run.calls.load(), 1);
        QCOMPARE(calls.pending(), 0);
        // Waiting for a call also ends a run.
        CountingRun second;
        second.post(calls, std::chrono::minutes(1));
        QTRY_COMPARE(second.waits.load(), 1);
        QCOMPARE(calls.runAndWait([] { return 3; }), 3);
        QCOMPARE(second.calls.load(), 1);
    }

    // A call that raises ends the run and hands its failure back; a stop
    // asked before the run began ends it after its first call.
    void failureAndEarlyStop()
    {
        ThreadedDriverCalls calls;
        std::optional<RunResult> handedBack;
        DriverCalls::Repeats repeats;
        repeats.news = [](int32_t) { return std::function<void()>(); };
        calls.postRepeating([]() -> int32_t { throw std::runtime_error("driver fault"); }, repeats,
                            [&](int32_t result, std::exception_ptr failure, DriverCalls::RunEnd end) {
                                handedBack = RunResult{result, failure != nullptr, end};
                            });
        QTRY_VERIFY(handedBack.has_value());
        QVERIFY(handedBack->failed);
        QCOMPARE(handedBack->end, DriverCalls::RunEnd::AfterCall);

        // The calls' thread is held by a first call while the run is queued
        // and then stopped.
        std::atomic<bool> release{false};
        calls.post([&] {
            while (!release)
                std::this_thread::sleep_for(1ms);
            return 0;
        }, [](int32_t, std::exception_ptr) {});
        CountingRun run;
        run.post(calls, std::chrono::minutes(1));
        calls.stopRepeats();
        release = true;
        QTRY_VERIFY(run.handedBack.has_value());
        QCOMPARE(run.handedBack->end, DriverCalls::RunEnd::AfterCall);
        QCOMPARE(run.calls.load(), 1);
    }

    // The calls made on the window's thread make a run one call.
    void directCallsMakeOneCall()
    {
        z38::DirectDriverCalls calls;
        CountingRun run;
        run.post(calls, 1ms);
        QVERIFY(run.handedBack.has_value());
        QCOMPARE(run.calls.load(), 1);
        QCOMPARE(run.handedBack->end, DriverCalls::RunEnd::AfterCall);
    }

    // The end of the calls while a run waits: it ends, and nothing of it
    // reaches anyone after.
    void endWhileARunWaits()
    {
        CountingRun run;
        {
            ThreadedDriverCalls calls;
            run.post(calls, std::chrono::minutes(1));
            QTRY_COMPARE(run.waits.load(), 1);
        }
        QCoreApplication::processEvents();
        QVERIFY(!run.handedBack.has_value());
    }
};

QTEST_GUILESS_MAIN(DriverCallsTest)
#include "DriverCallsTest.moc"
