// Leitor: shows every weight delivered into its own folder.
#include "platform/gui/Dialogs.h"
#include "platform/gui/DisplayProbe.h"
#include "platform/gui/Fonts.h"
#include "platform/core/ProgramInfo.h"
#include "platform/core/RuntimeFolder.h"
#include "leitor/ULeitor.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <optional>

int main(int argc, char *argv[])
{
    const platform::DisplayProbe display;  // held until Qt has its own connection
    if (platform::reportNoWindows(display, "Leitor"))
        return 1;
    const platform::RuntimeFolder runtimeFolder;  // outlives the application
    std::optional<platform::PlatformLoadGuard> platformGuard(std::in_place, "Leitor");
    QApplication application(argc, argv);
    platformGuard.reset();
    platform::programTitleText();  // the title is the program file's name at start
    platform::installFontStandIns();
    try {
        TForm1 form(platform::executableFolder(), platform::standardDialogs());
        form.show();
        return application.exec();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Leitor: %s\n", error.what());
        return 1;
    }
}
