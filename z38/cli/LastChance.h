// The last-chance report of an error that ends a command-line run.
#pragma once

#include <cstdint>
#include <string>

namespace z38 {

// "Exception <class> in module <module> at <address>.\n<message>", the
// message with a full stop appended unless it already ends with one. The
// address is written as 8 upper-case hex digits.
std::string applicationErrorText(const std::string &className, const std::string &module, uintptr_t address,
                                 const std::string &message);

}  // namespace z38
