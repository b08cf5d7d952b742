// The edge of the event loop: the default error box, guarded handlers and
// one box per run of failing ticks.
#include "platform/gui/ErrorEdge.h"
#include "tests/support/RecordingDialogs.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::RecordingDialogs;

// The report of an exception shows its what() text, closed with a period because 'I' sorts after
// '.'. The return value tells that a box was shown.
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

// The recorder calls whileOpen while a box is up, so the second report arrives inside the first.
// It is dropped and not queued: one box is recorded after both, and only the third report makes it
// two.
TEST(DefaultErrorHandler, DropsReportsWhileItsBoxIsOpenThenShowsAgain)
{
    RecordingDialogs dialogs;
    platform::DefaultErrorHandler handler(dialogs);
    // Starts true so that the check below fails if the nested report never ran.
    bool nestedShown = true;
    dialogs.whileOpen = [&] {
        nestedShown = handler.report(QStringLiteral("second"));
    };
    EXPECT_TRUE(handler.report(QStringLiteral("first")));
    EXPECT_FALSE(nestedShown);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_FALSE(handler.boxOpen());
    EXPECT_TRUE(handler.report(QStringLiteral("third")));
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

// guard() must swallow the exception after reporting it: if it let it through, the line after the
// call would not run and the test would end there.
TEST(DefaultErrorHandler, GuardReportsTheEscapingExceptionAndGoesOn)
{
    RecordingDialogs dialogs;
    platform::DefaultErrorHandler handler(dialogs);
    bool after = false;
    handler.guard([] { throw std::runtime_error("Not enough timers available"); });
    after = true;
    EXPECT_TRUE(after);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Not enough timers available.");
}

// An int has no what() to show, so the box falls back to a fixed text, and the throw still does
// not leave guard().
TEST(DefaultErrorHandler, GuardReportsWhatIsNotAnExceptionOfTheLibrary)
{
    RecordingDialogs dialogs;
    platform::DefaultErrorHandler handler(dialogs);
    handler.guard([] { throw 42; });
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Unknown error.");
}

// A handler connected through the edge gets its sender, and what it raises
// becomes a box instead of crossing the event loop.
class Receiver : public QObject {
public:
    void handler(QObject *sender)
    {
        // Recorded before the throw, so that a failing call still leaves its sender in the list.
        senders.push_back(sender);
        if (fail)
            throw std::runtime_error("Not enough timers available");
    }
    std::vector<QObject *> senders;
    bool fail = false;
};

// The first click goes well and the second throws. Two recorded senders with a single box show
// that both reached the handler and that only the failure was reported.
TEST(ConnectGuarded, CallsTheHandlerWithTheSenderAndReportsWhatItRaises)
{
    RecordingDialogs dialogs;
    platform::DefaultErrorHandler errors(dialogs);
    QPushButton button;
    Receiver receiver;
    platform::connectGuarded(&button, &QPushButton::clicked, &receiver, &Receiver::handler, errors);

    button.click();
    receiver.fail = true;
    button.click();

    EXPECT_EQ(receiver.senders, (std::vector<QObject *>{&button, &button}));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, platform::BoxIcon::Stop);
    EXPECT_EQ(dialogs.boxes[0].text, "Not enough timers available.");
}

// Ticks in a row, each failing with its message or going well (""); "restart"
// begins a new run. One box per run of failing ticks; a failure that finds
// another box open is reported by the next failing tick.
struct TickCase {
    // Also becomes the test's name, once its spaces are replaced.
    const char *name;
    std::vector<std::string> ticks;
    // The full texts in the order shown, closing period included: a tick failing with "a" is
    // expected as "a.".
    std::vector<QString> boxes;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside TickCase; failures
// then print the case's name.
void PrintTo(const TickCase &c, std::ostream *out) { *out << c.name; }

class TickFailuresTest : public testing::TestWithParam<TickCase> {};

// The run is tracked by failure, not by message: "a", "a", "b", "a" gives only "a.", though "b"
// differs. One TickFailures serves all ticks of a case, since it carries the state of the run from
// tick to tick.
TEST_P(TickFailuresTest, OneBoxPerRunOfFailingTicks)
{
    RecordingDialogs dialogs;
    platform::DefaultErrorHandler errors(dialogs);
    platform::TickFailures failures(errors);
    for (const std::string &tick : GetParam().ticks) {
        if (tick == "restart") {
            failures.restart();
        } else if (tick == "box open") {
            // Another box of the handler is open while a tick fails.
            dialogs.whileOpen = [&] {
                // This failure's report is dropped, as a box is already open. With no earlier
                // failure the run still counts as unreported, so the first "c" shows its box and
                // the second is silent. After a reported "a" nothing is owed, and the next "a"
                // stays silent too.
                failures.run([] { throw std::runtime_error("behind another box"); });
            };
            errors.report(QStringLiteral("another box"));
            // Keeps the nested failure out of boxes that later ticks open.
            dialogs.whileOpen = nullptr;
        } else {
            failures.run([&tick] {
                // An empty entry returns normally, which ends the run: "a", "a", "", "b", "b"
                // gives "a." and "b.".
                if (!tick.empty())
                    throw std::runtime_error(tick);
            });
        }
    }
    std::vector<QString> texts;
    for (const auto &box : dialogs.boxes)
        texts.push_back(box.text);
    EXPECT_EQ(texts, GetParam().boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TickFailuresTest,
    testing::Values(TickCase{"good ticks only", {"", "", ""}, {}},
                    TickCase{"a lasting failure", {"a", "a", "b", "a"}, {"a."}},
                    TickCase{"a good tick ends the run", {"a", "a", "", "b", "b"}, {"a.", "b."}},
                    TickCase{"restart begins a new run", {"a", "restart", "a"}, {"a.", "a."}},
                    TickCase{"a failure behind another box is reported later",
                             {"box open", "c", "c"}, {"another box.", "c."}},
                    TickCase{"behind another box after a reported run",
                             {"a", "box open", "a"}, {"a.", "another box."}}),
    [](const testing::TestParamInfo<TickCase> &info) {
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so "good
        // ticks only" becomes "good_ticks_only". Names must still differ after this, or
        // registration fails.
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

}  // namespace
