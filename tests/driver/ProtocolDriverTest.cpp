// Each wire protocol through the driver's three entry points, against
// scale-sim speaking it: the port named with its protocol, documented
// frames, each status, each unit, replies split over many reads, noise
// before a frame, a frame cut short and a reply that comes late.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/HoldingRelay.h"
#include "tests/support/TestSupport.h"
#include "driver/z38.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

using namespace testsupport;
using namespace drivertest;

namespace {

std::string hex(const std::string &bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return text;
}

std::string enqAckDc1Frame(const std::string &checked)
{
    char check = 0;
    for (char c : checked)
        check = static_cast<char>(check ^ c);
    return "\x01\x02" + checked + check + "\x03\x04";
}

// A protocol's name as a test's: "enq-stx5" -> "enq_stx5".
std::string caseName(std::string name)
{
    for (char &c : name)
        if (c == '-')
            c = '_';
    return name;
}

class ProtocolDriverTest : public ::testing::Test {
protected:
    void TearDown() override { FechaPorta(); }

    // Starts scale-sim speaking `protocol`, names it COM1 with that
    // protocol and opens it (9600 8N1 unless the sim paces another speed).
    void openScale(const std::string &protocol, std::vector<std::string> simArgs = {}, int32_t baud = 2,
                   const std::string &settings = {})
    {
        simArgs.insert(simArgs.begin(), {"--protocol", protocol});
        sim.emplace(std::move(simArgs));
        com1.emplace("Z38_COM1", (sim->device() + " protocol=" + protocol + settings).c_str());
        ASSERT_EQ(AbrePorta(1, baud, 1, 0), Z38_SUCCESS);
    }

    // One reading into the folder: the weight, or nothing when it failed
    // (then neither the buffer nor the folder was touched).
    std::optional<std::string> read()
    {
        WeightBuffer buffer;
        if (PegaPeso(Z38_DELIVER_TEXT_FILE, buffer.bytes, dir.path().c_str()) != Z38_SUCCESS) {
            EXPECT_TRUE(buffer.untouched());
            EXPECT_FALSE(fileExists(dir.file("OK.TXT")));
            return std::nullopt;
        }
        const std::string weight(buffer.bytes, 5);
        EXPECT_TRUE(buffer.holds(weight));
        EXPECT_EQ(readFile(dir.file("PESO.TXT")), weight + "\r\n");
        std::remove(dir.file("OK.TXT").c_str());
        return weight;
    }

    std::optional<ScaleSim> sim;
    std::optional<ScopedEnv> com1;
    TempDir dir;
};

const char *const askingProtocols[] = {"enq-stx5", "w-poll", "w-cr-status", "s-si", "enq-ack-dc1"};
const char *const unitProtocols[] = {"w-cr-status", "s-si", "stream", "enq-ack-dc1"};

// --- Exact frames, as documented ----------------------------------------------

struct FrameCase {
    const char *name;
    const char *protocol;
    std::string frame;              // the whole reply, sent as one answer
    const char *expected;           // nullptr: the reading fails
    const char *settings = "";      // more of the port's line
    const char *scaleWeight = nullptr;  // what the scale weighs otherwise, when not 0.777 kg
};

class DocumentedFrameTest : public ProtocolDriverTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(DocumentedFrameTest, ReadsAsDocumented)
{
    const FrameCase &c = GetParam();
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "400");
    const std::string scaleWeight = c.scaleWeight ? c.scaleWeight
                                    : std::string(c.protocol) == "enq-stx5" ? "00777"
                                                                            : "0.777 kg";
    openScale(c.protocol, {"--weight", scaleWeight}, 2, c.settings);
    sim->command("frame " + hex(c.frame));
    const auto weight = read();
    if (c.expected == nullptr)
        EXPECT_EQ(weight, std::nullopt) << *weight;
    else
        EXPECT_EQ(weight, c.expected);
    // The next reading is the scale's own weight again: nothing of the
    // frame before lingers.
    EXPECT_EQ(read(), "00777");
}

const FrameCase documentedFrames[] = {
    {"EnqStx5Weight", "enq-stx5", "\x02" "01234\x03", "01234"},
    {"EnqStx5NoiseBefore", "enq-stx5", "\xfe\x15zz\x02" "01234\x03", "01234"},
    {"EnqStx5Short", "enq-stx5", "\x02" "123\x03", nullptr},
    {"WPollKilograms", "w-poll", "\x02  1.234\r", "01234"},
    {"WPollNet", "w-poll", "\x02  0.250N\r", "00250"},
    {"WPollNoiseBefore", "w-poll", "\xfe zz\x02  1.234\r", "01234"},
    {"WPollGramsWithoutPointNeedTheUnit", "w-poll", "\x02 01234\r", nullptr},
    {"WPollGramsNamedOnThePort", "w-poll", "\x02 01234\r", "01234", " unit=g", "777 g"},
    {"WPollMotion", "w-poll", "\x02?1\r", nullptr},
    {"WPollBadStatus", "w-poll", "\x02?A\r", nullptr},
    {"WCrStatusWeight", "w-cr-status", "\n  1.234kg\r\n00\r\x03", "01234"},
    {"WCrStatusShortLayout", "w-cr-status", "\n  1.234kg\r00\x03", "01234"},
    {"WCrStatusNoiseBefore", "w-cr-status", "\xfe zz\n  1.234kg\r\n00\r\x03", "01234"},
    {"WCrStatusPounds", "w-cr-status", "\n  2.500lb\r\n00\r\x03", nullptr},
    {"WCrStatusUnknownCommand", "w-cr-status", "\n?\r", nullptr},
    {"SSiStable", "s-si", "S S     12.345 kg\r\n", "12345"},
    {"SSiGramsRoundedHalfToEven", "s-si", "S S    100.5 g\r\n", "00100"},
    {"SSiNoiseBefore", "s-si", "\xfe zz\x10S S      1.000 kg\r\n", "01000"},
    {"SSiEchoIsNoReply", "s-si", "S\r\n", nullptr},
    {"SSiError", "s-si", "ES\r\n", nullptr},
    {"EnqAckDc1Stable", "enq-ack-dc1", enqAckDc1Frame("S+01.234kg"), "01234"},
    {"EnqAckDc1NoiseBefore", "enq-ack-dc1", "\xfezz" + enqAckDc1Frame("S+01.234kg"), "01234"},
    {"EnqAckDc1BadCheck", "enq-ack-dc1", "\x01\x02S+01.234kg\x7f\x03\x04", nullptr},
    {"EnqAckDc1Pounds", "enq-ack-dc1", enqAckDc1Frame("S+01.234lb"), nullptr},
};

INSTANTIATE_TEST_SUITE_P(Frames, DocumentedFrameTest, ::testing::ValuesIn(documentedFrames),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Status and units through the simulated scale --------------------------

struct StatusCase {
    const char *protocol;
    const char *status;
};

class ScaleStatusTest : public ProtocolDriverTest, public ::testing::WithParamInterface<StatusCase> {};

// A scale's status is a failure, never a weight; once it weighs again, the
// next reading is its weight.
TEST_P(ScaleStatusTest, FailsWhileTheScaleSaysSoThenReadsAgain)
{
    const StatusCase &c = GetParam();
    openScale(c.protocol, {"--weight", std::string(c.protocol) == "enq-stx5" ? "01500" : "1.500 kg"});
    sim->command(std::string("status ") + c.status);
    EXPECT_EQ(read(), std::nullopt);
    sim->command("status ok");
    EXPECT_EQ(read(), "01500");
}

std::vector<StatusCase> statusCases()
{
    std::vector<StatusCase> cases;
    const std::pair<const char *, std::vector<const char *>> table[] = {
        {"enq-stx5", {"motion", "negative", "overload"}},
        {"w-poll", {"motion", "negative", "overload", "underload", "error"}},
        {"w-cr-status", {"motion", "negative", "overload", "underload", "error"}},
        {"s-si", {"motion", "negative", "overload", "underload", "error"}},
        {"stream", {"motion", "negative", "overload"}},
        {"enq-ack-dc1", {"motion", "negative", "overload"}},
    };
    for (const auto &[protocol, statuses] : table)
        for (const char *status : statuses)
            cases.push_back({protocol, status});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Statuses, ScaleStatusTest, ::testing::ValuesIn(statusCases()), [](const auto &info) {
    return caseName(std::string(info.param.protocol) + "_" + info.param.status);
});

class UnitTest : public ProtocolDriverTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(UnitTest, KilogramsAndGramsReadOtherUnitsFail)
{
    openScale(GetParam(), {"--weight", "12.345 kg"});
    EXPECT_EQ(read(), "12345");
    sim->command("weight 250 g");
    EXPECT_EQ(read(), "00250");
    sim->command("weight 2.5 lb");
    EXPECT_EQ(read(), std::nullopt);
    sim->command("weight 3.5 oz");
    EXPECT_EQ(read(), std::nullopt);
    sim->command("weight 120 kg");  // above 99999 g
    EXPECT_EQ(read(), std::nullopt);
    sim->command("weight 0.001 kg");
    EXPECT_EQ(read(), "00001");
}

INSTANTIATE_TEST_SUITE_P(Units, UnitTest, ::testing::ValuesIn(unitProtocols),
                         [](const auto &info) { return caseName(info.param); });

// --- The line: split reads, a frame cut short, a late reply -----------------

class LineTest : public ProtocolDriverTest, public ::testing::WithParamInterface<const char *> {
protected:
    bool enqStx5() const { return std::string(GetParam()) == "enq-stx5"; }
    std::string weight(const char *grams, const char *kilograms) const { return enqStx5() ? grams : kilograms; }
};

// At 2400 baud the reply crosses the line a character at a time: it is
// read in many pieces.
TEST_P(LineTest, ReadsAReplySplitOverManyReads)
{
    openScale(GetParam(), {"--baud", "2400", "--weight", weight("04321", "4.321 kg")}, 0);
    EXPECT_EQ(read(), "04321");
    EXPECT_EQ(read(), "04321");
}

// A scale pulled in the middle of a frame: that reading fails, and once it
// is back the next one reads.
TEST_P(LineTest, AFrameCutShortFailsAndTheScaleIsReadOnceBack)
{
    openScale(GetParam(), {"--weight", weight("00300", "0.300 kg")});
    sim->command("cut");
    EXPECT_EQ(read(), std::nullopt);
    sim->command("plug");
    EXPECT_EQ(read(), "00300");
}

INSTANTIATE_TEST_SUITE_P(Protocols, LineTest,
                         ::testing::Values("enq-stx5", "w-poll", "w-cr-status", "s-si", "stream", "enq-ack-dc1"),
                         [](const auto &info) { return caseName(info.param); });

class LateReplyTest : public ProtocolDriverTest, public ::testing::WithParamInterface<const char *> {};

// A reply that begins as a frame and breaks its format fails; the next is
// read. (A stream scale's broken frame is covered by its parser's tests: a
// reading may legitimately skip it as the frame under way.)
TEST_P(LateReplyTest, AGarbledReplyFailsAndTheNextReads)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "300");
    const bool enqStx5 = std::string(GetParam()) == "enq-stx5";
    openScale(GetParam(), {"--weight", enqStx5 ? "00300" : "0.300 kg"});
    sim->command("garbage");
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_EQ(read(), "00300");
}

// A reply that comes after its exchange gave up is never the next
// reading's weight, whatever the protocol.
TEST_P(LateReplyTest, ALateReplyIsNeverTheNextWeight)
{
    const bool enqStx5 = std::string(GetParam()) == "enq-stx5";
    openScale(GetParam(), {"--weight", enqStx5 ? "00001" : "0.001 kg", "--delay-ms", "800"});
    {
        const ScopedEnv timeout("Z38_TIMEOUT_MS", "50");
        EXPECT_EQ(read(), std::nullopt);
    }
    // The late reply sits unread on the line; the scale now weighs another
    // weight and answers at once.
    const int fd = open(sim->device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    close(fd);
    sim->command(enqStx5 ? "weight 00002" : "weight 0.002 kg");
    sim->command("delay 0");
    EXPECT_EQ(read(), "00002");
}

INSTANTIATE_TEST_SUITE_P(Protocols, LateReplyTest, ::testing::ValuesIn(askingProtocols),
                         [](const auto &info) { return caseName(info.param); });

// A scale that sends without being asked: the weight is from a frame that
// began after the reading started, never one that waited in the buffer.
TEST_F(ProtocolDriverTest, StreamNeverGivesAFrameThatWaitedInTheBuffer)
{
    openScale("stream", {"--baud", "2400", "--rate", "50", "--weight", "1.111 kg"}, 0);
    // Frames of 1.111 kg fill the line's buffer, unread.
    const int fd = open(sim->device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    close(fd);
    for (int reading = 0; reading < 3; ++reading) {
        sim->command(reading % 2 == 0 ? "weight 2.222 kg" : "weight 1.111 kg");
        EXPECT_EQ(read(), reading % 2 == 0 ? "02222" : "01111") << reading;
    }
}

// Behind a USB serial adapter, frames wait inside it (its latency timer)
// where no discard reaches them. A relay holds the line's bytes as an
// adapter does; the weight changes just before each reading, and the old
// one must never come: with the default window behind a typical adapter,
// and with a port's longer window behind one that holds longer than the
// default.
struct AdapterCase {
    const char *name;
    int holdMs;
    const char *settings;
};

class HeldStreamTest : public ProtocolDriverTest, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(HeldStreamTest, NeverGivesAFrameHeldInTheAdapter)
{
    ScaleSim scale({"--protocol", "stream", "--rate", "200", "--weight", "1.111 kg"});
    const HoldingRelay adapter(scale.device(), std::chrono::milliseconds(GetParam().holdMs));
    const ScopedEnv port("Z38_COM1", (adapter.device() + " protocol=stream" + GetParam().settings).c_str());
    ASSERT_EQ(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
    for (int reading = 0; reading < 6; ++reading) {
        const bool heavier = reading % 2 == 0;
        scale.command(heavier ? "weight 2.222 kg" : "weight 1.111 kg");
        EXPECT_EQ(read(), heavier ? "02222" : "01111") << reading;
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, HeldStreamTest,
                         ::testing::Values(AdapterCase{"Typical", 20, ""}, AdapterCase{"Slow", 80, " settle=130"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProtocolDriverTest, SilentStreamTimesOutAndReadsOnceItSendsAgain)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "300");
    openScale("stream", {"--weight", "0.042 kg"});
    sim->command("silent on");
    EXPECT_EQ(read(), std::nullopt);
    sim->command("silent off");
    // No late reply to wait for: a stream answers no request.
    EXPECT_EQ(read(), "00042");
}

// s-si asks for the stable weight: a balance that never settles answers
// "S I" and the reading fails as motion, never with a moving weight.
TEST_F(ProtocolDriverTest, SSiNeverGivesAMovingWeight)
{
    openScale("s-si", {"--weight", "0.500 kg"});
    sim->command("status motion");
    for (int reading = 0; reading < 3; ++reading)
        EXPECT_EQ(read(), std::nullopt);
}

// The port's line names its protocol; an unknown one fails the open.
TEST_F(ProtocolDriverTest, UnknownProtocolInTheVariableFailsTheOpen)
{
    sim.emplace(std::vector<std::string>{"--protocol", "s-si"});
    const ScopedEnv variable("Z38_COM1", (sim->device() + " protocol=toledo").c_str());
    EXPECT_NE(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
    WeightBuffer buffer;
    EXPECT_NE(PegaPeso(Z38_DELIVER_TEXT_FILE, buffer.bytes, dir.path().c_str()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.untouched());
}

}  // namespace
