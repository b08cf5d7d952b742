// Who may ask the bridge for what: each rule as a table of requests.
#include "bridge/RequestPolicy.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace {

// Builds request heads and listeners by hand and checks the Decision that decide() returns for
// them: status, route, headers and error text. Two listeners serve all tests, one on loopback only
// and one bound to a network address with a token. The tables start from a plain GET and change
// the few fields their rule is about, so a wrong status points at that rule. No connection is
// opened. Host and origin values carry this port number, which must agree with the listener's.
constexpr uint16_t port = 8338;

Listener loopback()
{
    Listener listener;
    listener.port = port;
    listener.allowedOrigins = {"https://pos.example", "http://localhost:3000"};
    return listener;
}

// Starts from loopback(), so a different answer can only come from the bound host and the token.
Listener boundWithToken()
{
    Listener listener = loopback();
    listener.boundHost = "192.0.2.7";
    listener.token = "s3cret-token-0123456789";
    return listener;
}

// Origin, the fetch fields and the authorization stay unset, as in a request from a command-line
// client.
RequestHead get(std::string_view target, std::string_view host = "127.0.0.1:8338")
{
    RequestHead head;
    head.method = "GET";
    head.target = target;
    head.host = host;
    return head;
}

// Gives the first header whose name matches exactly, case included; nullopt tells an absent header
// from an empty one.
std::optional<std::string> header(const Decision &decision, const std::string &name)
{
    for (const auto &[key, value] : decision.headers)
        if (key == name)
            return value;
    return std::nullopt;
}

// A host of nullopt means that the request had no Host header, which is answered 400 rather than
// 403.
struct HostCase {
    std::optional<std::string_view> host;
    int status;
};

TEST(RequestPolicyTest, AnswersOnlyItsOwnHostAndPort)
{
    for (const HostCase &c : std::initializer_list<HostCase>{
             {"127.0.0.1:8338", 200},
             {"localhost:8338", 200},
             {"LocalHost:8338", 200},
             {"[::1]:8338", 200},
             {"evil.example:8338", 403},     // a name rebound to 127.0.0.1
             {"127.0.0.1", 403},             // another port
             {"127.0.0.1:8339", 403},
             {"localhost.evil.example:8338", 403},
             {"192.0.2.7:8338", 403},        // not bound there
             {std::nullopt, 400},
         }) {
        RequestHead head = get("/weight");
        head.host = c.host;
        SCOPED_TRACE(std::string(c.host.value_or("(none)")));
        EXPECT_EQ(decide(head, loopback()).status, c.status);
    }
}

// The fetch fields decide where Origin is absent. Browsers send no Origin with a plain script tag
// or a followed link, so the mode separates the two: "no-cors" from another site is refused,
// "navigate" is let through.
struct OriginCase {
    std::optional<std::string_view> origin, fetchSite, fetchMode;
    int status;
};

TEST(RequestPolicyTest, ReadsOnlyForItsOwnPageAndAllowedOrigins)
{
    for (const OriginCase &c : std::initializer_list<OriginCase>{
             {std::nullopt, std::nullopt, std::nullopt, 200},            // curl, Prometheus
             {"http://127.0.0.1:8338", "same-origin", "cors", 200},     // its own page
             {"http://localhost:8338", "same-origin", "cors", 200},
             {"https://pos.example", "cross-site", "cors", 200},        // allowed in bridge.conf
             {"HTTPS://POS.EXAMPLE", "cross-site", "cors", 200},
             {"http://localhost:3000", "same-site", "cors", 200},
             {"https://evil.example", "cross-site", "cors", 403},
             {"http://pos.example", "cross-site", "cors", 403},         // another scheme
             {"https://pos.example:8443", "cross-site", "cors", 403},   // another port
             {"https://pos.example.evil.example", "cross-site", "cors", 403},
             {"null", "cross-site", "cors", 403},                        // a sandboxed page, a file
             {"http://127.0.0.1:9999", "same-site", "cors", 403},       // another program here
             {std::nullopt, "cross-site", "no-cors", 403},               // another site's <script src>
             {std::nullopt, "same-site", "no-cors", 403},
             {std::nullopt, "cross-site", "navigate", 200},              // a link followed in a tab
             {std::nullopt, "none", "navigate", 200},                    // typed into the address bar
         }) {
        RequestHead head = get("/weight");
        head.origin = c.origin;
        head.fetchSite = c.fetchSite;
        head.fetchMode = c.fetchMode;
        SCOPED_TRACE(std::string(c.origin.value_or("(none)")) + " " + std::string(c.fetchSite.value_or("")));
        const Decision decision = decide(head, loopback());
        EXPECT_EQ(decision.status, c.status);
        if (c.status == 200 && c.origin) {
            // The origin comes back as the request spelled it, capitals included, since a browser
            // compares the two. Vary keeps a cache from giving one origin's answer to another.
            EXPECT_EQ(header(decision, "Access-Control-Allow-Origin"), std::string(*c.origin));
            EXPECT_EQ(header(decision, "Vary"), "Origin");
        } else {
            EXPECT_EQ(header(decision, "Access-Control-Allow-Origin"), std::nullopt);
        }
    }
}

// Browsers let any page open a WebSocket and do not apply CORS to it, so the origin has to be
// refused here, before the upgrade. The last step shows that an own origin does not make up for a
// foreign host.
TEST(RequestPolicyTest, UpgradesToTheStreamOnlyForAllowedOrigins)
{
    RequestHead head = get("/stream");
    head.websocketUpgrade = true;
    head.origin = "https://pos.example";
    EXPECT_EQ(decide(head, loopback()).status, 200);
    EXPECT_EQ(decide(head, loopback()).route, Route::Stream);
    head.origin = "https://evil.example";
    EXPECT_EQ(decide(head, loopback()).status, 403);
    head.origin = "http://127.0.0.1:8338";
    head.host = "evil.example:8338";
    EXPECT_EQ(decide(head, loopback()).status, 403);
}

// The route is compared only for status 200; in the refused rows Route::Page merely fills the
// field.
struct RouteCase {
    std::string_view method, target;
    bool upgrade;
    int status;
    Route route;
};

TEST(RequestPolicyTest, RoutesAndRefusesWhatItDoesNotServe)
{
    // The query is left out when the path is matched. /stream without an upgrade gets 426, an
    // upgrade on any other path tested gets 404, and a method other than GET gets 405 even on a
    // known path.
    for (const RouteCase &c : std::initializer_list<RouteCase>{
             {"GET", "/", false, 200, Route::Page},
             {"GET", "/weight", false, 200, Route::Weight},
             {"GET", "/weight?x=1", false, 200, Route::Weight},
             {"GET", "/metrics", false, 200, Route::Metrics},
             {"GET", "/stream", true, 200, Route::Stream},
             {"GET", "/stream", false, 426, Route::Page},
             {"GET", "/weight", true, 404, Route::Page},
             {"GET", "/settings", false, 404, Route::Page},
             {"GET", "/../etc/passwd", false, 404, Route::Page},
             {"POST", "/weight", false, 405, Route::Page},
             {"PUT", "/", false, 405, Route::Page},
             {"DELETE", "/weight", false, 405, Route::Page},
         }) {
        RequestHead head = get(c.target);
        head.method = c.method;
        head.websocketUpgrade = c.upgrade;
        SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
        const Decision decision = decide(head, loopback());
        EXPECT_EQ(decision.status, c.status);
        if (c.status == 200)
            EXPECT_EQ(decision.route, c.route);
        else
            EXPECT_FALSE(decision.error.empty());
    }
}

TEST(RequestPolicyTest, AnswersThePreflightOfAllowedOriginsOnly)
{
    RequestHead head = get("/weight");
    head.method = "OPTIONS";
    head.origin = "https://pos.example";
    head.preflightMethod = "GET";
    // Sent by a browser when a page from a public address wants to reach a private one; the
    // permission is given only in reply to this question.
    head.preflightPrivateNetwork = "true";
    Decision decision = decide(head, loopback());
    EXPECT_EQ(decision.status, 204);
    EXPECT_EQ(header(decision, "Access-Control-Allow-Origin"), "https://pos.example");
    EXPECT_EQ(header(decision, "Access-Control-Allow-Private-Network"), "true");
    EXPECT_EQ(header(decision, "Access-Control-Allow-Methods"), "GET");

    head.preflightPrivateNetwork.reset();
    EXPECT_EQ(header(decide(head, loopback()), "Access-Control-Allow-Private-Network"), std::nullopt);
    // An allowed origin may still only read: asking for POST is refused with 405.
    head.preflightMethod = "POST";
    EXPECT_EQ(decide(head, loopback()).status, 405);
    head.preflightMethod = "GET";
    head.origin = "https://evil.example";
    decision = decide(head, loopback());
    EXPECT_EQ(decision.status, 403);
    EXPECT_EQ(header(decision, "Access-Control-Allow-Private-Network"), std::nullopt);
}

// The authorization is the whole header value, scheme word included, so rows can vary the scheme
// as well as the token.
struct TokenCase {
    std::optional<std::string_view> authorization;
    std::string_view target;
    int status;
};

TEST(RequestPolicyTest, ANonLoopbackListenerWantsTheToken)
{
    // The token is taken from a Bearer header or from the query, which also serves the address
    // bar, where no header can be added. The parameter may stand anywhere in the query, but its
    // name must match whole: "xtoken" does not count. A token one character short or long is
    // refused.
    for (const TokenCase &c : std::initializer_list<TokenCase>{
             {std::nullopt, "/weight", 401},
             {"Bearer s3cret-token-0123456789", "/weight", 200},
             {"Bearer s3cret-token-012345678", "/weight", 401},     // one short
             {"Bearer s3cret-token-01234567890", "/weight", 401},   // one long
             {"Basic s3cret-token-0123456789", "/weight", 401},
             {"s3cret-token-0123456789", "/weight", 401},
             {std::nullopt, "/weight?token=s3cret-token-0123456789", 200},
             {std::nullopt, "/?a=b&token=s3cret-token-0123456789", 200},
             {std::nullopt, "/weight?token=wrong", 401},
             {std::nullopt, "/weight?xtoken=s3cret-token-0123456789", 401},
         }) {
        // The bound address is used as host so that the host rule passes and the status depends on
        // the token alone.
        RequestHead head = get(c.target, "192.0.2.7:8338");
        head.authorization = c.authorization;
        SCOPED_TRACE(std::string(c.authorization.value_or("")) + " " + std::string(c.target));
        EXPECT_EQ(decide(head, boundWithToken()).status, c.status);
    }
    // The host it was bound to is its own; the loopback names stay too.
    EXPECT_EQ(decide(get("/weight", "192.0.2.7:8338"), loopback()).status, 403);
    // This request has no token either, yet the answer is 403 and not 401: the foreign host is
    // refused first.
    EXPECT_EQ(decide(get("/weight", "evil.example:8338"), boundWithToken()).status, 403);
}

TEST(RequestPolicyTest, ComparesSecretsWhole)
{
    EXPECT_TRUE(sameSecret("abc", "abc"));
    EXPECT_FALSE(sameSecret("abc", "abd"));
    EXPECT_FALSE(sameSecret("abc", "ab"));
    EXPECT_FALSE(sameSecret("", "a"));
    // The first view is three bytes long with a zero at the end. A comparison that stopped at the
    // zero byte would take it for "ab".
    EXPECT_FALSE(sameSecret(std::string_view("ab\0", 3), "ab"));
}

}  // namespace
