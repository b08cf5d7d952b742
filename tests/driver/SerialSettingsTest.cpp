// The contract's index tables as line settings, the port's device and the
// reply time-out's variable.
#include "driver/ScaleReading.h"
#include "driver/PortDevicePath.h"
#include "driver/SerialSettings.h"
#include "driver/os/posix/SerialSettings.h"
#include "driver/WeightDelivery.h"

#include <gtest/gtest.h>

using namespace z38driver;

namespace {

// One row of the index tables. An empty expected value means the three indices together must be
// refused, not replaced by a default.
struct IndexCase {
    int32_t baud, bits, parity;
    std::optional<SerialSettings> expected;
};

class SettingsFromIndicesTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(SettingsFromIndicesTest, MapsTheTables)
{
    const IndexCase &c = GetParam();
    // Comparing whole optionals checks acceptance and all three fields at once: an empty result
    // equals nothing but an empty expectation.
    EXPECT_EQ(settingsFromIndices(c.baud, c.bits, c.parity), c.expected);
}

// Valid indices run 0 to 2 for baud, 0 to 1 for bits and 0 to 3 for parity, so 2, 1, 3 gives 9600,
// 8, Space. The refused rows step just past either end of one table while the other two indices
// stay valid; the last row uses the extremes of int32_t.
INSTANTIATE_TEST_SUITE_P(
    Tables, SettingsFromIndicesTest,
    ::testing::Values(IndexCase{0, 0, 0, SerialSettings{2400, 7, Parity::None}},
                      IndexCase{1, 1, 1, SerialSettings{4800, 8, Parity::Odd}},
                      IndexCase{2, 0, 2, SerialSettings{9600, 7, Parity::Even}},
                      IndexCase{2, 1, 3, SerialSettings{9600, 8, Parity::Space}},
                      IndexCase{3, 0, 0, std::nullopt}, IndexCase{-1, 0, 0, std::nullopt},
                      IndexCase{0, 2, 0, std::nullopt}, IndexCase{0, -1, 0, std::nullopt},
                      IndexCase{0, 0, 4, std::nullopt}, IndexCase{0, 0, -1, std::nullopt},
                      IndexCase{INT32_MIN, INT32_MAX, 0, std::nullopt}));

TEST(SerialSettingsTest, RawLineWithOneStopBitAndNoFlowControl)
{
    // The line starts with the unwanted flags set and the needed ones clear, so settings that were
    // merely added to the old ones would fail here.
    termios t{};
    t.c_iflag = IXON | IXOFF | ICRNL | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_cflag = CSTOPB | CRTSCTS | PARODD | CS5;
    applySettings(t, SerialSettings{4800, 7, Parity::Space});
    EXPECT_TRUE(hasSettings(t, SerialSettings{4800, 7, Parity::Space}));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CMSPAR), static_cast<tcflag_t>(CS7 | PARENB | CMSPAR));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    // CSTOPB clear means one stop bit. A PARODD left over beside CMSPAR would turn space parity
    // into mark parity.
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS | PARODD), 0u);
    // CREAD enables the receiver, and CLOCAL makes the line ignore modem control signals.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_iflag & INPCK, static_cast<tcflag_t>(INPCK));
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // These three differ from the applied settings in one field at a time, so hasSettings must
    // compare parity, speed and data bits.
    EXPECT_FALSE(hasSettings(t, SerialSettings{4800, 7, Parity::Even}));
    EXPECT_FALSE(hasSettings(t, SerialSettings{9600, 7, Parity::Space}));
    EXPECT_FALSE(hasSettings(t, SerialSettings{4800, 8, Parity::Space}));
}

// Each setting's termios bits, and no parity checking where there is no
// parity bit (a NUL from INPCK would refuse a sound reply).
struct TermiosCase {
    SerialSettings settings;
    speed_t speed;
    // The parity bits are 0 for a line without parity, which also decides whether INPCK is
    // expected.
    tcflag_t size, parity;
};

class TermiosSettingsTest : public ::testing::TestWithParam<TermiosCase> {};

TEST_P(TermiosSettingsTest, SetsTheLineBits)
{
    const TermiosCase &c = GetParam();
    termios t{};
    // Set beforehand so that the row without parity proves the flag is cleared, not just left
    // unset.
    t.c_iflag = INPCK;
    applySettings(t, c.settings);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
    EXPECT_EQ(t.c_iflag & INPCK, (c.parity & PARENB) ? static_cast<tcflag_t>(INPCK) : 0u);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_TRUE(hasSettings(t, c.settings));
}

INSTANTIATE_TEST_SUITE_P(Lines, TermiosSettingsTest,
                         ::testing::Values(TermiosCase{{2400, 7, Parity::None}, B2400, CS7, 0},
                                           TermiosCase{{4800, 8, Parity::Odd}, B4800, CS8, PARENB | PARODD},
                                           TermiosCase{{9600, 7, Parity::Even}, B9600, CS7, PARENB},
                                           TermiosCase{{9600, 8, Parity::Space}, B9600, CS8, PARENB | CMSPAR}));

TEST(SerialSettingsTest, CharacterTimeCountsStartDataParityAndStopBits)
{
    using std::chrono::nanoseconds;
    // One start, seven data and one stop bit make 9 bits, 3,750,000 ns at 2400 baud. A parity bit
    // adds one more, as in the 11 bits of 8 data bits with even parity.
    EXPECT_EQ(characterTime({2400, 7, Parity::None}), nanoseconds(9 * 1'000'000'000LL / 2400));
    EXPECT_EQ(characterTime({9600, 8, Parity::Even}), nanoseconds(11 * 1'000'000'000LL / 9600));
    EXPECT_EQ(characterTime({4800, 7, Parity::Space}), nanoseconds(10 * 1'000'000'000LL / 4800));
    // A speed of zero gives a zero time instead of a division by zero.
    EXPECT_EQ(characterTime({0, 8, Parity::None}), nanoseconds(0));
}

TEST(SerialSettingsTest, DeviceOfPort)
{
    // Ports count from 1 and ttyS devices from 0. A null or empty override selects this default.
    EXPECT_EQ(devicePathForPort(1, nullptr), "/dev/ttyS0");
    EXPECT_EQ(devicePathForPort(4, ""), "/dev/ttyS3");
    EXPECT_EQ(devicePathForPort(5, nullptr), "/dev/ttyS4");
    EXPECT_EQ(devicePathForPort(2, "/dev/ttyUSB0"), "/dev/ttyUSB0");
    // A port below 1 is refused even when an override names a device.
    EXPECT_EQ(devicePathForPort(0, "/dev/ttyUSB0"), std::nullopt);
    EXPECT_EQ(devicePathForPort(-3, nullptr), std::nullopt);
    EXPECT_EQ(deviceVariableName(3), "Z38_COM3");
}

TEST(SerialSettingsTest, ReplyTimeoutVariable)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(replyTimeout(nullptr), milliseconds(1000));
    EXPECT_EQ(replyTimeout(""), milliseconds(1000));
    EXPECT_EQ(replyTimeout("150"), milliseconds(150));
    EXPECT_EQ(replyTimeout("600000"), milliseconds(600000));
    // Zero, a sign, trailing letters, a leading space, one past the 600000 limit and a number too
    // big for 64 bits all fall back to 1000 ms.
    for (const char *bad : {"0", "-5", "12ms", " 100", "600001", "99999999999999999999"})
        EXPECT_EQ(replyTimeout(bad), milliseconds(1000)) << bad;
}

TEST(WeightDeliveryTest, PathInFolder)
{
    // An empty folder gives the bare name, since adding a slash would point at the root directory.
    EXPECT_EQ(pathInFolder("", "PESO.TXT"), "PESO.TXT");
    EXPECT_EQ(pathInFolder("/srv/peso", "PESO.TXT"), "/srv/peso/PESO.TXT");
    EXPECT_EQ(pathInFolder("/srv/peso/", "PESO.TXT"), "/srv/peso/PESO.TXT");
    // Spaces in the folder are kept, and a slash already at the end is not doubled.
    EXPECT_EQ(pathInFolder(" a b /", "OK.TXT"), " a b /OK.TXT");
}

}  // namespace
