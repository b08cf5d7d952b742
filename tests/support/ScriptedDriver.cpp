#include "ScriptedDriver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace scripted {

int32_t ScriptedDriver::AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    log_.push_back({Entry::AbrePorta, {porta, baudRate, dataBits, paridade}, {}});
    return abreResult_;
}

int32_t ScriptedDriver::FechaPorta()
{
    log_.push_back({Entry::FechaPorta, {}, {}});
    return fechaResult_;
}

int32_t ScriptedDriver::PegaPeso(int32_t modo, char *peso, const char *pasta)
{
    log_.push_back({Entry::PegaPeso, {modo}, pasta ? std::string(pasta) : std::string("<null>")});
    if (duringPegaPeso) {
        // A copy runs, so the hook may replace or clear itself.
        const std::function<void()> hook = duringPegaPeso;
        hook();
    }
    PesoAnswer answer = pesoDefault_;
    if (!pesoQueue_.empty()) {
        answer = pesoQueue_.front();
        pesoQueue_.pop_front();
    }
    if (!answer.throwWhat.empty())
        throw std::runtime_error(answer.throwWhat);
    std::memcpy(peso, answer.bytes.data(), answer.bytes.size());
    return answer.result;
}

std::size_t ScriptedDriver::countCalls(Entry entry) const
{
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [entry](const Call &call) { return call.entry == entry; }));
}

}  // namespace scripted
