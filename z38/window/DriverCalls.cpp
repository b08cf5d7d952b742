#include "DriverCalls.h"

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

ThreadedDriverCalls::ThreadedDriverCalls()
{
    thread_.setObjectName(QStringLiteral("driver calls"));
    caller_.moveToThread(&thread_);
    thread_.start();
}

ThreadedDriverCalls::~ThreadedDriverCalls()
{
    thread_.quit();
    thread_.wait();
}

void ThreadedDriverCalls::post(Call call, Done done)
{
    ++pending_;
    // Events posted to one object run in the order posted: the calls keep
    // theirs on the driver's thread, the results theirs on the window's.
    QMetaObject::invokeMethod(
        &caller_,
        [this, call = std::move(call), done = std::move(done)]() mutable {
            const Outcome outcome = make(call);
            QMetaObject::invokeMethod(
                &receiver_,
                [this, done = std::move(done), outcome] {
                    --pending_;
                    done(outcome.result, outcome.failure);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

int32_t ThreadedDriverCalls::runAndWait(const Call &call)
{
    Outcome outcome;
    QMetaObject::invokeMethod(&caller_, [&] { outcome = make(call); }, Qt::BlockingQueuedConnection);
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
