/*
 * Cuts text into lines at CR, LF or CR LF, stopping at the first zero byte, and gives
 * bounds-checked access to the resulting list.
 */
#include "LineSplit.h"

#include <algorithm>

namespace platform {

std::vector<std::string> splitLines(std::string_view text)
{
    // Nothing after a zero byte forms lines.
    const size_t end = std::min(text.find('\0'), text.size());
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < end) {
        const size_t start = at;
        while (at < end && text[at] != '\r' && text[at] != '\n')
            ++at;
        lines.emplace_back(text.substr(start, at - start));
        // Skipping one CR and then one LF makes CR LF a single break, while "a\n\rb" gives "a", an
        // empty line and "b".
        if (at < end && text[at] == '\r')
            ++at;
        if (at < end && text[at] == '\n')
            ++at;
    }
    return lines;
}

ListIndexError::ListIndexError(long long index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")")
{
}

const std::string &lineAt(const std::vector<std::string> &lines, long long index)
{
    if (index < 0 || static_cast<unsigned long long>(index) >= lines.size())
        throw ListIndexError(index);
    return lines[static_cast<size_t>(index)];
}

}  // namespace platform
