// The reply frame decided from the bytes received after a request.
#include "driver/ScaleFrame.h"

#include <gtest/gtest.h>

using namespace z38driver;

namespace {

// The unnamed namespace keeps this type and its table apart from those of the same name in the
// protocol tests, even when both are linked into one program.
struct FrameCase {
    const char *name;
    // Holds its length, so the NulInside row can carry a zero byte in the middle.
    std::string received;
    FrameKind kind;
    // The five characters for a weight or a status, and empty for Incomplete and Malformed.
    std::string text;
};

// Does not check the body's length, which lets the table build empty, short and long frames with
// it.
std::string framed(const std::string &body) { return std::string(1, STX) + body + std::string(1, ETX); }

class ScaleFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ScaleFrameTest, DecidesTheReply)
{
    const FrameCase &c = GetParam();
    const Frame frame = parseReply(c.received);
    EXPECT_EQ(frame.kind, c.kind) << describe(frame.kind);
    EXPECT_EQ(frame.text, c.text);
}

// A body is exactly five printable characters, and it is a status only when all five are the same
// status letter: "IIIII" is NotStable, "IIIIN" a weight. Five characters without ETX may still be
// completed, but a sixth makes the frame Malformed at once. A second STX inside breaks the frame
// instead of starting a new one.
const FrameCase frameCases[] = {
    {"Weight", framed("01234"), FrameKind::Weight, "01234"},
    {"WeightPassedAsSent", framed(" 1.5-"), FrameKind::Weight, " 1.5-"},
    {"NoiseBeforeStx", "\x15\xff\x05zz" + framed("00250"), FrameKind::Weight, "00250"},
    {"BytesAfterEtxIgnored", framed("00250") + "\x02junk", FrameKind::Weight, "00250"},
    {"NotStable", framed("IIIII"), FrameKind::NotStable, "IIIII"},
    {"Negative", framed("NNNNN"), FrameKind::Negative, "NNNNN"},
    {"Overload", framed("SSSSS"), FrameKind::Overload, "SSSSS"},
    {"MixedStatusLettersAreAWeight", framed("IIIIN"), FrameKind::Weight, "IIIIN"},
    {"Nothing", "", FrameKind::Incomplete, ""},
    {"OnlyNoise", "abc\x15", FrameKind::Incomplete, ""},
    {"StxOnly", std::string(1, STX), FrameKind::Incomplete, ""},
    {"BodyWithoutEtxYet", std::string(1, STX) + "01234", FrameKind::Incomplete, ""},
    {"Short", framed("1234"), FrameKind::Malformed, ""},
    {"Empty", framed(""), FrameKind::Malformed, ""},
    {"Long", framed("123456"), FrameKind::Malformed, ""},
    {"LongWithoutEtx", std::string(1, STX) + "123456", FrameKind::Malformed, ""},
    {"NonPrintable", framed(std::string("12\x07" "45")), FrameKind::Malformed, ""},
    {"HighByte", framed("12\xb0" "45"), FrameKind::Malformed, ""},
    {"SecondStxInside", std::string(1, STX) + "12" + framed("34567"), FrameKind::Malformed, ""},
    {"NulInside", std::string("\x02" "12", 3) + std::string(1, '\0') + "45\x03", FrameKind::Malformed, ""},
};

INSTANTIATE_TEST_SUITE_P(Frames, ScaleFrameTest, ::testing::ValuesIn(frameCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct NoiseCase {
    const char *name;
    std::string received;
    // The number of bytes before the first STX, or the full length when there is none.
    std::size_t noise;
};

class LeadingNoiseTest : public ::testing::TestWithParam<NoiseCase> {};

// Dropping the leading noise never changes the verdict.
TEST_P(LeadingNoiseTest, DropsOnlyWhatPrecedesAFrame)
{
    const NoiseCase &c = GetParam();
    EXPECT_EQ(leadingNoise(c.received), c.noise);
    // Parses with and without the noise, so the two must agree whatever the verdict. When
    // everything is noise the remaining view is empty, and both sides are Incomplete.
    const Frame whole = parseReply(c.received);
    const Frame kept = parseReply(std::string_view(c.received).substr(leadingNoise(c.received)));
    EXPECT_EQ(kept.kind, whole.kind);
    EXPECT_EQ(kept.text, whole.text);
}

// An ETX with no STX before it is noise too, hence 5000 + 2 = 5002. A broken frame is not: in
// "ab", STX, "1", ESC only the first 2 bytes go, so its bad verdict survives. Bytes after a frame
// are not counted.
const NoiseCase noiseCases[] = {
    {"Nothing", "", 0},
    {"AllNoise", std::string(5000, 'x') + "\x03\x15", 5002},
    {"NoiseThenFrame", "abc" + framed("01234"), 3},
    {"NoiseThenFrameStart", "abc\x02" "01", 3},
    {"FrameFirst", framed("01234") + "zz", 0},
    {"NoiseThenBrokenFrame", "ab\x02" "1\x1b", 2},
};

INSTANTIATE_TEST_SUITE_P(Noise, LeadingNoiseTest, ::testing::ValuesIn(noiseCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
