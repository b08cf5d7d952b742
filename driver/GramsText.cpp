/*
 * Converts a scale's decimal text and unit into whole grams, as zero-padded digits or a reason for
 * refusal. The work stays on the digits as text, so no floating-point error can shift a rounding
 * at the half gram. The overload taking a unit's text resolves it with unitFromText and passes on
 * to the other, which parses, rounds, and then checks sign and length.
 */
#include "driver/GramsText.h"

namespace z38driver {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Without the blanks (spaces) that pad a scale's fields.
std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Both views point into the caller's text, so a Decimal must not outlive it.
struct Decimal {
    bool negative = false;
    std::string_view whole, fraction;  // the digits before and after the point
};

bool allDigits(std::string_view text)
{
    for (char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

bool parseDecimal(std::string_view text, Decimal &decimal)
{
    text = trimmed(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        decimal.negative = text.front() == '-';
        // Blanks may stand between sign and digits: "-  1.5" parses like "-1.5".
        text = trimmed(text.substr(1));
    }
    const std::size_t point = text.find('.');
    decimal.whole = text.substr(0, point);
    decimal.fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // One side of the point may be empty, so "5." and ".5" pass while "." does not. A second point
    // lands in fraction and fails the digit test.
    return allDigits(decimal.whole) && allDigits(decimal.fraction) &&
           decimal.whole.size() + decimal.fraction.size() > 0;
}

GramsText failure(Reason reason, std::string why) { return {false, {}, reason, std::move(why)}; }

// Adds one to a string of decimal digits.
void increment(std::string &digits)
{
    // "1299" becomes "1300"; "999" turns to zeros and gains a leading 1, giving "1000".
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

// Whether the digits dropped after a gram round it up: above a half, or a
// half exactly onto an odd gram.
bool roundsUp(std::string_view dropped, char lastKept)
{
    if (dropped.empty() || dropped.front() < '5')
        return false;
    if (dropped.front() > '5')
        return true;
    if (dropped.substr(1).find_first_not_of('0') != std::string_view::npos)
        return true;
    // An exact half goes to the even gram: in kilograms "1.2345" stays 1234 g, while "1.2355"
    // becomes 1236 g.
    return (lastKept - '0') % 2 == 1;
}

}  // namespace

GramsText gramsText(std::string_view value, WeightUnit unit)
{
    Decimal decimal;
    if (!parseDecimal(value, decimal))
        return failure(Reason::BadFrame, "the weight '" + std::string(value) + "' is no number");
    // Whole grams: the digits up to `places` after the point.
    const std::size_t places = unit == WeightUnit::Kilograms ? 3 : 0;
    std::string grams(decimal.whole);
    const std::string_view kept = decimal.fraction.substr(0, std::min(places, decimal.fraction.size()));
    grams += kept;
    // Missing places are filled with zeros: "1.5" kg keeps "5" and gets "00", making 1500.
    grams.append(places - kept.size(), '0');
    const std::string_view dropped = decimal.fraction.substr(kept.size());
    // A value like ".5" in grams leaves no digit, yet roundsUp needs a last one to look at.
    if (grams.empty())
        grams = "0";
    if (roundsUp(dropped, grams.back()))
        increment(grams);
    const std::size_t first = grams.find_first_not_of('0');
    const std::string_view significant =
        first == std::string::npos ? std::string_view() : std::string_view(grams).substr(first);
    // A minus sign counts if any digit is not zero, even one rounded away: "-0.0004" kg is
    // negative, "-0.000" is plain zero.
    const bool belowZero =
        decimal.negative && (!significant.empty() || dropped.find_first_not_of('0') != std::string_view::npos);
    if (belowZero)
        return failure(Reason::Negative, "negative weight " + std::string(trimmed(value)));
    // Measured after rounding and without leading zeros, so "99999.5" g, which rounds to 100000,
    // is refused.
    if (significant.size() > gramsTextLength)
        return failure(Reason::Overload, "weight " + std::string(trimmed(value)) + " above 99999 g");
    std::string text(gramsTextLength - significant.size(), '0');
    text += significant;
    return {true, std::move(text), Reason::Other, {}};
}

bool unitFromText(std::string_view text, WeightUnit &unit)
{
    text = trimmed(text);
    // Setting bit 0x20 folds an ASCII capital to its small letter, so "G", "KG" and "Kg" are
    // accepted as well. On any other text unit keeps its value.
    if (text.size() == 1 && (text[0] | 0x20) == 'g') {
        unit = WeightUnit::Grams;
        return true;
    }
    if (text.size() == 2 && (text[0] | 0x20) == 'k' && (text[1] | 0x20) == 'g') {
        unit = WeightUnit::Kilograms;
        return true;
    }
    return false;
}

GramsText gramsText(std::string_view value, std::string_view unitText)
{
    WeightUnit unit{};
    if (!unitFromText(unitText, unit))
        return failure(Reason::UnitRefused, "the scale weighs in '" + std::string(trimmed(unitText)) +
                                                "', not in kg or g");
    return gramsText(value, unit);
}

}  // namespace z38driver
