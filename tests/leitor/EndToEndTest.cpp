// Leitor as installed: its program file copied into a folder of its own and
// started from another current folder on an X server, fed by the real Z38
// command-line capture through the real driver from the simulated scale on
// COM1. Every weight delivered into Leitor's folder must be taken: its flag
// OK.TXT disappears (nobody but Leitor deletes it).
#include "tests/leitor/BackgroundProgram.h"
#include "leitor/HandshakeFolder.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(LeitorEndToEnd, TakesEveryWeightThatZ38DeliversIntoItsFolder)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/support/with-x11.sh";
    testsupport::TempDir installed;
    testsupport::TempDir elsewhere;
    testsupport::copyFile(testsupport::binDir() + "/Leitor", installed.file("Leitor"));
    testsupport::ScaleSim scale;
    BackgroundProgram leitor(installed.file("Leitor"), elsewhere.path());

    for (const std::string weight : {"01250", "00980", "12345", "00007", "01250"}) {
        scale.command("weight " + weight);
        const testsupport::ProcessResult capture =
            testsupport::runProcess({testsupport::binDir() + "/Z38", "1", "2", "1", "0", "0", installed.path() + "/"},
                                    {"Z38_COM1=" + scale.device()}, elsewhere.path());
        ASSERT_EQ(capture.exitStatus, 0) << capture.err;
        ASSERT_EQ(testsupport::readFile(installed.file("PESO.TXT")), weight + "\r\n") << "the weight was not delivered";

        const auto deadline = Clock::now() + 20s;
        while (testsupport::fileExists(installed.file("OK.TXT")) && Clock::now() < deadline && leitor.running())
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(leitor.running()) << "Leitor ended";
        ASSERT_FALSE(testsupport::fileExists(installed.file("OK.TXT"))) << "the flag for " << weight << " was not taken";
    }
    EXPECT_TRUE(testsupport::fileExists(installed.file("PESO.TXT"))) << "Leitor must leave PESO.TXT alone";
    EXPECT_FALSE(testsupport::fileExists(installed.file(std::string(leitor::claimedFlagName))))
        << "a claimed flag was left behind";
    EXPECT_EQ(testsupport::listFolder(elsewhere.path()), std::vector<std::string>{})
        << "nothing may land in the current folder";
}

}  // namespace
