// Runs the tests inside a QApplication (QT_QPA_PLATFORM=offscreen in CTest);
// listing the tests needs no display.
#include "Fonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    platform::installFontStandIns();
    return RUN_ALL_TESTS();
}
