#define Z38_BUILDING_DRIVER
#include "ScriptedDriver.h"

#include "z38.h"

#include <cstring>
#include <deque>
#include <stdexcept>

namespace scripted {
namespace {

// The script lives for the test process; tests run on one thread.
struct Script {
    int32_t abreResult = 1;
    int32_t fechaResult = 1;
    PesoAnswer pesoDefault{1, weightText("00000"), {}};
    std::deque<PesoAnswer> pesoQueue;
    void (*hook)(void *) = nullptr;
    void *hookContext = nullptr;
    std::vector<Call> log;
};

Script &script()
{
    static Script instance;
    return instance;
}

}  // namespace

void reset() { script() = Script{}; }
void setAbrePortaResult(int32_t result) { script().abreResult = result; }
void setFechaPortaResult(int32_t result) { script().fechaResult = result; }
void setPegaPesoDefault(const PesoAnswer &answer) { script().pesoDefault = answer; }
void queuePegaPeso(const PesoAnswer &answer) { script().pesoQueue.push_back(answer); }

void setDuringPegaPeso(void (*hook)(void *), void *context)
{
    script().hook = hook;
    script().hookContext = context;
}

std::vector<Call> calls() { return script().log; }

size_t countCalls(Entry entry)
{
    size_t count = 0;
    for (const Call &call : script().log)
        count += call.entry == entry ? 1 : 0;
    return count;
}

}  // namespace scripted

using namespace scripted;

extern "C" Z38_EXPORT int32_t Z38_CALL AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    script().log.push_back({Entry::AbrePorta, {porta, baudRate, dataBits, paridade}, {}});
    return script().abreResult;
}

extern "C" Z38_EXPORT int32_t Z38_CALL FechaPorta(void)
{
    script().log.push_back({Entry::FechaPorta, {}, {}});
    return script().fechaResult;
}

extern "C" Z38_EXPORT int32_t Z38_CALL PegaPeso(int32_t modo, char *peso, const char *pasta)
{
    script().log.push_back({Entry::PegaPeso, {modo}, pasta ? std::string(pasta) : std::string("<null>")});
    if (script().hook)
        script().hook(script().hookContext);
    PesoAnswer answer = script().pesoDefault;
    if (!script().pesoQueue.empty()) {
        answer = script().pesoQueue.front();
        script().pesoQueue.pop_front();
    }
    if (!answer.throwWhat.empty())
        throw std::runtime_error(answer.throwWhat);
    std::memcpy(peso, answer.bytes.data(), answer.bytes.size());
    return answer.result;
}
