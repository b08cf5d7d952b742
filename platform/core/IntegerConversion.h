// Integer conversion with the command line's rules, and its error.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Raised when a text is not a valid integer; the message quotes the text.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string &message) : std::runtime_error(message) {}
    static constexpr const char *className = "EConvertError";
};

// Converts by the command line's rules:
//  - leading blanks (code 32 only) are skipped;
//  - then either an optional "+" or "-" and decimal digits within the signed
//    32-bit range, or one of the prefixes "$", "x", "X", "0x", "0X" and hex
//    digits whose value fits 32 bits, taken as a 32-bit pattern;
//  - nothing may follow the digits.
// Anything else, the empty text included, gives no value.
std::optional<int32_t> tryStrToInt(std::string_view text);

// tryStrToInt, throwing EConvertError("'<text>' is not a valid integer value").
int32_t strToInt(std::string_view text);

}  // namespace platform
