// Who may ask scale-bridge for what, decided from a request's head alone,
// before anything is read from the scale or sent back:
//  - the Host must name this machine's loopback (localhost, 127.0.0.1, [::1])
//    or the address the bridge was explicitly bound to, with the bridge's
//    port, so a web site that points its own name at 127.0.0.1 (DNS
//    rebinding) is refused;
//  - a page of another origin than the bridge's own may read only when its
//    origin is allowed in bridge.conf; a request a browser sends on behalf
//    of another site without an Origin (an <img> or <script> of that site)
//    is refused too;
//  - on a listener bound to a non-loopback address, every request but the
//    CORS preflight carries the token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bridge {

enum class Route { Page, Weight, Stream, Metrics, Preflight };

// What the request's head says; headers that were absent are nothing.
struct RequestHead {
    std::string_view method;
    std::string_view target;  // path and query, as sent
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
    std::optional<std::string_view> fetchSite;  // Sec-Fetch-Site
    std::optional<std::string_view> fetchMode;  // Sec-Fetch-Mode
    std::optional<std::string_view> authorization;
    std::optional<std::string_view> preflightMethod;          // Access-Control-Request-Method
    std::optional<std::string_view> preflightHeaders;         // Access-Control-Request-Headers
    std::optional<std::string_view> preflightPrivateNetwork;  // Access-Control-Request-Private-Network
    bool websocketUpgrade = false;
};

// The listening socket the request came through, and what the bridge allows.
struct Listener {
    uint16_t port = 0;
    std::string boundHost;  // a non-loopback address it was bound to, as a Host names it ("192.0.2.7", "[fd00::7]"), else empty
    std::optional<std::string> token;  // required on this listener when set
    std::vector<std::string> allowedOrigins;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Decision {
    int status = 200;      // 200: serve `route`; anything else: refuse with it
    Route route = Route::Page;
    std::string error;     // why, for a refusal
    Headers headers;       // CORS and the like, for either
};

Decision decide(const RequestHead &request, const Listener &listener);

// The origins of the bridge's own page on this listener.
std::vector<std::string> ownOrigins(const Listener &listener);

// True when `a` and `b` are equal, in a time that does not depend on where
// they differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace bridge
