// scale-bridge's rules on any bytes: bridge.conf (every origin kept is one a
// browser could send, read back unchanged; problems in line order) and the
// request policy (a refusal never grants CORS; a page's origin is granted
// only when it is the bridge's own or an allowed one; only a known route is
// served), and the JSON a reading's text and reason become.
//
// Input: bridge.conf, then after a NUL byte the request's fields separated by
// NUL bytes: method, target, Host, Origin, Sec-Fetch-Site, Authorization.
#include "bridge/BridgeConfig.h"
#include "fuzz/Check.h"
#include "bridge/RequestPolicy.h"
#include "bridge/WeightReport.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t nul = text.find('\0');
        parts.push_back(text.substr(0, nul));
        if (nul == std::string_view::npos)
            return parts;
        text.remove_prefix(nul + 1);
    }
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

void checkConfig(const bridge::BridgeConfig &config, std::string_view text)
{
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const std::string &origin : config.allowedOrigins) {
        std::string why;
        const auto again = bridge::canonicalOrigin(origin, why);
        FUZZ_CHECK(again && *again == origin);
        FUZZ_CHECK(origin.find_first_of("/?#@*", origin.find("://") + 3) == std::string::npos);
    }
    std::size_t previous = 0;
    for (const bridge::ConfigProblem &problem : config.problems) {
        FUZZ_CHECK(problem.line > previous && problem.line <= lines);
        previous = problem.line;
    }
}

void checkDecision(const bridge::RequestHead &head, const bridge::Listener &listener)
{
    const bridge::Decision decision = bridge::decide(head, listener);
    const auto granted = std::find_if(decision.headers.begin(), decision.headers.end(),
                                      [](const auto &header) { return header.first == "Access-Control-Allow-Origin"; });
    if (granted != decision.headers.end()) {
        FUZZ_CHECK(decision.status != 400 && decision.status != 403);
        std::vector<std::string> known = bridge::ownOrigins(listener);
        known.insert(known.end(), listener.allowedOrigins.begin(), listener.allowedOrigins.end());
        FUZZ_CHECK(std::any_of(known.begin(), known.end(),
                               [&](const std::string &origin) { return lowered(origin) == lowered(granted->second); }));
    }
    if (decision.status == 200 || decision.status == 204)
        FUZZ_CHECK(head.host.has_value());
    else
        FUZZ_CHECK(decision.status >= 400 && decision.status < 500 && !decision.error.empty());
}

void checkJson(std::string_view text)
{
    const std::string json = bridge::jsonString(text);
    FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        FUZZ_CHECK(c >= 0x20 && c < 0x7f);
        if (json[i] == '\\')
            ++i;  // the escaped character
        else
            FUZZ_CHECK(json[i] != '"');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string_view> parts = fields(input);
    const bridge::BridgeConfig config = bridge::parseBridgeConfig(parts[0]);
    checkConfig(config, parts[0]);

    bridge::Listener listener;
    listener.port = 8338;
    listener.allowedOrigins = config.allowedOrigins;
    const auto part = [&](std::size_t i) -> std::optional<std::string_view> {
        if (i >= parts.size())
            return std::nullopt;
        return parts[i];
    };
    bridge::RequestHead head;
    head.method = part(1).value_or("GET");
    head.target = part(2).value_or("/");
    head.host = part(3);
    head.origin = part(4);
    head.fetchSite = part(5);
    head.authorization = part(6);
    head.websocketUpgrade = size % 2 == 1;
    checkDecision(head, listener);
    listener.token = "a-token-of-some-length";
    listener.boundHost = "192.0.2.7";
    checkDecision(head, listener);

    checkJson(input);
    return 0;
}
