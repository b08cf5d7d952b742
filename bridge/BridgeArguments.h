// scale-bridge's command line:
//
//   scale-bridge [PORT BAUD BITS PARITY] [--listen N] [--bind ADDRESS --token-file FILE]
//
// PORT BAUD BITS PARITY as Z38's command line takes them (COMn and the
// setting indices, the same integer rules); without them, the port and
// settings Z38's window keeps in Z38.INI beside the program (its defaults
// when there is none: COM1, 2400 baud, 7 data bits, even parity); --listen the TCP port (0: one the
// system picks); --bind one address to listen on instead of the loopback
// ones, which, when not loopback itself, needs --token-file.
#pragma once

#include "bridge/ReadingLoop.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace z38 {
class CommandLine;
}

namespace bridge {

inline constexpr uint16_t defaultListenPort = 8338;
// A token shorter than this could be guessed by a page that tries them.
inline constexpr std::size_t minimumTokenLength = 16;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BridgeArguments {
    PortChoice port;
    uint16_t listenPort = defaultListenPort;
    std::optional<std::string> bindAddress;
    std::optional<std::string> tokenFile;
};

// `z38Ini` is the text of Z38.INI beside the program (empty when none).
// Throws platform::EConvertError for a number that is none (as Z38 does),
// UsageError for anything else wrong.
BridgeArguments parseBridgeArguments(const z38::CommandLine &arguments, std::string_view z38Ini = {});

// The token in a token file's text: its one line without the line end.
// Throws UsageError when it is shorter than minimumTokenLength or holds
// anything but visible ASCII.
std::string tokenFromFile(const std::string &text);

std::string usage();

}  // namespace bridge
