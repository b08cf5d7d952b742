/*
 * Chooses hexadecimal or decimal by the text's prefix and leaves the digits to the NumberText
 * parsers; strToInt turns their missing value into EConvertError.
 */
#include "platform/core/IntegerConversion.h"

#include "platform/core/NumberText.h"

namespace platform {

std::optional<int32_t> tryStrToInt(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (text.starts_with("0x") || text.starts_with("0X"))
        return parseHexPattern32(text.substr(2));
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X'))
        return parseHexPattern32(text.substr(1));
    // A sign is accepted only on this path, so "-$10" gives no value.
    return parseSignedDecimal32(text);
}

int32_t strToInt(std::string_view text)
{
    if (const auto value = tryStrToInt(text))
        return *value;
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace platform
