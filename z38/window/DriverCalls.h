// The window's calls to the scale driver. A reading holds its caller until
// the scale has answered, a second when the scale is silent: made on a
// thread of their own, they leave the window free to repaint and take input
// meanwhile.
#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace z38 {

// Makes the driver calls one at a time, in the order they were asked for,
// and hands each result back on the window's thread, in that same order:
// the driver is never called twice at once.
class DriverCalls {
public:
    using Call = std::function<int32_t()>;
    // The driver's result, or what the call raised (the result is then 0).
    using Done = std::function<void(int32_t result, std::exception_ptr failure)>;

    // A call made again and again, as continuous reading makes its readings:
    // after each call that raised nothing, the same call once more after
    // `interval`, until the window stops the repeats or asks for another
    // call. What a result brings the window (a new weight for its label) is
    // handed to the window's thread as it comes, without waiting for it; a
    // result that brings nothing new costs the window nothing.
    struct Repeats {
        // Runs on the calls' thread after each call that raised nothing:
        // what the window's thread must do with its result, in order, or
        // empty when it brings nothing new. What it returns must not refer
        // to anything the next call changes.
        std::function<std::function<void()>(int32_t result)> news;
        std::chrono::milliseconds interval{1};
        // Told on the calls' thread each time the run begins to wait for
        // its next call (a test watches it; what stops the run from then on
        // ends it BetweenCalls). May be empty.
        std::function<void()> waiting;
    };
    // Where a run of repeated calls ended: with a call (what stopped it came
    // while that call was made, or the call raised), or between two calls
    // (what stopped it came while the run waited, after the last call had
    // ended and its news had been handed over).
    enum class RunEnd { AfterCall, BetweenCalls };
    using RepeatsDone = std::function<void(int32_t result, std::exception_ptr failure, RunEnd end)>;

    virtual ~DriverCalls() = default;

    // Queues `call`; `done` runs on the window's thread once it has returned.
    virtual void post(Call call, Done done) = 0;
    // Queues `call` with its repeats (see Repeats); `done` runs on the
    // window's thread once the run has ended, with the last call's result
    // (whose news are not handed over). Made where the calls are made on
    // the window's thread, it is one call, ended AfterCall.
    virtual void postRepeating(Call call, Repeats repeats, RepeatsDone done);
    // Ends the run of repeats under way, if any: at once when it waits
    // between two calls, else when its call returns. A later postRepeating
    // repeats again.
    virtual void stopRepeats() {}
    // Makes `call` once every call queued before it has returned, and waits
    // for it; what it raises is raised here. Only for moments when no window
    // waits on it (before it is shown, after it is hidden for good). The
    // results of earlier calls whose `done` has not run yet are dropped.
    virtual int32_t runAndWait(const Call &call) = 0;
    // Calls asked for whose `done` has not yet begun.
    int pending() const { return pending_; }

protected:
    int pending_ = 0;
};

// The calls on a thread of their own. It runs no event loop of its own,
// only the queue of calls: a reading costs one wake-up of each thread.
class ThreadedDriverCalls final : public DriverCalls {
public:
    ThreadedDriverCalls();
    // Waits for the call being made; calls still queued are not made.
    ~ThreadedDriverCalls() override;

    void post(Call call, Done done) override;
    void postRepeating(Call call, Repeats repeats, RepeatsDone done) override;
    void stopRepeats() override;
    int32_t runAndWait(const Call &call) override;

private:
    void enqueue(std::function<void()> job);
    void serve();
    // On the calls' thread: makes `call` and its repeats; how the run ended.
    RunEnd makeRepeating(const Call &call, const Repeats &repeats, int32_t &result, std::exception_ptr &failure);
    // On the calls' thread, the mutex held: something ends the run.
    bool runMustEnd() const { return repeatsStopped_ || ending_ || !jobs_.empty(); }
    // Runs `handOver` on the window's thread, after every result handed back before.
    void handBack(std::function<void()> handOver);
    // The same for what a call of a run brings, which ends no call.
    void handOverNews(std::function<void()> news);

    QObject receiver_;  // lives on the window's thread: the results are its events
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    bool repeatsStopped_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

// The calls made right on the window's thread, `done` before post()
// returns: the window as its first version was, for comparison.
class DirectDriverCalls final : public DriverCalls {
public:
    void post(Call call, Done done) override;
    int32_t runAndWait(const Call &call) override { return call(); }
};

}  // namespace z38
