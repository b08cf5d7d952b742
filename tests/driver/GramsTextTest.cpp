// A scale's weight value and unit as five digits of grams, exactly.
#include "driver/GramsText.h"

#include <gtest/gtest.h>

using namespace z38driver;

namespace {

// Runs one table of weight readings through `gramsText`, each row a separate parameterized test. A
// row pairs a value and unit with either the exact five digits expected or the reason for refusal,
// and the single test body picks its checks by which of the two the row holds. Rows share no
// state, so a new case needs only a new row.
struct GramsCase {
    const char *value;
    const char *unit;
    const char *text;  // nullptr: fails with `reason`
    // Compared only when `text` is null; rows that convert leave it at the default.
    Reason reason = Reason::Other;
};

class GramsTextTest : public ::testing::TestWithParam<GramsCase> {};

TEST_P(GramsTextTest, Converts)
{
    const GramsCase &c = GetParam();
    const GramsText grams = gramsText(c.value, std::string_view(c.unit));
    // A null pointer marks failure because zero is a valid weight, expected as "00000".
    if (c.text == nullptr) {
        EXPECT_FALSE(grams.ok) << grams.text;
        EXPECT_EQ(grams.reason, c.reason) << grams.why;
        EXPECT_FALSE(grams.why.empty());
        // A refused reading must leave no digits behind that a caller could take for a weight.
        EXPECT_TRUE(grams.text.empty());
    } else {
        EXPECT_TRUE(grams.ok) << grams.why;
        EXPECT_EQ(grams.text, c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, GramsTextTest,
    ::testing::Values(
        GramsCase{"1.234", "kg", "01234"}, GramsCase{"  12.345", "kg", "12345"}, GramsCase{"0.001", "kg", "00001"},
        GramsCase{"99.999", "kg", "99999"}, GramsCase{"1", "kg", "01000"}, GramsCase{"1.", "kg", "01000"},
        GramsCase{".5", "kg", "00500"}, GramsCase{"+  1.234", "kg", "01234"}, GramsCase{"0012.30", "kg", "12300"},
        GramsCase{"250", "g", "00250"}, GramsCase{"250.0", "g", "00250"}, GramsCase{"99999", "g", "99999"},
        GramsCase{"0", "g", "00000"}, GramsCase{"-0.000", "kg", "00000"}, GramsCase{"1.234", "KG", "01234"},
        GramsCase{"1.234", " kg ", "01234"},
        // Finer than a gram: the nearest gram, a half to the even one.
        GramsCase{"1.2344", "kg", "01234"}, GramsCase{"1.2346", "kg", "01235"}, GramsCase{"1.2345", "kg", "01234"},
        GramsCase{"1.2355", "kg", "01236"}, GramsCase{"1.23450001", "kg", "01235"}, GramsCase{"0.5", "g", "00000"},
        GramsCase{"1.5", "g", "00002"}, GramsCase{"99998.5", "g", "99998"}, GramsCase{"9.9995", "kg", "10000"},
        // Out of the five digits.
        GramsCase{"100.000", "kg", nullptr, Reason::Overload}, GramsCase{"100000", "g", nullptr, Reason::Overload},
        GramsCase{"99999.5", "g", nullptr, Reason::Overload}, GramsCase{"99.9995", "kg", nullptr, Reason::Overload},
        GramsCase{"-1.234", "kg", nullptr, Reason::Negative}, GramsCase{"- 0.001", "kg", nullptr, Reason::Negative},
        GramsCase{"-0.4", "g", nullptr, Reason::Negative},
        // Units other than kg and g.
        GramsCase{"1.234", "lb", nullptr, Reason::UnitRefused}, GramsCase{"1.234", "oz", nullptr, Reason::UnitRefused},
        GramsCase{"1.234", "mg", nullptr, Reason::UnitRefused}, GramsCase{"1.234", "", nullptr, Reason::UnitRefused},
        GramsCase{"1.234", "k g", nullptr, Reason::UnitRefused},
        // Not a number.
        GramsCase{"", "kg", nullptr, Reason::BadFrame}, GramsCase{".", "kg", nullptr, Reason::BadFrame},
        GramsCase{"1.2.3", "kg", nullptr, Reason::BadFrame}, GramsCase{"1,234", "kg", nullptr, Reason::BadFrame},
        GramsCase{"1 234", "kg", nullptr, Reason::BadFrame}, GramsCase{"--1", "kg", nullptr, Reason::BadFrame},
        GramsCase{"1e3", "g", nullptr, Reason::BadFrame}, GramsCase{"+", "g", nullptr, Reason::BadFrame},
        GramsCase{"1-", "g", nullptr, Reason::BadFrame}));

}  // namespace
