// The window drawn with the installed font stand-ins: every option's text
// whole and clear of the option beside it.
#include "platform/gui/OptionGroup.h"
#include "tests/z38/window/WindowControls.h"
#include "tests/z38/window/WindowFixture.h"

#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

QStyleOptionButton styleOptionOf(const QRadioButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return option;
}

// Where the button's text ends, in its group's coordinates.
int textRight(const platform::OptionGroup &group, const QRadioButton *button)
{
    const QStyleOptionButton option = styleOptionOf(button);
    const QRect contents = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    const int width = std::max(metrics.horizontalAdvance(button->text()), metrics.boundingRect(button->text()).right() + 1);
    return button->mapTo(&group, QPoint(contents.left() + width, 0)).x();
}

// Where the button's round mark begins, in its group's coordinates.
int markLeft(const platform::OptionGroup &group, const QRadioButton *button)
{
    const QStyleOptionButton option = styleOptionOf(button);
    const QRect mark = button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
    return button->mapTo(&group, mark.topLeft()).x();
}

// The space between a mark and its own text, which a text leaves before the
// next mark too.
int labelSpacing(const QRadioButton *button)
{
    const QStyleOptionButton option = styleOptionOf(button);
    const QStyle *style = button->style();
    const QRect mark = style->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
    const QRect contents = style->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    return contents.left() - mark.right() - 1;
}

class WindowLayout : public ::testing::TestWithParam<const char *>, protected WindowFixture {
protected:
    void SetUp() override { resetFixture(); }
};

// Each text fits its own button, and an option in the next column begins
// its mark no nearer to the text than a mark is to its own text.
TEST_P(WindowLayout, OptionTextsClearTheirNeighbours)
{
    auto window = makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const WindowControls controls(*window);
    const auto &group = *controls.find<platform::OptionGroup>(GetParam());

    const int count = static_cast<int>(group.items().size());
    const int perColumn = (count + group.columns() - 1) / group.columns();
    for (int i = 0; i < count; ++i) {
        const QRadioButton *button = group.button(i);
        const int right = textRight(group, button);
        EXPECT_LE(right, button->geometry().right() + 1) << button->text().toStdString() << " is cut";
        if (const QRadioButton *neighbour = group.button(i + perColumn)) {
            EXPECT_LE(right + labelSpacing(button), markLeft(group, neighbour))
                << button->text().toStdString() << " runs into " << neighbour->text().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OptionGroups, WindowLayout,
                         ::testing::Values("rgPorta", "rgParidade", "rgBaudRate", "rgDataBits",
                                           "rgOpcoesDiponibilizar"));

}  // namespace
