// A scripted stand-in for the scale driver: each test makes its own, sets
// each answer and reads back every call made.
#pragma once

#include "z38/common/Driver.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scripted {

enum class Entry { AbrePorta, FechaPorta, PegaPeso };

struct Call {
    Entry entry;
    std::vector<int32_t> arguments;  // AbrePorta: 4 values; PegaPeso: the mode; FechaPorta: none
    std::string folder;              // PegaPeso: the folder text as received
};

struct PesoAnswer {
    int32_t result = 1;
    std::string bytes;       // written into the caller's buffer as they are (add the NUL yourself)
    std::string throwWhat;   // when not empty, PegaPeso throws std::runtime_error(throwWhat)
};

// A weight text with its NUL, ready for PesoAnswer::bytes.
inline std::string weightText(const std::string &text) { return text + std::string(1, '\0'); }

// Holds readings inside the driver until the test lets them go: a scale
// that has not answered yet, for as long as the test needs. Open at first.
// A copy is a new open gate.
class ReadingGate {
public:
    ReadingGate() = default;
    ReadingGate(const ReadingGate &) {}
    ReadingGate &operator=(const ReadingGate &) { return *this; }

    // Readings wait at the gate from now on.
    void close();
    // Every waiting reading goes, and later ones pass.
    void open();
    // One waiting reading goes (waiting for one to come, up to `limit`);
    // the gate stays closed. False when none came.
    bool releaseOne(std::chrono::seconds limit = std::chrono::seconds(30));
    // Waits until `count` readings wait at the gate, up to `limit` (a bound
    // for a broken program, never reached by a working one).
    bool awaitHeld(int count = 1, std::chrono::seconds limit = std::chrono::seconds(30));
    int held() const;
    // The thread of the last reading that came to the gate.
    std::thread::id lastThread() const;

    // Called by the driver in each reading.
    void pass();

    // Opens the gate when it ends, so that no reading stays held after a
    // test that failed half-way (the window's end waits for the reading).
    struct OpenAtEnd {
        ReadingGate &gate;
        ~OpenAtEnd() { gate.open(); }
    };

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int held_ = 0;
    int released_ = 0;  // waiting readings let go one by one, not yet gone
    std::thread::id lastThread_;
};

// Every result starts as 1 and every reading as "00000". The calls may come
// from any thread; the gate holds readings.
class ScriptedDriver final : public z38::Driver {
public:
    int32_t AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade) override;
    int32_t FechaPorta() override;
    int32_t PegaPeso(int32_t modo, char *peso, const char *pasta) override;

    void setAbrePortaResult(int32_t result) { const std::lock_guard lock(lock_.mutex); abreResult_ = result; }
    void setFechaPortaResult(int32_t result) { const std::lock_guard lock(lock_.mutex); fechaResult_ = result; }
    // The answer of every reading once the queue is empty.
    void setPegaPesoDefault(const PesoAnswer &answer) { const std::lock_guard lock(lock_.mutex); pesoDefault_ = answer; }
    // Answers taken one per reading before the default applies.
    void queuePegaPeso(const PesoAnswer &answer) { const std::lock_guard lock(lock_.mutex); pesoQueue_.push_back(answer); }

    // Runs inside PegaPeso, on the thread that calls the driver, before it
    // answers: lets a test act while a reading is in progress (press a
    // button of a window that calls the driver on its own thread, say, as a
    // driver that lets events through would allow).
    std::function<void()> duringPegaPeso;

    std::vector<Call> calls() const;
    std::size_t countCalls(Entry entry) const;
    // The most calls that were in the driver at once.
    int mostAtOnce() const;

    ReadingGate gate;

private:
    // A copy has a mutex of its own.
    struct Lock {
        Lock() = default;
        Lock(const Lock &) {}
        Lock &operator=(const Lock &) { return *this; }
        mutable std::mutex mutex;
    };
    // Counts the calls in the driver while it lives.
    struct Inside {
        ScriptedDriver &driver;
        explicit Inside(ScriptedDriver &d);
        ~Inside();
    };
    void record(Call call);

    Lock lock_;
    int inside_ = 0;
    int mostAtOnce_ = 0;
    int32_t abreResult_ = 1;
    int32_t fechaResult_ = 1;
    PesoAnswer pesoDefault_{1, weightText("00000"), {}};
    std::deque<PesoAnswer> pesoQueue_;
    std::vector<Call> log_;
};

}  // namespace scripted
