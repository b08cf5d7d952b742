#include "RuntimeFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {
namespace {

constexpr const char *runtimeVariable = "XDG_RUNTIME_DIR";

// Where temporary folders go: $TMPDIR when it names an absolute folder (as
// Qt's own fallback takes it), otherwise /tmp.
std::string temporaryFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

}  // namespace

RuntimeFolder::RuntimeFolder()
{
    const char *session = std::getenv(runtimeVariable);
    if (session != nullptr && session[0] != '\0')
        return;
    wasSetEmpty_ = session != nullptr;

    std::string pattern = temporaryFolder();
    if (pattern.back() != '/')
        pattern += '/';
    pattern += "z38-runtime-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes a new folder, mode 0700, or fails: nothing already there
    // (a link, another user's folder) is ever taken.
    if (::mkdtemp(name.data()) == nullptr)
        return;
    if (::setenv(runtimeVariable, name.data(), 1) != 0) {
        std::error_code ignored;
        std::filesystem::remove(name.data(), ignored);
        return;
    }
    privatePath_ = name.data();
}

RuntimeFolder::~RuntimeFolder()
{
    if (privatePath_.empty())
        return;
    if (wasSetEmpty_)
        ::setenv(runtimeVariable, "", 1);
    else
        ::unsetenv(runtimeVariable);
    // Only this run could write in it (mode 0700, a fresh name); links in it
    // are removed, never followed.
    std::error_code ignored;
    std::filesystem::remove_all(privatePath_, ignored);
}

}  // namespace platform
