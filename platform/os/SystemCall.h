// System calls that a signal interrupted before they did anything are made
// again, so that a signal handler elsewhere in the caller's program never
// turns into a failed open, read or write.
#pragma once

#include <cerrno>
#include <type_traits>

namespace platform::os {

// Makes `call` (a system call reporting failure as -1 with errno) again
// while it fails with EINTR; returns its last result, with errno as that
// last call left it.
template <typename Call>
auto retryInterrupted(Call &&call)
{
    using Result = std::invoke_result_t<Call &>;
    static_assert(std::is_integral_v<Result> && std::is_signed_v<Result>,
                  "a call reporting failure as -1");
    Result result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace platform::os
