#define Z38_BUILDING_DRIVER
#include "tests/amostra/ScriptedLibrary.h"

namespace {

// A library's entry points carry no context: the one binding of the test
// process, set by each test for its own driver.
scripted::ScriptedDriver *bound = nullptr;

}  // namespace

void amostra_testing::bindScriptedDriver(scripted::ScriptedDriver *driver)
{
    bound = driver;
}

extern "C" Z38_EXPORT int32_t Z38_CALL AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    return bound != nullptr ? bound->AbrePorta(porta, baudRate, dataBits, paridade) : Z38_FAILURE;
}

extern "C" Z38_EXPORT int32_t Z38_CALL FechaPorta(void)
{
    return bound != nullptr ? bound->FechaPorta() : Z38_FAILURE;
}

extern "C" Z38_EXPORT int32_t Z38_CALL PegaPeso(int32_t modo, char *peso, const char *pasta)
{
    return bound != nullptr ? bound->PegaPeso(modo, peso, pasta) : Z38_FAILURE;
}
