// The values that the crash test's writer saves in each round: every key
// changes from one round to the next, and the folder's length changes too,
// so a file cut short or mixed from two saves cannot pass for a whole one.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace profilecrash {

inline constexpr const char *section = "CFG";

// The eight keys and their values in round `n`, in write order. `Serial`
// holds the round number itself.
inline std::vector<std::pair<std::string, std::string>> roundValues(int n)
{
    return {
        {"Serial", std::to_string(n)},
        {"BaudRate", std::to_string(n % 3)},
        {"Paridade", std::to_string(n % 4)},
        {"DataBits", std::to_string(n % 2)},
        {"Diponibilizacao", std::to_string((n / 2) % 2)},
        {"Minimizado", std::to_string(n % 2)},
        {"Continuo", std::to_string((n + 1) % 2)},
        {"DirPeso", "/srv/balança/pesagem " + std::string(static_cast<std::size_t>(n % 7), 'x') + std::to_string(n)},
    };
}

}  // namespace profilecrash
