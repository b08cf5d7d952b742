// Integer conversion: the command line's rule against the same rule told
// another way (std::from_chars), the settings file's rule as the stricter of
// the two, and what is written read back by both.
#include "fuzz/Check.h"
#include "platform/core/IntegerConversion.h"
#include "platform/core/ProfileFile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct Digits {
    int base = 10;
    bool negative = false;
    std::string_view digits;
};

// Splits a text by the command line's forms: leading spaces, then a hex
// prefix ("0x", "0X", "$", "x", "X") or an optional sign.
Digits splitForm(std::string_view text)
{
    Digits form;
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    if (text.starts_with("0x") || text.starts_with("0X")) {
        form.base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        form.base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with('+') || text.starts_with('-')) {
        form.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    form.digits = text;
    return form;
}

// Decimal within the signed 32-bit range; hex as a 32-bit pattern.
std::optional<int32_t> commandLineValue(std::string_view text)
{
    const Digits form = splitForm(text);
    // from_chars takes a "-" of its own, and no digits is no number.
    if (form.digits.empty() || form.digits.front() == '-')
        return std::nullopt;
    uint64_t magnitude = 0;
    const char *end = form.digits.data() + form.digits.size();
    const auto [stop, error] = std::from_chars(form.digits.data(), end, magnitude, form.base);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    if (form.base == 16)
        return magnitude <= 0xFFFFFFFFu ? std::optional(static_cast<int32_t>(static_cast<uint32_t>(magnitude)))
                                        : std::nullopt;
    if (form.negative)
        return magnitude <= 0x80000000u ? std::optional(static_cast<int32_t>(-static_cast<int64_t>(magnitude)))
                                        : std::nullopt;
    return magnitude <= 0x7FFFFFFFu ? std::optional(static_cast<int32_t>(magnitude)) : std::nullopt;
}

// The settings file's rule: the command line's, without leading blanks and
// with at most 8 hex digits.
std::optional<int32_t> settingsValue(std::string_view text)
{
    if (text.starts_with(' '))
        return std::nullopt;
    const Digits form = splitForm(text);
    if (form.base == 16 && form.digits.size() > 8)
        return std::nullopt;
    return commandLineValue(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    const auto commandLine = platform::tryStrToInt(text);
    FUZZ_CHECK(commandLine == commandLineValue(text));
    try {
        FUZZ_CHECK(platform::strToInt(text) == commandLine);
    } catch (const platform::EConvertError &e) {
        FUZZ_CHECK(!commandLine);
        const std::string message = "'" + std::string(text) + "' is not a valid integer value";
        FUZZ_CHECK(std::string_view(e.what()) == message.substr(0, message.find('\0')));  // a C string
    }

    const auto settings = platform::profile::parseInteger(text);
    FUZZ_CHECK(settings == settingsValue(text));
    FUZZ_CHECK(!settings || settings == commandLine);

    // Whatever is written reads back the same by both rules.
    if (size >= sizeof(int32_t)) {
        int32_t value = 0;
        std::memcpy(&value, data, sizeof value);
        const std::string written = platform::profile::formatInteger(value);
        FUZZ_CHECK(platform::profile::parseInteger(written) == value);
        FUZZ_CHECK(platform::tryStrToInt(written) == value);
    }
    return 0;
}
