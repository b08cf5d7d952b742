/*
 * Checks how texts and exceptions become message boxes, with RecordingDialogs keeping each box in
 * a list instead of showing it. DefaultErrorHandler turns a text or an exception into a stop box
 * whose text has passed through the closing period rule, and showMessage opens one without an
 * icon. Both take the program title as caption. While a box counts as open, the recorder runs the
 * whileOpen hook, and this is how a second report is made from inside the first.
 */
#include "Dialogs.h"
#include "RecordingDialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using testsupport::RecordingDialogs;

// The last character decides: ')' is 41, '-' 45, '.' 46 and '/' 47, so of these only '/' gets a
// period, as letters do. An empty text has no last character and stays empty.
TEST(ClosingPeriod, IsAddedOnlyAfterCharactersSortingAfterThePeriod)
{
    EXPECT_EQ(platform::withClosingPeriod("Cannot open file /x/PESO.TXT"), "Cannot open file /x/PESO.TXT.");
    EXPECT_EQ(platform::withClosingPeriod("List index out of bounds (0)"), "List index out of bounds (0)");
    EXPECT_EQ(platform::withClosingPeriod("Done."), "Done.");
    EXPECT_EQ(platform::withClosingPeriod("a-"), "a-");   // '-' sorts before '.'
    EXPECT_EQ(platform::withClosingPeriod("a/"), "a/.");  // '/' sorts after '.'
    EXPECT_EQ(platform::withClosingPeriod("Não é válido"), "Não é válido.");
    EXPECT_EQ(platform::withClosingPeriod(""), "");
}

TEST(DefaultErrorHandler, ShowsStopBoxWithProgramTitleAndClosingPeriod)
{
    RecordingDialogs dialogs;
    platform::DefaultErrorHandler handler(dialogs);
    EXPECT_TRUE(handler.report(std::runtime_error("Unable to write to /x/Z38.INI")));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, platform::BoxIcon::Stop);
    EXPECT_EQ(dialogs.boxes[0].caption, platform::programTitleText());
    EXPECT_EQ(dialogs.boxes[0].text, "Unable to write to /x/Z38.INI.");
}

TEST(DefaultErrorHandler, DropsReportsWhileItsBoxIsOpenThenShowsAgain)
{
    RecordingDialogs dialogs;
    platform::DefaultErrorHandler handler(dialogs);
    // Starts as true, so that false afterwards proves that the hook ran and that its report was
    // refused.
    bool nestedShown = true;
    dialogs.whileOpen = [&] {
        nestedShown = handler.report(QStringLiteral("second"));
    };
    EXPECT_TRUE(handler.report(QStringLiteral("first")));
    EXPECT_FALSE(nestedShown);
    // The refused report is dropped, not queued: no second box follows when the first one closes.
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_FALSE(handler.boxOpen());
    // The hook is still set, so it reports "second" again behind this box and is refused again,
    // which leaves two boxes in all.
    EXPECT_TRUE(handler.report(QStringLiteral("third")));
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

TEST(DefaultErrorHandler, GuardReportsTheEscapingExceptionAndGoesOn)
{
    RecordingDialogs dialogs;
    platform::DefaultErrorHandler handler(dialogs);
    bool after = false;
    handler.guard([] { throw std::runtime_error("Not enough timers available"); });
    // Reached only if guard keeps the exception to itself; otherwise the test would end at the
    // call.
    after = true;
    EXPECT_TRUE(after);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Not enough timers available.");
}

TEST(ShowMessage, HasNoIconAndTheProgramTitle)
{
    RecordingDialogs dialogs;
    platform::showMessage(dialogs, QStringLiteral("Porta Aberta com Sucesso!!!"));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, platform::BoxIcon::None);
    EXPECT_EQ(dialogs.boxes[0].caption, platform::programTitleText());
    EXPECT_EQ(dialogs.boxes[0].text, "Porta Aberta com Sucesso!!!");
}

}  // namespace
