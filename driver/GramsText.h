// A scale's weight value and unit as the caller's weight text: five digits
// of whole grams ("01234" for 1.234 kg), converted from decimal text to
// decimal text, never through floating point. What cannot be said exactly
// in those five digits fails with its reason: a wrong weight is worse than
// none.
#pragma once

#include "driver/Outcome.h"

#include <string>
#include <string_view>

namespace z38driver {

inline constexpr std::size_t gramsTextLength = 5;

struct GramsText {
    bool ok = false;
    std::string text;               // the five digits, when ok
    Reason reason = Reason::Other;  // why not, otherwise
    std::string why;
};

// The units a weight is read in.
enum class WeightUnit { Grams, Kilograms };

// `value` is the weight as a scale sends it: blanks, an optional sign '+'
// or '-' (blanks may follow it), digits with at most one '.' and at least
// one digit, blanks. A finer resolution than a gram is rounded to the
// nearest gram, a half to the even one. Negative (but not minus zero):
// Negative; more than 99999 g after rounding: Overload; any other text:
// BadFrame.
GramsText gramsText(std::string_view value, WeightUnit unit);

// The unit named by a scale's unit field ("kg", "g", blanks around them
// allowed, any case); false for lb, oz and anything else.
bool unitFromText(std::string_view text, WeightUnit &unit);

// gramsText with the unit named as the scale sends it: an unknown or
// unsupported unit (lb, oz, ...) fails as UnitRefused.
GramsText gramsText(std::string_view value, std::string_view unitText);

}  // namespace z38driver
