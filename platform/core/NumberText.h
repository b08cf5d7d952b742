// The digit-level pieces shared by the two integer readers (the command
// line's and the settings file's), which differ only in their prefixes and
// limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// An optional "+" or "-" and one or more decimal digits, within the signed
// 32-bit range; nothing else.
std::optional<int32_t> parseSignedDecimal32(std::string_view text);

// One or more hex digits in either case (at most `maxDigits` of them) whose
// value fits 32 bits, taken as a 32-bit pattern: "FFFFFFFF" gives -1.
std::optional<int32_t> parseHexPattern32(std::string_view digits, std::size_t maxDigits = SIZE_MAX);

}  // namespace platform
