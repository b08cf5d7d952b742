// The window's calls to the scale driver. A reading holds its caller until
// the scale has answered, a second when the scale is silent: made on a
// thread of their own, they leave the window free to repaint and take input
// meanwhile.
#pragma once

#include <QObject>
#include <QThread>

#include <cstdint>
#include <exception>
#include <functional>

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

// The calls on a thread of their own.
class ThreadedDriverCalls final : public DriverCalls {
public:
    ThreadedDriverCalls();
    // Calls still queued are not made.
    ~ThreadedDriverCalls() override;

    void post(Call call, Done done) override;
    int32_t runAndWait(const Call &call) override;

private:
    QThread thread_;
    QObject caller_;    // lives on thread_: the calls are its events
    QObject receiver_;  // lives on the window's thread: the results are its events
};

// The calls made right on the window's thread, `done` before post()
// returns: the window as its first version was, for comparison.
class DirectDriverCalls final : public DriverCalls {
public:
    void post(Call call, Done done) override;
    int32_t runAndWait(const Call &call) override { return call(); }
};

}  // namespace z38
