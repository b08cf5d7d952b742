#include "platform/core/LineSplit.h"

#include <algorithm>

namespace platform {
namespace {

// The three bytes that end a line.
constexpr std::string_view lineEnds("\r\n\0", 3);

}  // namespace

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
        if (at < end && text[at] == '\r')
            ++at;
        if (at < end && text[at] == '\n')
            ++at;
    }
    return lines;
}

std::optional<std::string_view> firstLine(std::string_view text)
{
    if (text.empty() || text.front() == '\0')
        return std::nullopt;
    // Without a line end the search gives npos and substr takes the whole text. The result is a
    // view into the caller's bytes, so they must outlive it.
    return text.substr(0, text.find_first_of(lineEnds));
}

bool holdsLineEnd(std::string_view text)
{
    return text.find_first_of(lineEnds) != std::string_view::npos;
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
