/*
 * Answers the scale driver's calls with values a test sets, while logging the calls and counting
 * how many overlap. A reading is logged first, waits at the gate, runs the hook and only then
 * picks its answer, so an answer set while it is held still applies to it. The driver's mutex is
 * free during the wait and the hook, so a test can use the setters and the log meanwhile.
 */
#include "tests/support/ScriptedDriver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace scripted {

void ReadingGate::close()
{
    const std::lock_guard lock(mutex_);
    closed_ = true;
}

void ReadingGate::open()
{
    const std::lock_guard lock(mutex_);
    closed_ = false;
    changed_.notify_all();
}

bool ReadingGate::releaseOne(std::chrono::seconds limit)
{
    std::unique_lock lock(mutex_);
    // Counts only readings not yet promised a release: with held_ 2 and released_ 1 another may
    // go, with both at 2 this waits for a new one.
    if (!changed_.wait_for(lock, limit, [&] { return held_ > released_; }))
        return false;
    ++released_;
    changed_.notify_all();
    return true;
}

bool ReadingGate::awaitHeld(int count, std::chrono::seconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_ - released_ >= count; });
}

int ReadingGate::held() const
{
    const std::lock_guard lock(mutex_);
    return held_ - released_;
}

std::thread::id ReadingGate::lastThread() const
{
    const std::lock_guard lock(mutex_);
    return lastThread_;
}

// A held reading leaves when the gate opens or when it takes one of the releases in released_.
// With one reading held, releaseOne() sets released_ to 1; the reading wakes and brings both
// counters back to 0.
void ReadingGate::pass()
{
    std::unique_lock lock(mutex_);
    lastThread_ = std::this_thread::get_id();
    if (!closed_)
        return;
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !closed_ || released_ > 0; });
    if (released_ > 0)
        --released_;
    --held_;
    changed_.notify_all();
}

ScriptedDriver::Inside::Inside(ScriptedDriver &d) : driver(d)
{
    const std::lock_guard lock(driver.lock_.mutex);
    // Counts this call before comparing, so a call that runs alone gives 1.
    driver.mostAtOnce_ = std::max(driver.mostAtOnce_, ++driver.inside_);
}

ScriptedDriver::Inside::~Inside()
{
    const std::lock_guard lock(driver.lock_.mutex);
    --driver.inside_;
}

void ScriptedDriver::record(Call call)
{
    const std::lock_guard lock(lock_.mutex);
    log_.push_back(std::move(call));
}

int32_t ScriptedDriver::AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    // Declared before the lock below and so destroyed after it: the destructor of Inside takes the
    // same mutex, which is not recursive.
    const Inside inside(*this);
    record({Entry::AbrePorta, {porta, baudRate, dataBits, paridade}, {}});
    const std::lock_guard lock(lock_.mutex);
    return abreResult_;
}

int32_t ScriptedDriver::FechaPorta()
{
    const Inside inside(*this);
    record({Entry::FechaPorta, {}, {}});
    const std::lock_guard lock(lock_.mutex);
    return fechaResult_;
}

int32_t ScriptedDriver::PegaPeso(int32_t modo, char *peso, const char *pasta)
{
    const Inside inside(*this);
    record({Entry::PegaPeso, {modo}, pasta ? std::string(pasta) : std::string("<null>")});
    gate.pass();
    if (duringPegaPeso) {
        // A copy runs, so the hook may replace or clear itself.
        const std::function<void()> hook = duringPegaPeso;
        hook();
    }
    PesoAnswer answer;
    {
        const std::lock_guard lock(lock_.mutex);
        answer = pesoDefault_;
        if (!pesoQueue_.empty()) {
            answer = pesoQueue_.front();
            pesoQueue_.pop_front();
        }
    }
    if (!answer.throwWhat.empty())
        throw std::runtime_error(answer.throwWhat);
    // Copies exactly the scripted bytes and adds no NUL; the default answer writes 6, "00000" and
    // its NUL. The caller's buffer must have room for them.
    std::memcpy(peso, answer.bytes.data(), answer.bytes.size());
    return answer.result;
}

std::vector<Call> ScriptedDriver::calls() const
{
    const std::lock_guard lock(lock_.mutex);
    return log_;
}

std::size_t ScriptedDriver::countCalls(Entry entry) const
{
    const std::lock_guard lock(lock_.mutex);
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [entry](const Call &call) { return call.entry == entry; }));
}

int ScriptedDriver::mostAtOnce() const
{
    const std::lock_guard lock(lock_.mutex);
    return mostAtOnce_;
}

}  // namespace scripted
