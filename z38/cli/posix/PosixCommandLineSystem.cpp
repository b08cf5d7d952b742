// Z38's command line on POSIX: the arguments as argv, the window half loaded
// from the program's own folder, the last chance in its box when a display
// can be reached and on standard error otherwise.
#include "z38/cli/CommandLineSystem.h"

#include "platform/core/IntegerConversion.h"
#include "platform/core/ProgramInfo.h"
#include "z38/common/WindowLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace z38 {
namespace {

// Loads the window half of the program from the program's own folder (by
// its full path, so no library search path can put another one in its
// place); nullptr when it cannot, with the reason when `loud`.
void *openWindowLibrary(bool loud)
{
    std::string path;
    try {
        path = platform::executableFolder() + Z38_WINDOW_LIBRARY;
    } catch (const std::exception &error) {
        if (loud)
            std::fprintf(stderr, "Z38: cannot find %s: %s\n", Z38_WINDOW_LIBRARY, error.what());
        return nullptr;
    }
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && loud)
        std::fprintf(stderr, "Z38: cannot load %s: %s\n", path.c_str(), dlerror());
    return library;
}

class PosixCommandLineSystem final : public CommandLineSystem {
public:
    PosixCommandLineSystem(int argc, char **argv) : argc_(argc), argv_(argv) {}

    CommandLine arguments() const override { return CommandLine(argc_, argv_); }

    int runWithoutArguments(Driver &driver) override
    {
        void *library = openWindowLibrary(true);
        if (library == nullptr)
            return 1;
        auto run = reinterpret_cast<Z38RunWindow>(dlsym(library, Z38_RUN_WINDOW_SYMBOL));
        if (run == nullptr) {
            std::fprintf(stderr, "Z38: %s lacks %s\n", Z38_WINDOW_LIBRARY, Z38_RUN_WINDOW_SYMBOL);
            return 1;
        }
        return run(argc_, argv_, &driver);
    }

    // The stop box titled "Application Error" when a display can be reached;
    // otherwise the same text on standard error, so an unattended caller on a
    // headless machine never waits on a box nobody can see.
    void showApplicationError(const std::string &text) override
    {
        if (void *library = openWindowLibrary(false)) {
            auto show = reinterpret_cast<Z38ShowApplicationError>(dlsym(library, Z38_SHOW_APPLICATION_ERROR_SYMBOL));
            if (show != nullptr && show(text.c_str()) != 0)
                return;
        }
        std::fprintf(stderr, "%s: %s\n", applicationErrorCaption, text.c_str());
    }

    uintptr_t conversionSite() const override
    {
        Dl_info info{};
        const auto site = reinterpret_cast<uintptr_t>(&platform::tryStrToInt);
        if (dladdr(reinterpret_cast<void *>(site), &info) != 0 && info.dli_fbase != nullptr)
            return site - reinterpret_cast<uintptr_t>(info.dli_fbase);
        return site;
    }

private:
    int argc_;
    char **argv_;
};

}  // namespace

std::unique_ptr<CommandLineSystem> thisSystem(int argc, char **argv)
{
    return std::make_unique<PosixCommandLineSystem>(argc, argv);
}

}  // namespace z38
