// The command-line capture's logic against the scripted driver.
#include "platform/core/IntegerConversion.h"
#include "z38/cli/ModoLinhaComando.h"
#include "tests/support/ScriptedDriver.h"

#include <gtest/gtest.h>

using scripted::Entry;

namespace {

// The lookup given to every run below answers with this path, so finding it as a reading's folder
// proves that the program folder was chosen.
const std::string executableFolder = "/opt/z38/";

// Google Test builds a new fixture object for each test, so the driver starts without calls; runs
// made within one test add to the same list.
class ModoLinhaComandoTest : public ::testing::Test {
protected:
    // The first element is argument 1, with no program name in front, so the folder is the sixth
    // element.
    void run(const std::vector<std::string> &arguments)
    {
        z38::ModoLinhaComando(z38::CommandLine(arguments), driver, [] { return executableFolder; });
    }

    // The message of the conversion error that `arguments` raise; fails the
    // test when none is raised.
    std::string conversionError(const std::vector<std::string> &arguments)
    {
        // Catching EConvertError alone lets an error of another type escape and fail the test by
        // itself. ADD_FAILURE is used because the fatal macros need a function that returns
        // nothing.
        try {
            run(arguments);
        } catch (const platform::EConvertError &error) {
            return error.what();
        }
        ADD_FAILURE() << "no conversion error";
        return {};
    }

    // Reduces the recorded calls to their kinds, in call order, so that one comparison checks both
    // which entries were used and their sequence.
    std::vector<Entry> entriesCalled() const
    {
        std::vector<Entry> entries;
        for (const scripted::Call &call : driver.calls())
            entries.push_back(call.entry);
        return entries;
    }

    scripted::ScriptedDriver driver;
};

// An empty quoted text stands for an argument that is missing: the conversion then sees empty text
// and the message shows two quotes with nothing between them.
struct OrderCase {
    std::vector<std::string> arguments;
    std::string quoted;
};

class ConversionOrderTest : public ModoLinhaComandoTest, public ::testing::WithParamInterface<OrderCase> {};

// Arguments 4, 3, 2, 1 are converted in that order before the driver is
// called: the error quotes the highest-numbered invalid one.
TEST_P(ConversionOrderTest, QuotesTheHighestInvalidAndCallsNothing)
{
    EXPECT_EQ(conversionError(GetParam().arguments), "'" + GetParam().quoted + "' is not a valid integer value");
    EXPECT_TRUE(driver.calls().empty());
}

// With a to e given, d is quoted: argument 5 is not looked at before the open. With "1" alone,
// argument 4 is missing, so the error quotes empty text. The last row shows that a trailing blank
// is not trimmed before conversion.
INSTANTIATE_TEST_SUITE_P(Arguments, ConversionOrderTest,
                         ::testing::Values(OrderCase{{"1"}, ""}, OrderCase{{"1", "0", "0"}, ""},
                                           OrderCase{{"a", "b", "c", "d", "e"}, "d"},
                                           OrderCase{{"a", "b", "c", "2"}, "c"}, OrderCase{{"a", "b", "0", "2"}, "b"},
                                           OrderCase{{"a", "0", "0", "2", "0"}, "a"},
                                           OrderCase{{"1", "0", "0", "2 "}, "2 "}));

TEST_F(ModoLinhaComandoTest, OpensReadsAndClosesWithTheValuesUnchanged)
{
    // Argument 4 is hexadecimal: $10 arrives as 16. The negative number and the large port pass
    // through without a range check.
    run({"5", "7", "-1", "$10", "1", "/srv/peso"});
    const auto calls = driver.calls();
    ASSERT_EQ(entriesCalled(), (std::vector<Entry>{Entry::AbrePorta, Entry::PegaPeso, Entry::FechaPorta}));
    EXPECT_EQ(calls[0].arguments, (std::vector<int32_t>{5, 7, -1, 16}));
    EXPECT_EQ(calls[1].arguments, (std::vector<int32_t>{1}));
    EXPECT_EQ(calls[1].folder, "/srv/peso");
}

// Argument 5 is converted only once the port has opened.
TEST_F(ModoLinhaComandoTest, InvalidModeAfterAGoodOpenStopsBeforeReading)
{
    EXPECT_EQ(conversionError({"1", "0", "0", "2", "zz"}), "'zz' is not a valid integer value");
    EXPECT_EQ(entriesCalled(), (std::vector<Entry>{Entry::AbrePorta}));
    // The driver is kept from the first run, so the expected list below grows to two opens.
    // Neither run closes the port, since the error leaves before the close.
    EXPECT_EQ(conversionError({"1", "0", "0", "2"}), "'' is not a valid integer value");
    EXPECT_EQ(entriesCalled(), (std::vector<Entry>{Entry::AbrePorta, Entry::AbrePorta}));
}

// After a failed open the run reads once, so that the driver takes back what
// an earlier run left ready; a mode that is no delivery mode shows no box and
// reads nothing, and nothing is ever closed.
TEST_F(ModoLinhaComandoTest, FailedOpenReadsOnlyToWithdrawAndNeverShowsABox)
{
    struct Case {
        std::string mode;
        bool reads;
        int32_t modo;
    };
    // 2 and -1 are well-formed integers, yet they read nothing, just as malformed text does. $1 is
    // hexadecimal for 1 and does read.
    const Case cases[] = {{"zz", false, 0}, {"", false, 0}, {"2", false, 0}, {"-1", false, 0},
                          {"0", true, 0},   {"1", true, 1}, {"$1", true, 1}};
    // An answer of 2 or -1 counts as a failed open just like 0, so a test for non-zero would be
    // wrong here.
    for (int32_t answer : {0, 2, -1}) {
        for (const Case &c : cases) {
            // A new driver for each combination keeps the call count to a single run.
            scripted::ScriptedDriver refusing;
            refusing.setAbrePortaResult(answer);
            // The sixth argument is one blank, which makes the withdrawing reading use the
            // executable folder.
            EXPECT_NO_THROW(z38::ModoLinhaComando(z38::CommandLine({"1", "0", "0", "2", c.mode, " "}), refusing,
                                                  [] { return executableFolder; }))
                << answer << " mode '" << c.mode << "'";
            const auto calls = refusing.calls();
            ASSERT_EQ(calls.size(), c.reads ? 2u : 1u) << answer << " mode '" << c.mode << "'";
            EXPECT_EQ(calls.at(0).entry, Entry::AbrePorta);
            if (c.reads) {
                EXPECT_EQ(calls.at(1).entry, Entry::PegaPeso);
                EXPECT_EQ(calls.at(1).arguments, (std::vector<int32_t>{c.modo}));
                EXPECT_EQ(calls.at(1).folder, executableFolder);
            }
        }
    }
}

TEST_F(ModoLinhaComandoTest, ReadingAndClosingResultsAreIgnored)
{
    // A reading that answers 0 must still be followed by the close, and a close that answers 0
    // must raise nothing.
    driver.setPegaPesoDefault({0, "", {}});
    driver.setFechaPortaResult(0);
    EXPECT_NO_THROW(run({"1", "0", "0", "2", "0"}));
    EXPECT_EQ(entriesCalled(), (std::vector<Entry>{Entry::AbrePorta, Entry::PegaPeso, Entry::FechaPorta}));
}

struct FolderCase {
    std::vector<std::string> arguments;
    std::string folder;
};

class FolderChoiceTest : public ModoLinhaComandoTest, public ::testing::WithParamInterface<FolderCase> {};

// A blank argument 6 gives the executable folder; any other is passed as
// it is, blanks included.
TEST_P(FolderChoiceTest, PassesTheFolder)
{
    run(GetParam().arguments);
    const auto calls = driver.calls();
    // The three calls are open, read and close, so index 1 below is the reading.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].folder, GetParam().folder);
}

// The tab and code 0x1f count as blanks too. Arguments after the sixth are ignored. In the last
// row the empty argument is not counted, so /after-empty moves up from seventh to sixth place.
INSTANTIATE_TEST_SUITE_P(
    Folders, FolderChoiceTest,
    ::testing::Values(FolderCase{{"1", "0", "0", "2", "0"}, executableFolder},
                      FolderCase{{"1", "0", "0", "2", "0", "   "}, executableFolder},
                      FolderCase{{"1", "0", "0", "2", "0", "\t \x1f "}, executableFolder},
                      FolderCase{{"1", "0", "0", "2", "0", " dir "}, " dir "},
                      FolderCase{{"1", "0", "0", "2", "0", "/a b/"}, "/a b/"},
                      FolderCase{{"1", "0", "0", "2", "0", "/f", "seventh", "eighth"}, "/f"},
                      FolderCase{{"1", "0", "0", "2", "0", "", "/after-empty"}, "/after-empty"}));

}  // namespace
