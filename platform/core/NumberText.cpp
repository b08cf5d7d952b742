/*
 * Parses bare digits into 32-bit values, leaving blanks and prefixes to the callers. Both parsers
 * build the number in 64 bits and give no value on empty input, a foreign character or a result
 * out of range.
 */
#include "platform/core/NumberText.h"

namespace platform {
namespace {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int32_t> parseSignedDecimal32(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // INT32_MIN is widened before it is negated, because 2147483648 does not fit in 32 bits.
    const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::optional<int32_t> parseHexPattern32(std::string_view digits, std::size_t maxDigits)
{
    // The length limit counts leading zeros too: with maxDigits 8, "000000001" is refused although
    // its value is 1.
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace platform
