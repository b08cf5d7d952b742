/*
 * Turns the program's arguments into a BridgeArguments and checks the text of a token file. One
 * pass over the arguments fills the option fields and collects the rest as positionals; after it,
 * the positionals, or the Z38.INI text when there are none, become the PortChoice. Both sources
 * end in checkSettings, so they meet the same limits. Failures leave as exceptions, so a caller
 * gets no half-filled result.
 */
#include "bridge/BridgeArguments.h"

#include "z38/cli/CommandLine.h"
#include "z38/window/Configuracao.h"
#include "platform/core/IntegerConversion.h"
#include "platform/core/ProfileFile.h"
#include "driver/SerialSettings.h"

#include <algorithm>
#include <vector>

namespace bridge {
namespace {

constexpr int32_t highestTcpPort = 65535;

uint16_t listenPortOf(const std::string &text)
{
    const int32_t port = platform::strToInt(text);
    if (port < 0 || port > highestTcpPort)
        throw UsageError("--listen takes a TCP port from 0 to 65535, not " + text);
    // The range check has to come before this narrowing: 65536 would wrap to 0, which asks the
    // system to pick a port.
    return static_cast<uint16_t>(port);
}

// The value after option `name` at `index`, moving past it.
const std::string &valueOf(const z38::CommandLine &arguments, int &index, const std::string &name)
{
    // count() is itself a valid index, so an option at index 3 of 3 has no value: 4 > 3 throws.
    if (index + 1 > arguments.count())
        throw UsageError(name + " needs a value");
    // Moves the caller's loop index onto the value, so the loop's own increment then goes on to
    // the argument after it.
    return arguments.at(++index);
}

// `where` opens the message, so the user learns whether the file or the command line is at fault.
void checkSettings(const PortChoice &port, const std::string &where)
{
    if (port.porta < 1)
        throw UsageError(where + ": the port is a COM number from 1, not " + std::to_string(port.porta));
    if (!z38driver::settingsFromIndices(port.baudRate, port.dataBits, port.paridade))
        throw UsageError(where + ": BAUD 0-2, BITS 0-1 and PARITY 0-3 are indices of their tables");
}

// The port and settings Z38's window last used (its option indices).
PortChoice portChoiceOf(std::string_view z38Ini)
{
    namespace cfg = z38::configuracao;
    PortChoice port;
    // The file counts ports from 0 and porta from 1: a stored 0 is COM1, and a stored -1 becomes
    // 0, which checkSettings refuses.
    port.porta = platform::profile::readInteger(z38Ini, cfg::secao, cfg::serial, cfg::serialPadrao) + 1;
    port.baudRate = platform::profile::readInteger(z38Ini, cfg::secao, cfg::baudRate, cfg::baudRatePadrao);
    port.dataBits = platform::profile::readInteger(z38Ini, cfg::secao, cfg::dataBits, cfg::dataBitsPadrao);
    port.paridade = platform::profile::readInteger(z38Ini, cfg::secao, cfg::paridade, cfg::paridadePadrao);
    checkSettings(port, std::string(cfg::arquivo));
    return port;
}

PortChoice portChoiceOf(const std::vector<std::string> &positional)
{
    // An empty list goes to Z38.INI instead, so one to three values are an error and are not
    // filled up from the file.
    if (positional.size() != 4)
        throw UsageError("PORT BAUD BITS PARITY are needed, " + std::to_string(positional.size()) + " given");
    // Converted from the last to the first, as Z38 does, so an error names
    // the highest-numbered invalid one.
    PortChoice port;
    port.paridade = platform::strToInt(positional[3]);
    port.dataBits = platform::strToInt(positional[2]);
    port.baudRate = platform::strToInt(positional[1]);
    port.porta = platform::strToInt(positional[0]);
    checkSettings(port, "the command line");
    return port;
}

}  // namespace

BridgeArguments parseBridgeArguments(const z38::CommandLine &arguments, std::string_view z38Ini)
{
    BridgeArguments parsed;
    std::vector<std::string> positional;
    for (int index = 1; index <= arguments.count(); ++index) {
        const std::string &argument = arguments.at(index);
        // A bare "--" or a single dash falls through to the positionals, so "-1" reaches the
        // integer conversion instead of being called an unknown option. A repeated option
        // overwrites its earlier value.
        if (argument == "--listen")
            parsed.listenPort = listenPortOf(valueOf(arguments, index, argument));
        else if (argument == "--bind")
            parsed.bindAddress = valueOf(arguments, index, argument);
        else if (argument == "--token-file")
            parsed.tokenFile = valueOf(arguments, index, argument);
        else if (argument.size() > 2 && argument.starts_with("--"))
            throw UsageError("unknown option " + argument);
        else
            positional.push_back(argument);
    }
    // Checked after the loop so that the two options may come in either order.
    if (parsed.tokenFile && !parsed.bindAddress)
        throw UsageError("--token-file goes with --bind");
    parsed.port = positional.empty() ? portChoiceOf(z38Ini) : portChoiceOf(positional);
    return parsed;
}

std::string tokenFromFile(const std::string &text)
{
    std::string token = text;
    if (token.ends_with("\n"))
        token.pop_back();
    // After the "\n", so that a "\r\n" ending goes whole. One line end is removed at most; a
    // second one fails the character check below.
    if (token.ends_with("\r"))
        token.pop_back();
    if (token.size() < minimumTokenLength)
        throw UsageError("the token must be at least " + std::to_string(minimumTokenLength) + " characters long");
    // Bytes from 0x80 up fail whether char is signed (negative, so not above ' ') or unsigned (not
    // below 0x7f).
    if (!std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; }))
        throw UsageError("the token may hold visible ASCII characters only, on one line");
    return token;
}

std::string usage()
{
    return "usage: scale-bridge [PORT BAUD BITS PARITY] [--listen N] [--bind ADDRESS --token-file FILE]\n"
           "  PORT 1-4 (COMn), BAUD 0 = 2400, 1 = 4800, 2 = 9600, BITS 0 = 7, 1 = 8,\n"
           "  PARITY 0 none, 1 odd, 2 even, 3 space; without them, Z38's own settings (Z38.INI);\n"
           "  --listen the TCP port (default " +
           std::to_string(defaultListenPort) +
           "; 0 picks a free one)\n"
           "  --bind ADDRESS serves that address instead of 127.0.0.1 and ::1; unless it is one\n"
           "  of those, every request must then carry the token in FILE (Authorization: Bearer)\n";
}

}  // namespace bridge
