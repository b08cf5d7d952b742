// The text-file line rules (platform/LineSplit.h).
#include "LineSplit.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// lines is the exact list expected from text, so an empty list and a list with one empty line are
// different results.
struct LineCase {
    const char *name;
    std::string text;
    Lines lines;
};

// The name is printed because the text may hold line breaks and zero bytes.
void PrintTo(const LineCase &c, std::ostream *out) { *out << c.name; }

class LineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRules, CutTheTextIntoLines)
{
    EXPECT_EQ(platform::splitLines(GetParam().text), GetParam().lines);
}

// CR LF counts as one break, but LF CR and CR CR count as two, which leaves an empty line between
// them. A break ends a line and does not open another: "\r\n" gives one empty line, the empty text
// none. A zero byte ends the whole text, so "abc" behind it is lost although it stands on a later
// line.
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

// Indexes start at 0, so a list of two takes 0 and 1 and refuses 2 and -1.
TEST(LineAt, OutsideTheListRaisesTheListIndexError)
{
    const Lines none;
    const Lines two{"a", "b"};
    EXPECT_EQ(platform::lineAt(two, 1), "b");
    // Caught by hand because the message is checked as well as the type; it carries the refused
    // index, here 0.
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
