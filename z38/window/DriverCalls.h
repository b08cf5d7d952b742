// The window's calls to the scale driver. A reading holds its caller until
// the scale has answered, a second when the scale is silent: made on a
// thread of their own, they leave the window free to repaint and take input
// meanwhile.
#pragma once

#include <QObject>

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

    virtual ~DriverCalls() = default;

    // Queues `call`; `done` runs on the window's thread once it has returned.
    virtual void post(Call call, Done done) = 0;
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
    int32_t runAndWait(const Call &call) override;

private:
    void enqueue(std::function<void()> job);
    void serve();

    QObject receiver_;  // lives on the window's thread: the results are its events
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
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
