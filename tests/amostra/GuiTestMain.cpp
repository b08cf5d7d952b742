// Entry of Amostra's window tests: one application object for all of them.
#include "Fonts.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Headless unless told otherwise (also when the build lists the tests).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    platform::installFontStandIns();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
