// Entry of the GoogleTest programs that test windows: one application
// object for all their tests, headless unless told otherwise. Listing the
// tests (as the build does) needs no display.
#include "platform/gui/Fonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Only the tests end the program, not a window they close.
    application.setQuitOnLastWindowClosed(false);
    platform::installFontStandIns();
    return RUN_ALL_TESTS();
}
