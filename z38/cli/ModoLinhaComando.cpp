#include "ModoLinhaComando.h"

#include "IntegerConversion.h"

namespace z38 {

bool isBlank(const std::string &text)
{
    for (unsigned char c : text) {
        if (c > 32)
            return false;
    }
    return true;
}

void ModoLinhaComando(const CommandLine &arguments, Driver &driver,
                      const std::function<std::string()> &executableFolder)
{
    // Converted from the last to the first, so an error names the
    // highest-numbered invalid one and the driver is not called at all.
    const int32_t paridade = platform::strToInt(arguments.at(4));
    const int32_t dataBits = platform::strToInt(arguments.at(3));
    const int32_t baudRate = platform::strToInt(arguments.at(2));
    const int32_t porta = platform::strToInt(arguments.at(1));

    if (driver.AbrePorta(porta, baudRate, dataBits, paridade) != Z38_SUCCESS)
        return;

    const std::string pasta = isBlank(arguments.at(6)) ? executableFolder() : arguments.at(6);
    const int32_t modo = platform::strToInt(arguments.at(5));

    char peso[Z38_WEIGHT_BUFFER_SIZE] = {};
    driver.PegaPeso(modo, peso, pasta.c_str());
    driver.FechaPorta();
}

}  // namespace z38
