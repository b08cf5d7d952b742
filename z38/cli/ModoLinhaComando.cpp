#include "z38/cli/ModoLinhaComando.h"

#include "platform/core/IntegerConversion.h"

#include <exception>
#include <optional>

namespace z38 {

bool isBlank(const std::string &text)
{
    for (unsigned char c : text) {
        if (c > 32)
            return false;
    }
    return true;
}

namespace {

std::string folderFor(const CommandLine &arguments, const std::function<std::string()> &executableFolder)
{
    return isBlank(arguments.at(6)) ? executableFolder() : arguments.at(6);
}

// A caller that goes by OK.TXT (or pastes the clipboard) after the run must
// not find an earlier run's weight there as if this run had delivered it. A
// reading while the port is closed fails, and the driver then takes back
// what an earlier reading left for the caller. The mode is converted quietly:
// a failed open shows no box, whatever argument 5 holds.
void withdrawAfterFailedOpen(const CommandLine &arguments, Driver &driver,
                             const std::function<std::string()> &executableFolder)
{
    const std::optional<int32_t> modo = platform::tryStrToInt(arguments.at(5));
    if (!modo || (*modo != Z38_DELIVER_TEXT_FILE && *modo != Z38_DELIVER_CLIPBOARD))
        return;
    std::string pasta;
    try {
        pasta = folderFor(arguments, executableFolder);
    } catch (const std::exception &) {
        // Best effort: a run that could not open the port still ends as
        // quietly as it always did.
        return;
    }
    char peso[Z38_WEIGHT_BUFFER_SIZE] = {};
    driver.PegaPeso(*modo, peso, pasta.c_str());
}

}  // namespace

void ModoLinhaComando(const CommandLine &arguments, Driver &driver,
                      const std::function<std::string()> &executableFolder)
{
    // Converted from the last to the first, so an error names the
    // highest-numbered invalid one and the driver is not called at all.
    const int32_t paridade = platform::strToInt(arguments.at(4));
    const int32_t dataBits = platform::strToInt(arguments.at(3));
    const int32_t baudRate = platform::strToInt(arguments.at(2));
    const int32_t porta = platform::strToInt(arguments.at(1));

    if (driver.AbrePorta(porta, baudRate, dataBits, paridade) != Z38_SUCCESS) {
        withdrawAfterFailedOpen(arguments, driver, executableFolder);
        return;
    }

    const int32_t modo = platform::strToInt(arguments.at(5));
    char peso[Z38_WEIGHT_BUFFER_SIZE] = {};
    driver.PegaPeso(modo, peso, folderFor(arguments, executableFolder).c_str());
    driver.FechaPorta();
}

}  // namespace z38
