/*
 * Turns a request's head into a status, a route and response headers, without I/O or stored state.
 * The checks run in a fixed order and the first that fails decides: Host, origin, preflight,
 * token, method, path, and last whether a WebSocket upgrade fits the route. Once the origin has
 * passed, its CORS headers go with each later answer, refusals included, so that the calling page
 * can read why it was refused.
 */
#include "bridge/RequestPolicy.h"

#include <algorithm>
#include <cctype>

namespace bridge {
namespace {

constexpr std::string_view bearerPrefix = "Bearer ";
constexpr std::string_view tokenParameter = "token=";
constexpr const char *preflightMaxAge = "600";

// The sizes are compared first because std::equal would otherwise read past a shorter `b`. The
// casts are needed because std::tolower is undefined for negative values, which a plain char can
// hold.
bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> hostsOf(const Listener &listener)
{
    std::vector<std::string> hosts{"localhost", "127.0.0.1", "[::1]"};
    if (!listener.boundHost.empty())
        hosts.push_back(listener.boundHost);
    return hosts;
}

// The whole value must match, port included: with port 8080, "LOCALHOST:8080" passes, while
// "localhost" and "localhost:8081" do not.
bool hostAllowed(std::string_view host, const Listener &listener)
{
    const std::string port = std::to_string(listener.port);
    for (const std::string &name : hostsOf(listener)) {
        if (equalIgnoringCase(host, name + ":" + port))
            return true;
        // A browser leaves the scheme's default port out of Host.
        if (listener.port == 80 && equalIgnoringCase(host, name))
            return true;
    }
    return false;
}

bool originAllowed(std::string_view origin, const Listener &listener)
{
    const auto matches = [&](const std::string &allowed) { return equalIgnoringCase(origin, allowed); };
    const std::vector<std::string> own = ownOrigins(listener);
    return std::any_of(own.begin(), own.end(), matches) ||
           std::any_of(listener.allowedOrigins.begin(), listener.allowedOrigins.end(), matches);
}

// A request a browser makes for another site's page without saying whose
// (an image, a script, a style sheet of that page). Following a link is no
// such request: its answer goes to the user's own tab.
bool crossSiteWithoutOrigin(const RequestHead &request)
{
    if (request.origin || !request.fetchSite)
        return false;
    // "same-site" is refused as well, since a site is wider than an origin: a page on another port
    // of localhost is same-site with the bridge.
    const bool otherSite = *request.fetchSite == "cross-site" || *request.fetchSite == "same-site";
    // An absent mode also differs from "navigate", so such a request counts as cross-site.
    return otherSite && request.fetchMode != std::optional<std::string_view>("navigate");
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string_view> tokenInQuery(std::string_view target)
{
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    // For "/weight?a=1&token=xyz" the first pass looks at "a=1" and leaves "token=xyz", whose
    // value the second returns. The first token parameter wins, and its value is taken as sent,
    // without percent-decoding.
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        // Without a further '&', `amp` is npos and substr takes all that is left; the query is
        // then emptied below, which ends the loop.
        const std::string_view pair = query.substr(0, amp);
        if (pair.substr(0, tokenParameter.size()) == tokenParameter)
            return pair.substr(tokenParameter.size());
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return std::nullopt;
}

bool tokenPresented(const RequestHead &request, const std::string &token)
{
    if (request.authorization && request.authorization->substr(0, bearerPrefix.size()) == bearerPrefix &&
        sameSecret(request.authorization->substr(bearerPrefix.size()), token))
        return true;
    // Also tried when a header was sent but did not match. A browser's WebSocket cannot set
    // Authorization, so a page opening the stream has to put the token in the query.
    const auto inQuery = tokenInQuery(request.target);
    return inQuery && sameSecret(*inQuery, token);
}

std::optional<Route> routeOf(std::string_view path)
{
    if (path == "/")
        return Route::Page;
    if (path == "/weight")
        return Route::Weight;
    if (path == "/stream")
        return Route::Stream;
    if (path == "/metrics")
        return Route::Metrics;
    return std::nullopt;
}

Decision refusal(int status, std::string error, Headers headers = {})
{
    // The route is a mere filler here; with a status other than 200 it is not to be served.
    return {status, Route::Page, std::move(error), std::move(headers)};
}

Headers corsHeaders(const RequestHead &request)
{
    if (!request.origin)
        return {};
    // The origin is echoed instead of "*", so the answer differs by caller; Vary keeps a cache
    // from giving one origin's answer to another.
    return {{"Access-Control-Allow-Origin", std::string(*request.origin)}, {"Vary", "Origin"}};
}

// Only the token's header may be asked for; a browser refuses the request
// itself when the preflight does not list what it wants to send.
Decision preflight(const RequestHead &request, Headers headers)
{
    // An absent method header compares unequal to "GET", so a plain OPTIONS request ends here too.
    if (!request.origin || request.preflightMethod != std::optional<std::string_view>("GET"))
        return refusal(405, "only GET may be asked for", {{"Allow", "GET, OPTIONS"}});
    headers.emplace_back("Access-Control-Allow-Methods", "GET");
    if (request.preflightHeaders && equalIgnoringCase(*request.preflightHeaders, "authorization"))
        headers.emplace_back("Access-Control-Allow-Headers", "Authorization");
    if (request.preflightPrivateNetwork && equalIgnoringCase(*request.preflightPrivateNetwork, "true"))
        headers.emplace_back("Access-Control-Allow-Private-Network", "true");
    headers.emplace_back("Access-Control-Max-Age", preflightMaxAge);
    return {204, Route::Preflight, {}, std::move(headers)};
}

}  // namespace

std::vector<std::string> ownOrigins(const Listener &listener)
{
    std::vector<std::string> origins;
    const std::string port = listener.port == 80 ? std::string() : ":" + std::to_string(listener.port);
    for (const std::string &host : hostsOf(listener))
        origins.push_back("http://" + host + port);
    return origins;
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // Starts at 1 for unequal sizes. The shorter text is padded with zero bytes below, so without
    // this "ab" would equal "ab" followed by a zero byte.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        // Differences are gathered with no early exit, so the number of passes depends on the
        // longer size and not on where the first mismatch lies.
        difference |= static_cast<unsigned char>(x ^ y);
    }
    return difference == 0;
}

Decision decide(const RequestHead &request, const Listener &listener)
{
    if (!request.host)
        return refusal(400, "the request names no Host");
    if (!hostAllowed(*request.host, listener))
        return refusal(403, "Host '" + std::string(*request.host) + "' is not this bridge");
    if (request.origin && !originAllowed(*request.origin, listener))
        return refusal(403, "origin '" + std::string(*request.origin) + "' is not allowed in bridge.conf");
    if (crossSiteWithoutOrigin(request))
        return refusal(403, "a request of another site without its origin");

    Headers headers = corsHeaders(request);
    // Has to come before the token check: browsers send a preflight without credentials, so asking
    // for the token here would block each page that wants to send it.
    if (request.method == "OPTIONS")
        return preflight(request, std::move(headers));
    if (listener.token && !tokenPresented(request, *listener.token)) {
        headers.emplace_back("WWW-Authenticate", "Bearer");
        return refusal(401, "this address needs the bridge's token", std::move(headers));
    }
    if (request.method != "GET") {
        headers.emplace_back("Allow", "GET, OPTIONS");
        return refusal(405, "only GET is served", std::move(headers));
    }
    const auto route = routeOf(pathOf(request.target));
    if (!route)
        return refusal(404, "nothing at " + std::string(pathOf(request.target)), std::move(headers));
    // Both must agree: the stream needs an upgrade and the other routes must not have one. Plain
    // GET /stream gives 426, an upgrade at /weight gives 404.
    if ((*route == Route::Stream) != request.websocketUpgrade) {
        if (*route == Route::Stream) {
            headers.emplace_back("Upgrade", "websocket");
            return refusal(426, "/stream is a WebSocket", std::move(headers));
        }
        return refusal(404, "no WebSocket at " + std::string(pathOf(request.target)), std::move(headers));
    }
    return {200, *route, {}, std::move(headers)};
}

}  // namespace bridge
