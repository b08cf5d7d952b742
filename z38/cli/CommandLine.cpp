/*
 * Gets Z38's arguments either from one raw line, cut up by splitCommandLine, or from a list
 * already split, held by CommandLine. Both drop empty arguments, so positions count only those
 * with text.
 */
#include "z38/cli/CommandLine.h"

#include <algorithm>

namespace z38 {
namespace {

// Without the cast, accented letters would be negative where char is signed and would split
// arguments.
bool isSeparator(char c) { return c != '\0' && static_cast<unsigned char>(c) <= 32; }

// Skips separators and pairs of double quotes that would start an argument.
std::size_t skipToArgument(std::string_view line, std::size_t at)
{
    for (;;) {
        while (at < line.size() && isSeparator(line[at]))
            ++at;
        if (line.substr(at, 2) != "\"\"")
            return at;
        at += 2;
    }
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line)
{
    line = line.substr(0, line.find('\0'));
    std::vector<std::string> arguments;
    std::size_t at = skipToArgument(line, 0);
    while (at < line.size()) {
        std::string argument;
        // Quotes may open and close inside an argument: ab"c d"e gives the single argument abc de.
        while (at < line.size() && !isSeparator(line[at])) {
            if (line[at] != '"') {
                argument += line[at++];
                continue;
            }
            const std::size_t close = line.find('"', at + 1);
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            argument.append(line.substr(at + 1, end - at - 1));
            at = close == std::string_view::npos ? line.size() : close + 1;
        }
        // A lone quote at the end of the line leaves nothing to keep.
        if (!argument.empty())
            arguments.push_back(std::move(argument));
        at = skipToArgument(line, at);
    }
    return arguments;
}

CommandLine::CommandLine(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && argv[i][0] != '\0')
            arguments_.emplace_back(argv[i]);
    }
}

// The first non-empty element becomes argument 1, so the list must not start with the program's
// name.
CommandLine::CommandLine(std::vector<std::string> arguments)
{
    std::erase_if(arguments, [](const std::string &argument) { return argument.empty(); });
    arguments_ = std::move(arguments);
}

const std::string &CommandLine::at(int position) const
{
    // Static, so the returned reference outlives the call.
    static const std::string empty;
    if (position < 1 || position > count())
        return empty;
    return arguments_[static_cast<size_t>(position - 1)];
}

}  // namespace z38
