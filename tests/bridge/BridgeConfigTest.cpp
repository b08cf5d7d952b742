// bridge.conf: the allowed origins as browsers send them, and every line the
// bridge cannot use reported.
#include "bridge/BridgeConfig.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace {

// Passes whole bridge.conf texts to parseBridgeConfig and checks its two results, the accepted
// origins and the list of problems. Accepted origins are stored in the form a browser puts in its
// Origin header, so that they can be compared with it. A refused line adds a problem with its line
// number, and the lines after it are still read. describeProblems turns that list into text for
// the user.
TEST(BridgeConfigTest, ReadsTheAllowedOriginsAsBrowsersSendThem)
{
    const BridgeConfig config = parseBridgeConfig("# O caixa\r\n"
                                                  "allow-origin=https://pos.example\r\n"
                                                  "\n"
                                                  "  allow-origin = HTTPS://Caixa.Example:443  \n"
                                                  "allow-origin=http://localhost:3000\n"
                                                  "allow-origin=http://[::1]:80\n"
                                                  "allow-origin=https://pos.example\n"
                                                  "   # indented comment\n"
                                                  "allow-origin=http://192.0.2.7:8080");
    EXPECT_TRUE(config.problems.empty()) << describeProblems("bridge.conf", config.problems);
    EXPECT_EQ(config.allowedOrigins, (std::vector<std::string>{"https://pos.example", "https://caixa.example",
                                                                "http://localhost:3000", "http://[::1]",
                                                                "http://192.0.2.7:8080"}));
}

TEST(BridgeConfigTest, RefusesAnythingButOneOrigin)
{
    // Nothing is repaired. An origin has no path, so even a closing slash is refused, and "08080"
    // is no port a browser would write.
    for (const char *line : {"allow-origin=*", "allow-origin=null", "allow-origin=", "allow-origin=pos.example",
                             "allow-origin=ftp://pos.example", "allow-origin=https://pos.example/",
                             "allow-origin=https://pos.example/caixa", "allow-origin=https://user@pos.example",
                             "allow-origin=https://pos.example:0", "allow-origin=https://pos.example:65536",
                             "allow-origin=https://pos.example:08080", "allow-origin=https://pos.example:80a",
                             "allow-origin=https://pos example", "allow-origin=https://[::1", "allow-origin=https://",
                             "allow-origin=https://pos.example?x", "allow_origin=https://pos.example",
                             "origin https://pos.example", "allow-all=1"}) {
        SCOPED_TRACE(line);
        // The comment put in front moves the tested line to number 2, which shows that comment
        // lines count too.
        const BridgeConfig config = parseBridgeConfig(std::string("# first\n") + line + "\n");
        EXPECT_TRUE(config.allowedOrigins.empty());
        ASSERT_EQ(config.problems.size(), 1u);
        EXPECT_EQ(config.problems[0].line, 2u);
        EXPECT_FALSE(config.problems[0].why.empty());
    }
}

TEST(BridgeConfigTest, DescribesEachProblemWithItsLine)
{
    const BridgeConfig config = parseBridgeConfig("allow-origin=*\nallow-origin=https://ok.example\nwhat\n");
    EXPECT_EQ(config.allowedOrigins, std::vector<std::string>{"https://ok.example"});
    const std::string text = describeProblems("/x/bridge.conf", config.problems);
    EXPECT_NE(text.find("/x/bridge.conf line 1: "), std::string::npos) << text;
    EXPECT_NE(text.find("/x/bridge.conf line 3: "), std::string::npos) << text;
}

}  // namespace
