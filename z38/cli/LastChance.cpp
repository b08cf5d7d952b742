/*
 * Formats the report of an error that ends a run.
 */
#include "z38/cli/LastChance.h"

#include <cstdio>

namespace z38 {

std::string applicationErrorText(const std::string &className, const std::string &module, uintptr_t address,
                                 const std::string &message)
{
    char where[32];
    // Eight digits are the minimum: 0x4A3C gives 00004A3C, and a longer address keeps all its
    // digits.
    std::snprintf(where, sizeof where, "%08llX", static_cast<unsigned long long>(address));
    std::string text = "Exception " + className + " in module " + module + " at " + where + ".\n" + message;
    if (text.back() != '.')
        text += '.';
    return text;
}

}  // namespace z38
