// A counter set up for each wire protocol as an integrator would: scale-probe
// finds scale-sim speaking it at its speed and maps it in ports.conf beside
// the driver, and Z38's command line then reads the weight through that
// mapping alone. A device that echoes every request is never claimed.
#include "tests/support/TestSupport.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr int probeGuardMs = 120000;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct SetupCase {
    const char *protocol;
    const char *baud;
    const char *baudIndex;  // Z38's index of that speed
};

void PrintTo(const SetupCase &c, std::ostream *out) { *out << c.protocol << " at " << c.baud; }

class ProtocolSetupTest : public ::testing::TestWithParam<SetupCase> {
protected:
    void SetUp() override
    {
        for (const char *file : {"Z38", "libz38.so", "libz38-window.so", "scale-probe"})
            copyFile(binDir() + "/" + file, install.file(file));
    }
    TempDir install;  // the programs as installed: ports.conf goes beside the driver
    TempDir work;
};

TEST_P(ProtocolSetupTest, ProbeMapsTheProtocolAndZ38ReadsThroughIt)
{
    const SetupCase &c = GetParam();
    const bool enqStx5 = std::string(c.protocol) == "enq-stx5";
    const ScaleSim sim({"--protocol", c.protocol, "--baud", c.baud, "--weight", enqStx5 ? "01234" : "1.234 kg"});

    const ProcessResult probed =
        runProcess({install.file("scale-probe"), "--map", "COM1", sim.device()}, {}, {}, probeGuardMs);
    ASSERT_EQ(probed.exitStatus, 0) << probed.out << probed.err;
    EXPECT_TRUE(contains(probed.out, "a scale answered at " + std::string(c.baud) + " baud, ")) << probed.out;
    EXPECT_TRUE(contains(probed.out, "\n  protocol: " + std::string(c.protocol) + "\n")) << probed.out;
    const std::string mapped = readFile(install.file("ports.conf"));
    EXPECT_EQ(mapped, "COM1=" + sim.device() + (enqStx5 ? "" : " protocol=" + std::string(c.protocol)) + "\n");

    // Nothing names the device or the protocol but ports.conf.
    const ProcessResult read = runProcess({install.file("Z38"), "1", c.baudIndex, "1", "0", "0", work.path()},
                                          {"-Z38_COM1", "-DISPLAY", "-WAYLAND_DISPLAY", "-QT_QPA_PLATFORM"},
                                          work.path());
    EXPECT_EQ(read.exitStatus, 0) << read.err;
    ASSERT_TRUE(fileExists(work.file("PESO.TXT"))) << read.err;
    EXPECT_EQ(readFile(work.file("PESO.TXT")), "01234\r\n");
    EXPECT_TRUE(fileExists(work.file("OK.TXT")));
}

std::vector<SetupCase> setupCases()
{
    const std::pair<const char *, const char *> speeds[] = {{"2400", "0"}, {"4800", "1"}, {"9600", "2"}};
    std::vector<SetupCase> cases;
    for (const char *protocol : {"enq-stx5", "w-poll", "w-cr-status", "s-si", "stream", "enq-ack-dc1"})
        for (const auto &[baud, index] : speeds)
            cases.push_back({protocol, baud, index});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Protocols, ProtocolSetupTest, ::testing::ValuesIn(setupCases()), [](const auto &info) {
    std::string name = std::string(info.param.protocol) + "_" + info.param.baud;
    for (char &ch : name)
        if (ch == '-')
            ch = '_';
    return name;
});

// A pseudo-terminal whose far end sends back every byte it is sent: each
// protocol's request comes back as its own echo.
class EchoingTerminal {
public:
    EchoingTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        path_ = ptsname(master_);
        echo_ = std::thread([this] { run(); });
    }
    ~EchoingTerminal()
    {
        stop_ = true;
        echo_.join();
        close(master_);
    }
    const std::string &path() const { return path_; }
    int echoed() const { return echoed_; }

private:
    void run()
    {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0)
                continue;
            char bytes[256];
            const ssize_t count = read(master_, bytes, sizeof bytes);
            if (count > 0 && write(master_, bytes, static_cast<std::size_t>(count)) == count)
                echoed_ += static_cast<int>(count);
        }
    }
    int master_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> echoed_{0};
    std::thread echo_;
};

TEST(ProtocolProbeTest, ADeviceThatEchoesEveryRequestIsNoScale)
{
    const EchoingTerminal echo;
    const ProcessResult probed = runProcess({binDir() + "/scale-probe", echo.path()}, {}, {}, probeGuardMs);
    EXPECT_EQ(probed.exitStatus, 1) << probed.out;
    EXPECT_TRUE(contains(probed.out, "something answered, but never with a scale's frame")) << probed.out;
    EXPECT_TRUE(contains(probed.out, "No scale answered.")) << probed.out;
    EXPECT_GT(echo.echoed(), 0);
}

// The bound a run prints is the longest it can take.
TEST(ProtocolProbeTest, SaysHowLongARunMayTake)
{
    const TempDir empty;
    const ProcessResult probed = runProcess({binDir() + "/scale-probe", empty.file("none")}, {}, {}, probeGuardMs);
    EXPECT_TRUE(contains(probed.out, "in each of 6 protocols (enq-stx5, w-poll, w-cr-status, s-si, stream, "
                                     "enq-ack-dc1; a scale that sends unasked is listened to for 600 ms): at most "
                                     "88.2 s"))
        << probed.out;
}

}  // namespace
