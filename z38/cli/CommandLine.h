// Z38's command line: the arguments after the program's name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace z38 {

// Splits a whole command line as Windows hands it to a program (its name
// first) by the rules Z38's callers follow: arguments are separated by runs
// of characters of codes 1 to 32; a double quote opens a stretch, up to the
// next one or the end, in which blanks belong to the argument, the quotes
// themselves dropped; a backslash is an ordinary character; a pair of
// double quotes at the start of an argument is skipped like blanks, so no
// argument is empty. A NUL ends the line.
std::vector<std::string> splitCommandLine(std::string_view line);

// The arguments as our platform delivers them, already split. Empty ones are
// dropped: on the original command line an empty argument cannot be written,
// and a lone "" counts as no argument at all.
class CommandLine {
public:
    CommandLine(int argc, const char *const *argv);
    explicit CommandLine(std::vector<std::string> arguments);

    int count() const { return static_cast<int>(arguments_.size()); }

    // Argument `position` (1-based); a position beyond the count gives "".
    const std::string &at(int position) const;

private:
    std::vector<std::string> arguments_;
};

}  // namespace z38
