// A scripted stand-in for the scale driver, for tests of the windows.
//
// The library exports the driver's three entry points (it is built as
// libz38.so in its own folder) plus the control functions below, so a test
// sets each answer and reads back every call made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define SCRIPTED_EXPORT __attribute__((visibility("default")))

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

// Clears the call log and all answers: results become 1, readings "00000".
SCRIPTED_EXPORT void reset();

SCRIPTED_EXPORT void setAbrePortaResult(int32_t result);
SCRIPTED_EXPORT void setFechaPortaResult(int32_t result);

// The answer of every reading once the queue is empty.
SCRIPTED_EXPORT void setPegaPesoDefault(const PesoAnswer &answer);
// Answers taken one per reading before the default applies.
SCRIPTED_EXPORT void queuePegaPeso(const PesoAnswer &answer);

// Called inside PegaPeso before it answers: lets a test act while a reading
// is in progress (for example press a button, as a driver that lets events
// through would allow).
SCRIPTED_EXPORT void setDuringPegaPeso(void (*hook)(void *), void *context);

SCRIPTED_EXPORT std::vector<Call> calls();
SCRIPTED_EXPORT size_t countCalls(Entry entry);

// A weight text with its NUL, ready for PesoAnswer::bytes.
inline std::string weightText(const std::string &text) { return text + std::string(1, '\0'); }

}  // namespace scripted
