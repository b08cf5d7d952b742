// A scripted stand-in for the scale driver: each test makes its own, sets
// each answer and reads back every call made.
#pragma once

#include "UConstantes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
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

// Every result starts as 1 and every reading as "00000".
class ScriptedDriver final : public z38::Driver {
public:
    int32_t AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade) override;
    int32_t FechaPorta() override;
    int32_t PegaPeso(int32_t modo, char *peso, const char *pasta) override;

    void setAbrePortaResult(int32_t result) { abreResult_ = result; }
    void setFechaPortaResult(int32_t result) { fechaResult_ = result; }
    // The answer of every reading once the queue is empty.
    void setPegaPesoDefault(const PesoAnswer &answer) { pesoDefault_ = answer; }
    // Answers taken one per reading before the default applies.
    void queuePegaPeso(const PesoAnswer &answer) { pesoQueue_.push_back(answer); }

    // Runs inside PegaPeso before it answers: lets a test act while a
    // reading is in progress (press a button, say, as a driver that lets
    // events through would allow).
    std::function<void()> duringPegaPeso;

    const std::vector<Call> &calls() const { return log_; }
    std::size_t countCalls(Entry entry) const;

private:
    int32_t abreResult_ = 1;
    int32_t fechaResult_ = 1;
    PesoAnswer pesoDefault_{1, weightText("00000"), {}};
    std::deque<PesoAnswer> pesoQueue_;
    std::vector<Call> log_;
};

}  // namespace scripted
