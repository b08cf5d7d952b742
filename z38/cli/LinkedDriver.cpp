/*
 * Passes each call on, arguments and result unchanged, to the linked library.
 */
#include "z38/cli/LinkedDriver.h"

namespace z38 {

int32_t LinkedDriver::AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    // Without the leading :: the method would call itself.
    return ::AbrePorta(porta, baudRate, dataBits, paridade);
}

int32_t LinkedDriver::FechaPorta()
{
    return ::FechaPorta();
}

int32_t LinkedDriver::PegaPeso(int32_t modo, char *peso, const char *pasta)
{
    return ::PegaPeso(modo, peso, pasta);
}

}  // namespace z38
