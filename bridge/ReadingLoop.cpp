/*
 * Runs one thread that opens the port when needed, reads, and hands one report per pass to the
 * callback, whether a weight or a failure. After a weight the next reading starts at once; after a
 * failure the loop first rests for what is left of a minimum interval. The stop flag is shared
 * under the mutex and checked before each reading and during the rest.
 */
#include "bridge/ReadingLoop.h"

#include "driver/ScaleSession.h"

#include <algorithm>

namespace bridge {
namespace {

using namespace std::chrono_literals;

// A failure that came at once (no device, no permission) is not asked again
// sooner than this: the loop must not spin on a port it cannot open.
constexpr std::chrono::milliseconds failedReadingInterval = 250ms;

WeightReport reportOf(const z38driver::SessionReading &reading, SteadyClock::time_point startedAt)
{
    WeightReport report;
    report.ok = reading.outcome.ok();
    report.text = reading.weight;
    report.stable = reading.stable;
    report.reason = reading.outcome.reason();
    report.why = reading.outcome.why();
    report.readAt = reading.readAt;
    report.startedAt = startedAt;
    return report;
}

WeightReport openFailure(const z38driver::Outcome &outcome, SteadyClock::time_point startedAt)
{
    // No exchange took place, so nothing has set a reading time; the moment of the failure stands
    // in for it.
    z38driver::SessionReading reading;
    reading.outcome = outcome;
    reading.readAt = WallClock::now();
    return reportOf(reading, startedAt);
}

std::chrono::milliseconds pauseAfterFailure(SteadyClock::time_point startedAt)
{
    // The time already spent counts towards the interval: a failure after 40 ms rests 210 ms, one
    // after 1000 ms rests none.
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - startedAt);
    return std::max(failedReadingInterval - taken, 0ms);
}

}  // namespace

ReadingLoop::ReadingLoop(PortChoice port, z38driver::PortMap portMap, Publish publish)
    : port_(port), portMap_(std::move(portMap)), publish_(std::move(publish))
{
}

void ReadingLoop::start() { thread_ = std::thread([this] { run(); }); }

void ReadingLoop::stop()
{
    {
        // Set under the lock, so the change cannot fall between rest() testing the flag and going
        // to sleep, where the notification would be lost.
        const std::lock_guard lock(guard_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Makes a second call harmless, such as the destructor's after an explicit stop(), and a call
    // without start().
    if (thread_.joinable())
        thread_.join();
}

bool ReadingLoop::rest(std::chrono::milliseconds pause)
{
    std::unique_lock lock(guard_);
    // wait_for returns the flag's value at the end, hence the negation: a full pause gives true, a
    // stop gives false.
    return !wake_.wait_for(lock, pause, [this] { return stopping_; });
}

void ReadingLoop::run()
{
    z38driver::ScaleSession session;
    for (;;) {
        {
            const std::lock_guard lock(guard_);
            if (stopping_)
                break;
        }
        const SteadyClock::time_point startedAt = SteadyClock::now();
        WeightReport report;
        // An open port is kept from one reading to the next; a new open is tried only once the
        // session no longer holds it.
        if (!session.holdsPort()) {
            const z38driver::Outcome opened =
                session.open(port_.porta, port_.baudRate, port_.dataBits, port_.paridade, portMap_);
            if (!opened)
                report = openFailure(opened, startedAt);
        }
        if (session.holdsPort())
            report = reportOf(session.read(), startedAt);
        publish_(report);
        if (!report.ok && !rest(pauseAfterFailure(startedAt)))
            break;
    }
}

}  // namespace bridge
