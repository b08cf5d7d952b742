// Integer conversion with the command line's rules.
#include "platform/core/IntegerConversion.h"

#include <gtest/gtest.h>

namespace {

// value is empty where the text must be refused, which keeps a refusal apart from a converted 0.
struct ConversionCase {
    const char *text;
    std::optional<int32_t> value;
};

// The quotes make leading and trailing blanks visible in a failure message.
void PrintTo(const ConversionCase &c, std::ostream *out) { *out << "'" << c.text << "'"; }

class IntegerConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(IntegerConversionTest, Converts)
{
    const ConversionCase &c = GetParam();
    EXPECT_EQ(platform::tryStrToInt(c.text), c.value) << "'" << c.text << "'";
}

// Hexadecimal texts fill the 32 bits directly, so $FFFFFFFF is -1 and 0x80000000 is INT32_MIN,
// while the decimal 2147483648 is too large. What counts is the value and not the number of
// digits: $000000001 has nine and gives 1, but $100000000 needs a 33rd bit and is refused. A sign
// may stand before decimal digits but not before a prefix. Blanks are skipped at the start only.
INSTANTIATE_TEST_SUITE_P(
    Texts, IntegerConversionTest,
    ::testing::Values(
        // Decimal within 32 bits.
        ConversionCase{"0", 0}, ConversionCase{"2", 2}, ConversionCase{"+2", 2}, ConversionCase{"-7", -7},
        ConversionCase{"007", 7}, ConversionCase{"-0", 0}, ConversionCase{"2147483647", 2147483647},
        ConversionCase{"-2147483648", INT32_MIN}, ConversionCase{"2147483648", std::nullopt},
        ConversionCase{"-2147483649", std::nullopt}, ConversionCase{"99999999999999999999", std::nullopt},
        // Leading blanks (code 32 only); nothing after the digits.
        ConversionCase{" 3", 3}, ConversionCase{"   -3", -3}, ConversionCase{"3 ", std::nullopt},
        ConversionCase{"\t3", std::nullopt}, ConversionCase{"- 3", std::nullopt},
        ConversionCase{"1.0", std::nullopt}, ConversionCase{"1e3", std::nullopt}, ConversionCase{"12a", std::nullopt},
        // Hexadecimal prefixes, either case of digit, taken as a 32-bit pattern.
        ConversionCase{"$A", 10}, ConversionCase{"x0a", 10}, ConversionCase{"X0a", 10}, ConversionCase{"0x0A", 10},
        ConversionCase{"0X0A", 10}, ConversionCase{" $ff", 255}, ConversionCase{"$FFFFFFFF", -1},
        ConversionCase{"0x80000000", INT32_MIN}, ConversionCase{"$000000001", 1},
        ConversionCase{"$100000000", std::nullopt}, ConversionCase{"$", std::nullopt}, ConversionCase{"0x", std::nullopt},
        ConversionCase{"$G", std::nullopt}, ConversionCase{"-$1", std::nullopt}, ConversionCase{"+0x1", std::nullopt},
        ConversionCase{"$ 1", std::nullopt}, ConversionCase{"0x1 ", std::nullopt},
        // Nothing to convert.
        ConversionCase{"", std::nullopt}, ConversionCase{" ", std::nullopt}, ConversionCase{"+", std::nullopt},
        ConversionCase{"-", std::nullopt}, ConversionCase{"+-1", std::nullopt}, ConversionCase{"abc", std::nullopt}));

// strToInt follows the same rules as tryStrToInt but throws where that one returns nothing, with
// the text quoted unchanged, even when it is empty or ends in a blank.
TEST(StrToIntTest, ErrorQuotesTheText)
{
    EXPECT_EQ(platform::strToInt(" +12"), 12);
    for (const char *text : {"", "3 ", "1.0", "2147483648"}) {
        try {
            platform::strToInt(text);
            // ADD_FAILURE instead of FAIL, so that the remaining texts are still tried.
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const platform::EConvertError &error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

}  // namespace
