// The weight conversion on any text and unit, against a slow second reading
// of the same text: the value as a whole number of thousandths of a gram
// or finer, in 128-bit arithmetic, rounded half to even. Both must agree
// on every input they can both read.
#include "fuzz/Check.h"
#include "driver/GramsText.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

using z38driver::GramsText;
using z38driver::Reason;
using z38driver::WeightUnit;

struct Reference {
    bool ok = false;
    Reason reason = Reason::Other;
    std::string text;
};

// Reads "[blanks][sign][blanks]digits[.digits][blanks]" digit by digit;
// nothing when it is not that or has too many digits for 128 bits.
std::optional<Reference> reference(std::string_view value, WeightUnit unit)
{
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < value.size() && value[i] == ' ')
            ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
        skipBlanks();
    }
    unsigned __int128 scaled = 0;  // the value times 10^decimals
    int decimals = 0, digits = 0;
    bool point = false;
    for (; i < value.size() && value[i] != ' '; ++i) {
        const char c = value[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return Reference{false, Reason::BadFrame, {}};
        if (++digits > 30)
            return std::nullopt;
        scaled = scaled * 10 + static_cast<unsigned>(c - '0');
        decimals += point ? 1 : 0;
    }
    skipBlanks();
    if (i != value.size() || digits == 0)
        return Reference{false, Reason::BadFrame, {}};
    // Grams = scaled * 10^shift / 10^decimals.
    int shift = unit == WeightUnit::Kilograms ? 3 : 0;
    while (shift > 0 && decimals > 0) {
        --shift;
        --decimals;
    }
    for (; shift > 0; --shift)
        scaled *= 10;
    unsigned __int128 divisor = 1;
    for (int d = 0; d < decimals; ++d)
        divisor *= 10;
    unsigned __int128 grams = scaled / divisor;
    const unsigned __int128 rest = scaled % divisor;
    if (rest * 2 > divisor || (rest * 2 == divisor && grams % 2 == 1))
        ++grams;
    if (negative && scaled != 0)
        return Reference{false, Reason::Negative, {}};
    if (grams > 99999)
        return Reference{false, Reason::Overload, {}};
    std::string text(5, '0');
    for (int d = 4; d >= 0; --d, grams /= 10)
        text[static_cast<std::size_t>(d)] = static_cast<char>('0' + static_cast<int>(grams % 10));
    return Reference{true, Reason::Other, text};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const WeightUnit unit = data[0] & 1 ? WeightUnit::Kilograms : WeightUnit::Grams;
    const std::string_view value(reinterpret_cast<const char *>(data) + 1, size - 1);
    const GramsText grams = z38driver::gramsText(value, unit);
    if (grams.ok) {
        FUZZ_CHECK(grams.text.size() == z38driver::gramsTextLength);
        for (char c : grams.text)
            FUZZ_CHECK(c >= '0' && c <= '9');
    } else {
        FUZZ_CHECK(grams.text.empty() && !grams.why.empty());
    }
    const auto slow = reference(value, unit);
    if (!slow)
        return 0;
    FUZZ_CHECK(grams.ok == slow->ok);
    FUZZ_CHECK(grams.text == slow->text);
    if (!grams.ok)
        FUZZ_CHECK(grams.reason == slow->reason);
    return 0;
}
