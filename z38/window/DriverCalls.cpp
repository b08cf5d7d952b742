/*
 * Carries driver calls from the window's thread to a worker thread and their outcomes back. A
 * posted call becomes a job in a queue guarded by the mutex; the worker takes jobs from the front,
 * and results return as queued events on the receiver object. Exceptions travel as pointers, so
 * none escapes a job on the worker. A repeating run occupies the worker until a stop, a newer job
 * or the destructor ends it. The pending count needs no lock because only the window's thread
 * changes it.
 */
#include "z38/window/DriverCalls.h"

#include <utility>

namespace z38 {
namespace {

struct Outcome {
    int32_t result = 0;
    std::exception_ptr failure;
};

Outcome make(const DriverCalls::Call &call)
{
    Outcome outcome;
    try {
        outcome.result = call();
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

}  // namespace

void DriverCalls::postRepeating(Call call, Repeats, RepeatsDone done)
{
    post(std::move(call), [done = std::move(done)](int32_t result, std::exception_ptr failure) {
        done(result, failure, RunEnd::AfterCall);
    });
}

ThreadedDriverCalls::ThreadedDriverCalls() : thread_([this] { serve(); }) {}

ThreadedDriverCalls::~ThreadedDriverCalls()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so the worker cannot miss it between testing its condition and
        // sleeping. It also ends a repeating run, without which the join could wait forever.
        ending_ = true;
        jobs_.clear();
    }
    queued_.notify_one();
    thread_.join();
}

void ThreadedDriverCalls::serve()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            if (ending_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs with the mutex released, so the window can queue or stop calls during a slow
        // reading.
        job();
    }
}

void ThreadedDriverCalls::enqueue(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    queued_.notify_one();
}

// Events posted to one object run in the order posted: the results keep
// the calls' order on the window's thread.
void ThreadedDriverCalls::handBack(std::function<void()> handOver)
{
    QMetaObject::invokeMethod(
        &receiver_,
        [this, handOver = std::move(handOver)] {
            // Lowered before the handover, so a callback that tests for pending calls does not
            // count its own.
            --pending_;
            handOver();
        },
        Qt::QueuedConnection);
}

void ThreadedDriverCalls::handOverNews(std::function<void()> news)
{
    QMetaObject::invokeMethod(&receiver_, std::move(news), Qt::QueuedConnection);
}

void ThreadedDriverCalls::post(Call call, Done done)
{
    ++pending_;
    enqueue([this, call = std::move(call), done = std::move(done)]() mutable {
        const Outcome outcome = make(call);
        handBack([done = std::move(done), outcome] { done(outcome.result, outcome.failure); });
    });
}

void ThreadedDriverCalls::postRepeating(Call call, Repeats repeats, RepeatsDone done)
{
    ++pending_;
    {
        // Runs never overlap: the window asks for the next one once the
        // last has been handed back, so this stop is the last run's.
        const std::lock_guard lock(mutex_);
        repeatsStopped_ = false;
    }
    enqueue([this, call = std::move(call), repeats = std::move(repeats), done = std::move(done)]() mutable {
        Outcome outcome;
        const RunEnd end = makeRepeating(call, repeats, outcome.result, outcome.failure);
        handBack([done = std::move(done), outcome, end] { done(outcome.result, outcome.failure, end); });
    });
}

// The wait between two calls wakes for a stop, a new call or the end: the
// window waits for nothing it asked.
DriverCalls::RunEnd ThreadedDriverCalls::makeRepeating(const Call &call, const Repeats &repeats, int32_t &result,
                                                       std::exception_ptr &failure)
{
    for (;;) {
        Outcome outcome = make(call);
        result = outcome.result;
        failure = outcome.failure;
        if (failure)
            return RunEnd::AfterCall;
        // Asked even when the run is about to end; the news is then dropped, as the final callback
        // receives the same result.
        std::function<void()> news = repeats.news(result);
        // Held from this test into the wait, so no stop or new job slips in between unnoticed.
        std::unique_lock lock(mutex_);
        if (runMustEnd())
            return RunEnd::AfterCall;
        if (news)
            handOverNews(std::move(news));
        if (repeats.waiting)
            repeats.waiting();
        // True means something ended the run; false means the interval passed and the call is made
        // again.
        if (queued_.wait_for(lock, repeats.interval, [this] { return runMustEnd(); }))
            return RunEnd::BetweenCalls;
    }
}

void ThreadedDriverCalls::stopRepeats()
{
    {
        const std::lock_guard lock(mutex_);
        repeatsStopped_ = true;
    }
    queued_.notify_one();
}

int32_t ThreadedDriverCalls::runAndWait(const Call &call)
{
    Outcome outcome;
    bool made = false;
    std::condition_variable over;
    // Capturing locals by reference works because this function does not return until the job has
    // set the flag.
    enqueue([&] {
        Outcome result = make(call);
        const std::lock_guard lock(mutex_);
        outcome = std::move(result);
        made = true;
        // Notified with the mutex held: the waiter cannot return and destroy this local condition
        // variable before the notification is made.
        over.notify_one();
    });
    std::unique_lock lock(mutex_);
    over.wait(lock, [&] { return made; });
    lock.unlock();
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    return outcome.result;
}

void DirectDriverCalls::post(Call call, Done done)
{
    ++pending_;
    const Outcome outcome = make(call);
    // Lowered before the callback here too, matching the threaded variant.
    --pending_;
    done(outcome.result, outcome.failure);
}

}  // namespace z38
