// The text-file line rules (LineSplit.h).
#include "platform/core/LineSplit.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>

namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

struct LineCase {
    const char *name;
    std::string text;
    Lines lines;
};

// Printed by name, since the text may hold control bytes.
void PrintTo(const LineCase &c, std::ostream *out) { *out << c.name; }

class LineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRules, CutTheTextIntoLines)
{
    EXPECT_EQ(platform::splitLines(GetParam().text), GetParam().lines);
}

std::optional<std::string> lineOne(const Lines &lines)
{
    return lines.empty() ? std::nullopt : std::optional<std::string>(lines.front());
}

// Copies the view that firstLine returns into a string of its own, so that it can be compared with
// lineOne and outlives the text.
std::optional<std::string> firstLineOf(std::string_view text)
{
    const auto line = platform::firstLine(text);
    return line ? std::optional<std::string>(*line) : std::nullopt;
}

// Line 1 is found from the start of the text: every start that holds a line
// end, and the whole text, give line 1 of the whole text.
TEST_P(LineRules, LineOneFromTheStartAlone)
{
    const std::string &text = GetParam().text;
    EXPECT_EQ(firstLineOf(text), lineOne(GetParam().lines));
    // Tries each length from nothing to the whole text, so the cut also falls between CR and LF
    // and on both sides of a zero byte.
    for (size_t length = 0; length <= text.size(); ++length) {
        const std::string_view start(text.data(), length);
        if (platform::holdsLineEnd(start)) {
            EXPECT_EQ(firstLineOf(start), lineOne(GetParam().lines)) << "from the first " << length << " bytes";
        }
    }
}

// A zero byte ends the whole text, not just its line: in ZeroByteEndsTheWholeText the second line
// stops at "567" and "abc" is lost. Literals are split after \0 where a digit follows, which would
// otherwise join the octal escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineRules,
    ::testing::Values(
        LineCase{"EmptyText", "", {}},
        LineCase{"FirstByteZero", "\0"s "01234\r\n"s, {}},
        LineCase{"NoLineBreak", "01234", {"01234"}},
        LineCase{"CrLf", "01234\r\n56789\r\n", {"01234", "56789"}},
        LineCase{"LoneCr", "01234\r56789", {"01234", "56789"}},
        LineCase{"LoneLf", "01234\n56789", {"01234", "56789"}},
        LineCase{"LfCrYieldsAnEmptyLine", "01234\n\r56789", {"01234", "", "56789"}},
        LineCase{"CrCrYieldsAnEmptyLine", "01234\r\r56789", {"01234", "", "56789"}},
        LineCase{"FinalBreakAddsNoLine", "01234\n", {"01234"}},
        LineCase{"ZeroByteInsideLine1", "012\0" "34\r\n56789"s, {"012"}},
        LineCase{"ZeroByteEndsTheWholeText", "01234\r\n567\0" "89\r\nabc"s, {"01234", "567"}},
        LineCase{"LeadingCrLf", "\r\n01234", {"", "01234"}},
        LineCase{"LeadingLf", "\n01234", {"", "01234"}},
        LineCase{"LoneBreakIsOneEmptyLine", "\r\n", {""}},
        LineCase{"BlanksKept", "  12,5 \t\r\n", {"  12,5 \t"}},
        LineCase{"EightBitBytesKept", "\xb0\xe7\xff", {"\xb0\xe7\xff"}}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// The same against the whole split, over texts made mostly of line ends.
TEST(FirstLine, AgreesWithTheWholeSplitOnRandomTexts)
{
    // A fixed seed repeats the same texts on each run, so that a failure can be reproduced.
    std::mt19937 random(20240613);
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> pick(0, 4);
    // Three of the five bytes end a line or the text, so a dozen bytes are enough to reach most
    // neighbourhoods of breaks. pick runs from 0 to 4 and has to match this array.
    const char bytes[] = {'a', 'b', '\r', '\n', '\0'};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // The length is drawn once, when the loop starts; 0 gives an empty text.
        for (int i = length(random); i > 0; --i)
            text += bytes[pick(random)];
        const Lines lines = platform::splitLines(text);
        // Stops at the first mismatch and prints the text with its control bytes escaped.
        ASSERT_EQ(firstLineOf(text), lineOne(lines)) << ::testing::PrintToString(text);
    }
}

// Valid indexes run from 0 to the size less one: of two lines, 1 is the last, while 2 and -1 raise
// the error.
TEST(LineAt, OutsideTheListRaisesTheListIndexError)
{
    const Lines none;
    const Lines two{"a", "b"};
    EXPECT_EQ(platform::lineAt(two, 1), "b");
    try {
        platform::lineAt(none, 0);
        FAIL() << "no error for line 1 of an empty list";
    } catch (const platform::ListIndexError &error) {
        EXPECT_STREQ(error.what(), "List index out of bounds (0)");
    }
    EXPECT_THROW(platform::lineAt(two, 2), platform::ListIndexError);
    EXPECT_THROW(platform::lineAt(two, -1), platform::ListIndexError);
}

}  // namespace
