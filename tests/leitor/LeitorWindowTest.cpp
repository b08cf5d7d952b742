// Leitor's window: one tick of tPeso against a temporary folder, the error
// boxes it raises, and polling through the event loop.
#include "tests/leitor/FileModesEnforced.h"
#include "tests/leitor/FolderFiles.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestSupport.h"
#include "leitor/ULeitor.h"

#include <QLabel>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using leitortest::present;
using leitortest::writeFile;

// Upper bound for one qWaitFor below. The wait ends as soon as its condition holds, so a passing
// run does not use it up and a failing one ends with a report instead of hanging.
constexpr int deadlineMs = 10000;

// gtest builds a new fixture for each test, so no folder content, recorded box or window carries
// over. form is declared last and so destroyed first, while the folder and the dialogs it was
// built with still exist.
class LeitorWindow : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::RecordingDialogs dialogs;
    // For each box, whether tPeso was enabled when it came up.
    std::vector<bool> timerRunningAtBoxes;
    // Held by pointer so that a test can destroy the window, prepare the folder and build another
    // with open().
    std::unique_ptr<TForm1> form;

    void SetUp() override { open(); }

    void open()
    {
        form = std::make_unique<TForm1>(dir.path() + "/", dialogs);
        // Sampled while the box is up, not after the tick returns, because a timer stopped for the
        // box and restarted afterwards would look the same from outside. The vector gets one entry
        // per box.
        dialogs.whileOpen = [this] { timerRunningAtBoxes.push_back(tPeso()->isActive()); };
    }

    // Found by object name. findChild gives null if the form names the label otherwise, and the
    // tests use the pointer without checking it.
    QLabel *lbPeso() const { return form->findChild<QLabel *>(QStringLiteral("lbPeso")); }
    QTimer *tPeso() const { return form->findChild<QTimer *>(QStringLiteral("tPeso")); }
    std::string path(const char *name) const { return dir.file(name); }
    std::string shown() const { return lbPeso()->text().toStdString(); }

    // A weight delivered and shown, so that the label has a known text.
    void showFirst(const std::string &weight)
    {
        writeFile(path("PESO.TXT"), weight);
        writeFile(path("OK.TXT"), "");
        // The slot is called directly, with no event loop running, so its effects are complete
        // when the call returns and do not depend on the timer.
        form->tPesoTimer();
        // A failed ASSERT leaves this helper alone: the test is marked failed but goes on with its
        // next step.
        ASSERT_EQ(shown(), weight);
    }
};

TEST_F(LeitorWindow, WeightFileWithoutFlagIsIgnored)
{
    writeFile(path("PESO.TXT"), "01234\r\n");
    form->tPesoTimer();

    // The label of a new window is empty, so an empty text here means that the weight was not
    // taken.
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(testsupport::readFile(path("PESO.TXT")), "01234\r\n");
    EXPECT_TRUE(dialogs.boxes.empty());
}

// content goes into PESO.TXT, and label is the text expected after one tick. The strings are
// std::string because one case holds a zero byte.
struct ShownCase {
    const char *name;
    std::string content;
    std::string label;
};

// Makes gtest print the case's name instead of its raw bytes. It is found through the argument's
// namespace, so it has to stay in the same one as ShownCase.
void PrintTo(const ShownCase &c, std::ostream *out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from LeitorWindow.
class LeitorWindowShows : public LeitorWindow, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(LeitorWindowShows, LineOneOfTheWeightFileAndConsumesTheFlag)
{
    // Another weight comes first, so the case that expects an empty label proves that the label
    // was cleared and not merely left untouched.
    showFirst("99999");
    writeFile(path("PESO.TXT"), GetParam().content);
    writeFile(path("OK.TXT"), "");
    form->tPesoTimer();

    EXPECT_EQ(shown(), GetParam().label);
    EXPECT_FALSE(present(path("OK.TXT")));
    // Only the flag is consumed; the weight file keeps its bytes, including the lines that were
    // not shown.
    EXPECT_EQ(testsupport::readFile(path("PESO.TXT")), GetParam().content);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(tPeso()->isActive());
}

// In the zero byte case the literal is cut in two because "\034" would be read as one octal
// escape, and the s suffix keeps the bytes behind the zero. The cap case has lineOneCap + 1 sevens
// before its line break, so exactly one seven is dropped, with no box.
INSTANTIATE_TEST_SUITE_P(Cases, LeitorWindowShows,
                         ::testing::Values(ShownCase{"TwoLinesCrLf", "01234\r\n56789\r\n", "01234"},
                                           ShownCase{"LeadingLineBreakEmptiesTheLabel", "\r\n01234", ""},
                                           ShownCase{"BlanksKept", " 12,5 ", " 12,5 "},
                                           ShownCase{"ZeroByteInLine1", "012\0" "34"s, "012"},
                                           ShownCase{"LineOneBeyondTheCapShowsItsFirstBytes",
                                                     std::string(leitor::lineOneCap + 1, '7') + "\r\n01234",
                                                     std::string(leitor::lineOneCap, '7')}),
                         [](const ::testing::TestParamInfo<ShownCase> &info) { return std::string(info.param.name); });

// A missing weight file is not treated as a failure: the flag goes, the last weight stays and no
// box opens. An unreadable file, tested further down, keeps its flag instead.
TEST_F(LeitorWindow, FlagWithoutWeightFileIsDeletedAndNothingShown)
{
    showFirst("00100");
    ASSERT_EQ(::unlink(path("PESO.TXT").c_str()), 0);
    writeFile(path("OK.TXT"), "");
    form->tPesoTimer();

    EXPECT_EQ(shown(), "00100");
    EXPECT_FALSE(present(path("OK.TXT")));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(LeitorWindow, FolderNamedLikeTheFlagIsNoFlag)
{
    // The name exists but is a folder, so the weight file beside it must stay unread and the
    // folder must survive the tick.
    ASSERT_EQ(::mkdir(path("OK.TXT").c_str(), 0755), 0);
    writeFile(path("PESO.TXT"), "01234");
    form->tPesoTimer();

    EXPECT_EQ(shown(), "");
    struct stat status {};
    ASSERT_EQ(::stat(path("OK.TXT").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_TRUE(dialogs.boxes.empty());
}

class LeitorWindowWithoutLines : public LeitorWindow, public ::testing::WithParamInterface<std::string> {};

TEST_P(LeitorWindowWithoutLines, ReportsTheMissingLineOnceKeepsTheFlagAndShowsTheWeightLater)
{
    showFirst("00100");
    writeFile(path("PESO.TXT"), GetParam());
    writeFile(path("OK.TXT"), "");
    // All five ticks meet the same failure, because the flag stays. The first one opens the box
    // and the other four must stay silent.
    for (int tick = 0; tick < 5; ++tick)
        form->tPesoTimer();

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const testsupport::RecordedBox &box = dialogs.boxes[0];
    EXPECT_EQ(box.icon, platform::BoxIcon::Stop);
    EXPECT_EQ(box.caption, platform::programTitleText());
    EXPECT_EQ(box.text, QStringLiteral("List index out of bounds (0)"));
    EXPECT_EQ(timerRunningAtBoxes, std::vector<bool>{true}) << "tPeso must run again before the box comes up";
    EXPECT_TRUE(present(path("OK.TXT")));
    // A failed tick leaves the last good weight on the label.
    EXPECT_EQ(shown(), "00100");
    EXPECT_EQ(tPeso()->interval(), TForm1::pollIntervalMs) << "a flag left behind is retried at once";

    // No new flag is written here. The one kept by the failed ticks is enough for the next tick to
    // read the new content.
    writeFile(path("PESO.TXT"), "00250\r\n");
    form->tPesoTimer();
    EXPECT_EQ(shown(), "00250");
    EXPECT_FALSE(present(path("OK.TXT")));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

// The second content is six bytes starting with zero, and a zero byte ends the text, so it has no
// line either. Written in one piece, "\001234" would start with the single octal escape \001.
INSTANTIATE_TEST_SUITE_P(Cases, LeitorWindowWithoutLines, ::testing::Values(""s, "\0" "01234"s),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             // The parameter is a bare string without a name, and with two values
                             // its emptiness is enough to tell them apart.
                             return info.param.empty() ? "EmptyFile"s : "FirstByteZero"s;
                         });

TEST_F(LeitorWindow, UnreadableWeightFileIsReportedWithItsPathAndRetried)
{
    showFirst("00100");
    writeFile(path("PESO.TXT"), "00300\r\n");
    ASSERT_EQ(::chmod(path("PESO.TXT").c_str(), 0), 0);
    writeFile(path("OK.TXT"), "");
    {
        // Lives to the end of the block, so that the probe and both ticks run under the same
        // conditions.
        const FileModesEnforced modes;
        // Opens the file as a plain reader would. If mode 0 does not stop this process, the ticks
        // would succeed and the test must end here.
        const int probe = ::open(path("PESO.TXT").c_str(), O_RDONLY);
        ASSERT_LT(probe, 0) << "PESO.TXT is still readable: the case would prove nothing";
        form->tPesoTimer();
        // The second tick finds the flag still there and fails the same way, without a second box.
        form->tPesoTimer();
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, platform::BoxIcon::Stop);
    EXPECT_EQ(dialogs.boxes[0].text, QString::fromStdString("Cannot open file " + path("PESO.TXT") + "."));
    EXPECT_EQ(timerRunningAtBoxes, std::vector<bool>{true});
    EXPECT_TRUE(present(path("OK.TXT")));
    EXPECT_EQ(shown(), "00100");

    // Making the file readable is all that is needed: the flag is still present, so the next tick
    // shows 00300 and removes it.
    ASSERT_EQ(::chmod(path("PESO.TXT").c_str(), 0644), 0);
    form->tPesoTimer();
    EXPECT_EQ(shown(), "00300");
    EXPECT_FALSE(present(path("OK.TXT")));
}

TEST_F(LeitorWindow, WeightFileStillBeingWrittenIsReportedOnceAndShownWhenTheWriterCloses)
{
    // The case depends on file leases, which not every file system offers, so it is skipped where
    // they do not work.
    if (!leitortest::leasesWorkIn(dir.path() + "/"))
        GTEST_SKIP() << "no leases on the file system of " << dir.path();
    showFirst("00100");
    writeFile(path("OK.TXT"), "");
    {
        // Covers the whole block. The ticks inside it must fail and the one after it must succeed,
        // although the flag is the same.
        leitortest::WriterHoldingFile writer(path("PESO.TXT"));
        writeFile(path("PESO.TXT"), "003");  // half of what it writes
        // The half-written 003 must not reach the label, and five failed ticks still make one box.
        for (int tick = 0; tick < 5; ++tick)
            form->tPesoTimer();
        EXPECT_EQ(shown(), "00100");
        EXPECT_TRUE(present(path("OK.TXT")));
        EXPECT_EQ(tPeso()->interval(), TForm1::pollIntervalMs);
        // The content is completed before the block ends, and no tick runs in between, so the next
        // one sees the whole weight.
        writeFile(path("PESO.TXT"), "00300\r\n");
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, platform::BoxIcon::Stop);
    EXPECT_EQ(dialogs.boxes[0].text, QString::fromStdString("Cannot open file " + path("PESO.TXT") + "."));
    EXPECT_EQ(timerRunningAtBoxes, std::vector<bool>{true});

    form->tPesoTimer();
    EXPECT_EQ(shown(), "00300");
    EXPECT_FALSE(present(path("OK.TXT")));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

// A failure whose text keeps changing is still one failure: after its box is
// dismissed, no other box comes until a tick goes well.
TEST_F(LeitorWindow, FailureThatChangesItsTextIsReportedOnce)
{
    showFirst("00100");
    writeFile(path("PESO.TXT"), "");
    writeFile(path("OK.TXT"), "");
    for (int tick = 0; tick < 6; ++tick) {
        // Even ticks find a readable but empty file and fail for want of a line; odd ticks cannot
        // open it. Tick 0 opens the box, so its text is the index error, and the five later
        // failures add none although the text changes each time.
        ASSERT_EQ(::chmod(path("PESO.TXT").c_str(), tick % 2 ? 0 : 0644), 0);
        const FileModesEnforced modes;
        form->tPesoTimer();
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("List index out of bounds (0)"));
    EXPECT_TRUE(present(path("OK.TXT")));
    EXPECT_EQ(shown(), "00100");
}

TEST_F(LeitorWindow, FlagThatCannotBeDeletedIsReadAndShownAgainOnEveryTick)
{
    writeFile(path("PESO.TXT"), "00100");
    writeFile(path("OK.TXT"), "");
    // Deleting a file needs write permission on its folder, not on the file. Mode 0555 therefore
    // keeps OK.TXT from being removed while PESO.TXT can still be rewritten.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    {
        const FileModesEnforced modes;
        form->tPesoTimer();
        EXPECT_EQ(shown(), "00100");
        EXPECT_TRUE(present(path("OK.TXT")));
        // The flag is still waiting, so the timer stays at its poll interval.
        EXPECT_EQ(tPeso()->interval(), TForm1::pollIntervalMs);

        writeFile(path("PESO.TXT"), "00200");  // the file itself is still writable
        form->tPesoTimer();
        EXPECT_EQ(shown(), "00200");
    }
    // With the folder writable again the next tick can delete the flag, and the temporary folder's
    // content can be removed.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    form->tPesoTimer();
    EXPECT_FALSE(present(path("OK.TXT")));
    // A flag that cannot be deleted is not reported at any point, unlike a weight that cannot be
    // read.
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(LeitorWindow, TicksWhileTheBoxIsOpenOpenNoFurtherBox)
{
    writeFile(path("PESO.TXT"), "");
    writeFile(path("OK.TXT"), "");
    // Behind the first box: the same failure, then a different one, then a
    // success; none of them may open a box of its own.
    dialogs.whileOpen = [this] {
        dialogs.whileOpen = nullptr;
        // Runs inside the outer tPesoTimer call, while its box is up, on the same empty file.
        form->tPesoTimer();
        ASSERT_EQ(::chmod(path("PESO.TXT").c_str(), 0), 0);
        {
            const FileModesEnforced modes;
            form->tPesoTimer();
        }
        ASSERT_EQ(::chmod(path("PESO.TXT").c_str(), 0644), 0);
        writeFile(path("PESO.TXT"), "00400");
        // The flag survived both failures, so this tick reads 00400 and consumes it behind the
        // open box.
        form->tPesoTimer();
    };
    form->tPesoTimer();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(shown(), "00400");

    // After a success, the failure is news again and is reported.
    writeFile(path("PESO.TXT"), "");
    // The nested success deleted the earlier flag, so a new one is needed for the tick to look at
    // the file.
    writeFile(path("OK.TXT"), "");
    form->tPesoTimer();
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

TEST_F(LeitorWindow, WeightWaitingAtStartIsShownOnceTheEventLoopRuns)
{
    // SetUp has already built a window. It is destroyed so that both files are in place before the
    // next one is constructed; until open() runs, shown() has no label to read.
    form.reset();
    writeFile(path("PESO.TXT"), "01234\r\n");
    writeFile(path("OK.TXT"), "");
    open();

    // tPesoTimer is not called here. qWaitFor runs the event loop, so the window has to find the
    // flag by itself.
    EXPECT_TRUE(QTest::qWaitFor([this] { return shown() == "01234"; }, deadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !present(path("OK.TXT")); }, deadlineMs));
}

TEST_F(LeitorWindow, EveryDeliveryIsShownAndItsFlagConsumed)
{
    for (const std::string weight : {"00100", "00250", "12345"}) {
        // The weight goes in before the flag. The other way round, a tick could find the flag
        // without a weight file, delete it and show nothing.
        leitortest::deliverFile(path("PESO.TXT"), weight + "\r\n");
        leitortest::deliverFile(path("OK.TXT"), "");
        // Waits for both effects before the next delivery, since a flag written while the old one
        // is still being consumed could be deleted with it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == weight && !present(path("OK.TXT")); }, deadlineMs))
            << "weight " << weight << " not taken; label shows \"" << shown() << "\"";
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(LeitorWindow, FolderThatCannotBeWatchedIsPolledEveryMillisecond)
{
    // The folder does not exist yet when the window starts: no notification
    // can come from it, so only the poll can find the flag later.
    const std::string folder = dir.file("later");
    // A second window beside the fixture's, on its own folder but with the same dialogs.
    TForm1 polling(folder + "/", dialogs);
    auto *label = polling.findChild<QLabel *>(QStringLiteral("lbPeso"));
    // A tick on a missing folder must leave the timer polling, because the files arrive later
    // without any further direct call.
    polling.tPesoTimer();
    EXPECT_EQ(polling.findChild<QTimer *>(QStringLiteral("tPeso"))->interval(), TForm1::pollIntervalMs);

    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    leitortest::deliverFile(folder + "/PESO.TXT", "00500\r\n");
    leitortest::deliverFile(folder + "/OK.TXT", "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("00500"); }, deadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !present(folder + "/OK.TXT"); }, deadlineMs));
}

TEST_F(LeitorWindow, FormHasTheDescribedLayout)
{
    // Applies the style before anything is measured. A widget that has not been shown yet may
    // otherwise report fonts that are not final.
    form->ensurePolished();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Mardel Velbric - Z38_Z38A: Leitura do arquivo gravado pela DLL - V. 1.13"));
    // Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_EQ(form->minimumSize(), QSize(516, 217));
    EXPECT_EQ(form->maximumSize(), QSize(516, 217));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);

    const auto *title = form->findChild<QLabel *>(QStringLiteral("Label1"));
    ASSERT_NE(title, nullptr);
    title->ensurePolished();
    lbPeso()->ensurePolished();
    EXPECT_EQ(title->text(), QStringLiteral("Valor do Peso"));
    EXPECT_EQ(title->geometry(), QRect(45, 8, 429, 77));
    EXPECT_EQ(title->font().pixelSize(), 64);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(lbPeso()->geometry(), QRect(18, 92, 481, 116));
    EXPECT_EQ(lbPeso()->font().pixelSize(), 96);
    EXPECT_TRUE(lbPeso()->font().bold());
    EXPECT_EQ(lbPeso()->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_FALSE(lbPeso()->wordWrap());
    // Plain text, so that a weight holding characters such as "<" is shown as it is and not taken
    // for markup.
    EXPECT_EQ(lbPeso()->textFormat(), Qt::PlainText);
    // A weight wider than the label must not widen it: it is clipped.
    lbPeso()->setText(QStringLiteral("WWWWWWWWWW"));
    EXPECT_EQ(lbPeso()->geometry(), QRect(18, 92, 481, 116));

    // Children are listed in the order they were added, so this fixes the creation order of the
    // first three; others may follow. The size check keeps the indexing below within the list.
    const QObjectList children = form->children();
    ASSERT_GE(children.size(), 3);
    EXPECT_EQ(children[0]->objectName(), QStringLiteral("tPeso"));
    EXPECT_EQ(children[1]->objectName(), QStringLiteral("Label1"));
    EXPECT_EQ(children[2]->objectName(), QStringLiteral("lbPeso"));
}

}  // namespace
