/*
 * Reads configuration text into a list of allowed origins and a list of problems with their line
 * numbers. parseBridgeConfig cuts the text into lines and hands each value to canonicalOrigin,
 * which either returns one fixed spelling of the origin or says why it cannot. Because equal
 * origins end up as equal strings, plain comparison is enough to drop duplicates. A bad line is
 * recorded and reading goes on, so one run reports all the problems, which describeProblems turns
 * into text.
 */
#include "bridge/BridgeConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace bridge {
namespace {

constexpr std::string_view allowOriginKey = "allow-origin";
constexpr std::size_t maxHostLength = 253;

std::string_view trimmed(std::string_view text)
{
    // Lines are cut at '\n' alone, so '\r' counts as blank to let files with "\r\n" endings
    // through.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool isHostNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool isIPv6Character(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

// A host as it may stand in an origin: a name or IPv4 address, or an IPv6
// address in brackets.
bool validHost(std::string_view host)
{
    if (host.empty() || host.size() > maxHostLength)
        return false;
    // The size test refuses "[]", for which all_of over no characters would be true.
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               std::all_of(host.begin() + 1, host.end() - 1, isIPv6Character);
    return std::all_of(host.begin(), host.end(), isHostNameCharacter) && host.front() != '.' && host.front() != '-';
}

std::optional<unsigned> portNumber(std::string_view text)
{
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must be digits: "80a" stops before the end and a number too big for unsigned
    // sets the error. A leading zero is refused, so "080" is no second spelling of 80.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535 ||
        text.front() == '0')
        return std::nullopt;
    return port;
}

}  // namespace

std::optional<std::string> canonicalOrigin(std::string_view text, std::string &why)
{
    if (text == "*" || text == "null") {
        why = "'" + std::string(text) + "' is no single origin; name each origin allowed";
        return std::nullopt;
    }
    // Without a separator the substr takes the whole text, which is harmless as the next test
    // refuses it before separator + 3 is used.
    const std::size_t separator = text.find("://");
    const std::string scheme = lowered(text.substr(0, separator));
    if (separator == std::string_view::npos || (scheme != "http" && scheme != "https")) {
        why = "an origin starts with http:// or https://";
        return std::nullopt;
    }
    std::string_view authority = text.substr(separator + 3);
    if (authority.find_first_of("/?#@") != std::string_view::npos) {
        why = "an origin is a scheme, a host and a port only (no path, '/', '?', '#' or user)";
        return std::nullopt;
    }
    // A colon inside brackets belongs to the address. In "[::1]" the last colon (2) lies before
    // the bracket (4), so there is no port; in "[::1]:8080" it lies after it (5 > 4), and 8080 is
    // the port.
    const std::size_t closing = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    std::string_view host = authority;
    std::optional<unsigned> port;
    if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
        host = authority.substr(0, colon);
        port = portNumber(authority.substr(colon + 1));
        if (!port) {
            why = "the port after the host is no number from 1 to 65535";
            return std::nullopt;
        }
    }
    if (!validHost(host)) {
        why = "'" + std::string(host) + "' is no host name or address";
        return std::nullopt;
    }
    std::string origin = scheme + "://" + lowered(host);
    const unsigned defaultPort = scheme == "https" ? 443 : 80;
    if (port && *port != defaultPort)
        origin += ":" + std::to_string(*port);
    return origin;
}

BridgeConfig parseBridgeConfig(std::string_view text)
{
    BridgeConfig config;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so the numbers match the file's
        // lines, from 1.
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t equals = line.find('=');
        // The key must match in exact case, but blanks around '=' are allowed. A '#' starts a
        // comment at the head of a line only; after an origin it makes that origin invalid.
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != allowOriginKey) {
            config.problems.push_back({lineNumber, "not an 'allow-origin=ORIGIN' line"});
            continue;
        }
        std::string why;
        if (auto origin = canonicalOrigin(trimmed(line.substr(equals + 1)), why)) {
            if (std::find(config.allowedOrigins.begin(), config.allowedOrigins.end(), *origin) ==
                config.allowedOrigins.end())
                config.allowedOrigins.push_back(std::move(*origin));
        } else {
            config.problems.push_back({lineNumber, why});
        }
    }
    return config;
}

std::string describeProblems(const std::string &path, const std::vector<ConfigProblem> &problems)
{
    // Stays empty when there are no problems; otherwise each problem is a line of its own, ended
    // by "\n".
    std::string text;
    for (const ConfigProblem &problem : problems)
        text += path + " line " + std::to_string(problem.line) + ": " + problem.why + "\n";
    return text;
}

}  // namespace bridge
