// Z38 entry: the window application without arguments, the one-shot
// command-line capture with them.
#include "z38/cli/CommandLine.h"
#include "platform/core/IntegerConversion.h"
#include "z38/cli/LastChance.h"
#include "z38/cli/LinkedDriver.h"
#include "z38/cli/ModoLinhaComando.h"
#include "platform/core/ProgramInfo.h"
#include "z38/common/WindowLibrary.h"

#include <cstdio>
#include <dlfcn.h>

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

int runWindowApplication(int argc, char **argv, z38::Driver &driver)
{
    void *library = openWindowLibrary(true);
    if (library == nullptr)
        return 1;
    auto run = reinterpret_cast<Z38RunWindow>(dlsym(library, Z38_RUN_WINDOW_SYMBOL));
    if (run == nullptr) {
        std::fprintf(stderr, "Z38: %s lacks %s\n", Z38_WINDOW_LIBRARY, Z38_RUN_WINDOW_SYMBOL);
        return 1;
    }
    return run(argc, argv, &driver);
}

// A stable indication of where the conversion error arose: the converter's
// offset within the program file.
uintptr_t conversionSite()
{
    Dl_info info{};
    const auto site = reinterpret_cast<uintptr_t>(&platform::tryStrToInt);
    if (dladdr(reinterpret_cast<void *>(site), &info) != 0 && info.dli_fbase != nullptr)
        return site - reinterpret_cast<uintptr_t>(info.dli_fbase);
    return site;
}

// The program's file name without its folder.
std::string moduleName()
{
    try {
        return platform::fileNameOf(platform::executablePath());
    } catch (const std::exception &) {
        return "Z38";
    }
}

// The last chance: the stop box titled "Application Error" when a display can
// be reached; otherwise the same text on standard error, so an unattended
// caller on a headless machine never waits on a box nobody can see.
void reportApplicationError(const std::string &text)
{
    if (void *library = openWindowLibrary(false)) {
        auto show = reinterpret_cast<Z38ShowApplicationError>(dlsym(library, Z38_SHOW_APPLICATION_ERROR_SYMBOL));
        if (show != nullptr && show(text.c_str()) != 0)
            return;
    }
    std::fprintf(stderr, "%s: %s\n", z38::applicationErrorCaption, text.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    z38::LinkedDriver driver;
    const z38::CommandLine arguments(argc, argv);
    if (arguments.count() == 0)
        return runWindowApplication(argc, argv, driver);

    try {
        z38::ModoLinhaComando(arguments, driver, [] { return platform::executableFolder(); });
    } catch (const platform::EConvertError &error) {
        reportApplicationError(z38::applicationErrorText(platform::EConvertError::className, moduleName(),
                                                         conversionSite(), error.what()));
        return 1;
    } catch (const std::exception &error) {
        // Not one the capture raises by design (the program file's path
        // could not be read, memory ran out): still reported, still status 1.
        reportApplicationError(z38::applicationErrorText("Exception", moduleName(), 0, error.what()));
        return 1;
    }
    return 0;
}
