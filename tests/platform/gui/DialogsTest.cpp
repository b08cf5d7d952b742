#include "platform/gui/Dialogs.h"
#include "tests/support/RecordingDialogs.h"

#include <gtest/gtest.h>


namespace {

using testsupport::RecordingDialogs;

// The last character decides: ')' sorts before '.', so "(0)" stays bare, while the 'T' of
// "PESO.TXT" sorts after it and gets a period. A text that already ends in one gains no second,
// and an empty text stays empty.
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

// The text arrives unchanged, with no closing period added: '!' sorts before '.'.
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
