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

ThreadedDriverCalls::ThreadedDriverCalls() : thread_([this] { serve(); }) {}

ThreadedDriverCalls::~ThreadedDriverCalls()
{
    {
        const std::lock_guard lock(mutex_);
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

void ThreadedDriverCalls::post(Call call, Done done)
{
    ++pending_;
    // Events posted to one object run in the order posted: the results
    // keep the calls' order on the window's thread.
    enqueue([this, call = std::move(call), done = std::move(done)]() mutable {
        const Outcome outcome = make(call);
        QMetaObject::invokeMethod(
            &receiver_,
            [this, done = std::move(done), outcome] {
                --pending_;
                done(outcome.result, outcome.failure);
            },
            Qt::QueuedConnection);
    });
}

int32_t ThreadedDriverCalls::runAndWait(const Call &call)
{
    Outcome outcome;
    bool made = false;
    std::condition_variable over;
    enqueue([&] {
        Outcome result = make(call);
        const std::lock_guard lock(mutex_);
        outcome = std::move(result);
        made = true;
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
    --pending_;
    done(outcome.result, outcome.failure);
}

}  // namespace z38
