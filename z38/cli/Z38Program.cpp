#include "z38/cli/Z38Program.h"

#include "platform/core/IntegerConversion.h"
#include "platform/core/ProgramInfo.h"
#include "z38/cli/LastChance.h"
#include "z38/cli/ModoLinhaComando.h"

#include <exception>

namespace z38 {
namespace {

// The program file's name without its folder.
std::string moduleName()
{
    try {
        return platform::fileNameOf(platform::executablePath());
    } catch (const std::exception &) {
        return "Z38";
    }
}

}  // namespace

int runZ38(CommandLineSystem &system, Driver &driver)
{
    const CommandLine arguments = system.arguments();
    if (arguments.count() == 0)
        return system.runWithoutArguments(driver);

    try {
        ModoLinhaComando(arguments, driver, [] { return platform::executableFolder(); });
    } catch (const platform::EConvertError &error) {
        system.showApplicationError(applicationErrorText(platform::EConvertError::className, moduleName(),
                                                         system.conversionSite(), error.what()));
        return exitApplicationError;
    } catch (const std::exception &error) {
        // Not one the capture raises by design (the program file's path
        // could not be read, memory ran out): still reported, still status 1.
        system.showApplicationError(applicationErrorText("Exception", moduleName(), 0, error.what()));
        return exitApplicationError;
    }
    return exitSuccess;
}

}  // namespace z38
