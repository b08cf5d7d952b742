// bridge.conf beside scale-bridge: the web origins whose pages may read the
// weight, one line each.
//
//   # O caixa do navegador
//   allow-origin=https://pos.example
//   allow-origin=http://localhost:3000
//
// Blank lines and lines starting with '#' (after blanks) are skipped; blanks
// around '=' and at either end are allowed. An origin is a scheme (http or
// https), "://", a host name, an IPv4 address or a bracketed IPv6 address,
// and an optional port: what a browser sends in its Origin header. A path,
// a wildcard or anything else is refused, and so is the whole file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

inline constexpr const char *bridgeConfigFileName = "bridge.conf";
inline constexpr std::size_t bridgeConfigMaxSize = 64 * 1024;

struct ConfigProblem {
    std::size_t line = 0;  // counted from 1
    std::string why;
};

struct BridgeConfig {
    std::vector<std::string> allowedOrigins;  // each in the form browsers send it
    std::vector<ConfigProblem> problems;
};

BridgeConfig parseBridgeConfig(std::string_view text);

// The origin as a browser serialises it (scheme and host in lower case, the
// scheme's default port left out), or nothing with the reason in `why`.
std::optional<std::string> canonicalOrigin(std::string_view text, std::string &why);

// "bridge.conf line 3: ..." for each problem, one a line.
std::string describeProblems(const std::string &path, const std::vector<ConfigProblem> &problems);

}  // namespace bridge
