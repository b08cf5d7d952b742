// Leitor: shows every weight delivered into its own folder.
#include "Dialogs.h"
#include "Fonts.h"
#include "ProgramInfo.h"
#include "ULeitor.h"

#include <QApplication>
#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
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
