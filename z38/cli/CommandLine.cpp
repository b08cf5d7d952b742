#include "CommandLine.h"

#include <algorithm>

namespace z38 {

CommandLine::CommandLine(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && argv[i][0] != '\0')
            arguments_.emplace_back(argv[i]);
    }
}

CommandLine::CommandLine(std::vector<std::string> arguments)
{
    std::erase_if(arguments, [](const std::string &argument) { return argument.empty(); });
    arguments_ = std::move(arguments);
}

const std::string &CommandLine::at(int position) const
{
    static const std::string empty;
    if (position < 1 || position > count())
        return empty;
    return arguments_[static_cast<size_t>(position - 1)];
}

}  // namespace z38
