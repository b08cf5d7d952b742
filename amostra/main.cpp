// Amostra: an example of binding the scale driver at run time.
#include "platform/gui/ErrorEdge.h"
#include "platform/gui/DisplayProbe.h"
#include "platform/gui/Fonts.h"
#include "platform/core/RuntimeFolder.h"
#include "amostra/Uexemplo.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

// An error while the application or the window is being created: the default
// error box when the application exists to show it, else standard error.
void reportStartError(const std::exception &error, bool applicationExists)
{
    if (applicationExists)
        platform::DefaultErrorHandler(platform::standardDialogs()).report(error);
    else
        std::fprintf(stderr, "Amostra: %s\n", error.what());
}

}  // namespace

int main(int argc, char *argv[])
{
    const platform::DisplayProbe display;  // held until Qt has its own connection
    if (platform::reportNoWindows(display, "Amostra"))
        return 1;
    const platform::RuntimeFolder runtimeFolder;  // outlives the application
    std::optional<QApplication> application;
    try {
        std::optional<platform::PlatformLoadGuard> platformGuard(std::in_place, "Amostra");
        application.emplace(argc, argv);
        platformGuard.reset();
        platform::programTitleText();  // the title is the program file's name at start
        platform::installFontStandIns();
        TForm1 Form1(platform::standardDialogs());
        Form1.show();
        application->exec();
    } catch (const std::exception &error) {
        reportStartError(error, application.has_value());
    }
    return 0;
}
