// A scale session read against the simulated scale: what the driver's entry
// points and scale-bridge both rely on.
#include "tests/driver/DriverTestSupport.h"
#include "driver/ScaleSession.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace z38driver;
using drivertest::ScopedEnv;
using testsupport::ScaleSim;

namespace {

// These are codes passed to open, not the settings themselves: 0 stands for 2400 baud, while a
// baud code of 7 is refused below.
constexpr int32_t baud2400 = 0, bits7 = 0, parityEven = 2;

// Builds a map with a single entry, leaving other ports without a device.
PortMap mapping(int32_t port, const std::string &device)
{
    PortMap map;
    map.devices[port] = device;
    return map;
}

TEST(ScaleSessionTest, ReadsTheWeightsTheScaleSends)
{
    ScaleSim sim({"--weight", "01250", "--weight", "00500"});
    // The environment can also name a port's device, as the next tests do for COM1, so COM3 is
    // left without a value and the map decides.
    ScopedEnv noOverride("Z38_COM3", nullptr);
    ScaleSession session;
    // Taken before opening, so it is a lower bound for the time of the first reading.
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(session.open(3, baud2400, bits7, parityEven, mapping(3, sim.device())).ok());
    EXPECT_EQ(session.portName(), "COM3 (" + sim.device() + ")");

    const SessionReading first = session.read();
    ASSERT_TRUE(first.outcome.ok()) << first.outcome.why();
    EXPECT_EQ(first.weight, "01250");
    EXPECT_TRUE(first.stable);
    EXPECT_GE(first.readAt, before);
    const SessionReading second = session.read();
    EXPECT_EQ(second.weight, "00500");
    // Equality is allowed because two quick reads can fall on the same clock tick.
    EXPECT_GE(second.readAt, first.readAt);
}

// A failure carries its reason and never the weight read before it.
TEST(ScaleSessionTest, FailuresCarryTheReasonAndNoWeight)
{
    ScaleSim sim({"--weight", "01250"});
    ScopedEnv com1("Z38_COM1", sim.device().c_str());
    // Shortens the wait for the silent scale further down; it is set before the port is opened.
    ScopedEnv timeout("Z38_TIMEOUT_MS", "200");
    ScaleSession session;
    ASSERT_TRUE(session.open(1, baud2400, bits7, parityEven, {}).ok());
    // A good reading comes first so that the session has seen a weight which the failures could
    // wrongly repeat.
    ASSERT_TRUE(session.read().outcome.ok());

    sim.command("status motion");
    SessionReading moving = session.read();
    EXPECT_EQ(moving.outcome.reason(), Reason::NotStable);
    EXPECT_FALSE(moving.stable);
    EXPECT_EQ(moving.weight, "");

    // Motion is cleared before the scale goes silent, leaving silence as the only cause of the
    // next failure.
    sim.command("status ok");
    sim.command("silent on");
    SessionReading silent = session.read();
    EXPECT_EQ(silent.outcome.reason(), Reason::NoReply);
    EXPECT_EQ(silent.weight, "");
}

// Unplugged, the session says so; plugged back, it reopens by itself.
TEST(ScaleSessionTest, ReopensAScalePluggedBack)
{
    ScaleSim sim({"--weight", "00750"});
    ScopedEnv com1("Z38_COM1", sim.device().c_str());
    ScaleSession session;
    ASSERT_TRUE(session.open(1, baud2400, bits7, parityEven, {}).ok());
    ASSERT_TRUE(session.read().outcome.ok());

    sim.command("unplug");
    const SessionReading unplugged = session.read();
    EXPECT_FALSE(unplugged.outcome.ok());
    EXPECT_EQ(unplugged.weight, "");
    // A failed read does not give the port up; the session keeps its claim so that a later read
    // can reopen the device.
    EXPECT_TRUE(session.holdsPort());

    sim.command("plug");
    // No call to open comes between, so this read has to reopen the device itself.
    const SessionReading back = session.read();
    ASSERT_TRUE(back.outcome.ok()) << back.outcome.why();
    EXPECT_EQ(back.weight, "00750");
}

TEST(ScaleSessionTest, RefusesWhatCannotBeOpened)
{
    ScopedEnv com2("Z38_COM2", "/nonexistent/scale");
    // One session takes all the refusals in turn, showing that none of them leaves it holding a
    // port.
    ScaleSession session;
    struct Case {
        int32_t port, baud;
        Reason reason;
    };
    // The first two cases fail on their arguments, a bad baud code and port 0. The third has valid
    // arguments but no device. It must stay last, because attemptedPortName is checked afterwards
    // against COM2.
    for (const Case &c : {Case{1, 7, Reason::BadRequest}, Case{0, baud2400, Reason::BadRequest},
                          Case{2, baud2400, Reason::DeviceMissing}}) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(session.open(c.port, c.baud, bits7, parityEven, {}).reason(), c.reason);
        EXPECT_FALSE(session.holdsPort());
    }
    EXPECT_EQ(session.attemptedPortName(), "COM2 (/nonexistent/scale)");
    // Reading without an open port is a bad request, not a repeat of the DeviceMissing from the
    // last open.
    EXPECT_EQ(session.read().outcome.reason(), Reason::BadRequest);
}

}  // namespace
