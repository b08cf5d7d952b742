// Z38's command line: the arguments after the program's name.
#pragma once

#include <string>
#include <vector>

namespace z38 {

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
