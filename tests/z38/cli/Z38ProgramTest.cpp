// The program file's flow, the same on every system, against a stand-in for
// the system's side and the scripted driver.
#include "z38/cli/Z38Program.h"
#include "tests/support/ScriptedDriver.h"

#include <gtest/gtest.h>
#include <stdexcept>

using scripted::Entry;

namespace {

// Stands in for the system's side and records what runZ38 asks of it. The window run returns 7,
// which differs from the 0 and 1 of the other endings, so the status tells which path was taken.
class RecordingSystem final : public z38::CommandLineSystem {
public:
    explicit RecordingSystem(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    z38::CommandLine arguments() const override { return z38::CommandLine(arguments_); }
    int runWithoutArguments(z38::Driver &) override
    {
        ++windowRuns;
        return 7;
    }
    void showApplicationError(const std::string &text) override { reports.push_back(text); }
    // A fixed address with eight hexadecimal digits, so the report must contain exactly 1234ABCD.
    uintptr_t conversionSite() const override { return 0x1234ABCD; }

    int windowRuns = 0;
    std::vector<std::string> reports;

private:
    std::vector<std::string> arguments_;
};

// The calls list is compared whole, so an empty one demands that the driver was not touched.
struct FlowCase {
    const char *name;
    std::vector<std::string> arguments;
    int status;
    int windowRuns;
    std::string report;  // what the report starts with after the module's name ("" for none)
    std::vector<Entry> calls;
};

class Z38ProgramTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(Z38ProgramTest, EndsWithItsStatusAndReport)
{
    const FlowCase &c = GetParam();
    RecordingSystem system(c.arguments);
    scripted::ScriptedDriver driver;
    EXPECT_EQ(z38::runZ38(system, driver), c.status);
    EXPECT_EQ(system.windowRuns, c.windowRuns);
    std::vector<Entry> called;
    for (const scripted::Call &call : driver.calls())
        called.push_back(call.entry);
    EXPECT_EQ(called, c.calls);
    if (c.report.empty()) {
        // The streamed text is evaluated only when the check fails, that is when there is a first
        // report, so front() is not called on an empty list.
        EXPECT_TRUE(system.reports.empty()) << system.reports.front();
        return;
    }
    // Fatal on purpose: the lines below take the first report and need it to exist.
    ASSERT_EQ(system.reports.size(), 1u);
    // The start and the end are checked apart, which leaves the module's name between them open.
    EXPECT_TRUE(system.reports.front().starts_with("Exception EConvertError in module ")) << system.reports.front();
    EXPECT_TRUE(system.reports.front().ends_with(" at 1234ABCD.\n" + c.report)) << system.reports.front();
}

// In the bad argument row, "0" in place 4 converts first, then x in place 3 fails, before any
// driver call. The reports end with a full stop that the conversion message itself lacks. The
// names become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, Z38ProgramTest,
    ::testing::Values(
        FlowCase{"NoArgumentsRunsTheWindow", {}, 7, 1, "", {}},
        FlowCase{"OnlyEmptyArgumentsRunTheWindow", {"", ""}, 7, 1, "", {}},
        FlowCase{"CaptureEndsWithZero", {"1", "2", "1", "0", "0", "/tmp"}, 0, 0, "",
                 {Entry::AbrePorta, Entry::PegaPeso, Entry::FechaPorta}},
        FlowCase{"BadArgumentIsReportedWithStatusOne", {"1", "2", "x", "0"}, 1, 0, "'x' is not a valid integer value.",
                 {}},
        FlowCase{"BadModeAfterTheOpenLeavesThePortToTheEnd", {"1", "2", "1", "0", "zz"}, 1, 0,
                 "'zz' is not a valid integer value.", {Entry::AbrePorta}}),
    [](const auto &info) { return std::string(info.param.name); });

// An error the capture does not raise by design still ends in the report and
// status 1, never in an abort.
TEST(Z38ProgramErrorTest, AnyOtherErrorIsReportedWithStatusOne)
{
    RecordingSystem system({"1", "2", "1", "0", "0", "/tmp"});
    scripted::ScriptedDriver driver;
    // The third field makes the scripted reading raise an error with this text. It is no
    // conversion error, so the report names the class as Exception.
    driver.setPegaPesoDefault({1, {}, "memória esgotada"});
    EXPECT_EQ(z38::runZ38(system, driver), 1);
    ASSERT_EQ(system.reports.size(), 1u);
    EXPECT_TRUE(system.reports.front().starts_with("Exception Exception in module ")) << system.reports.front();
    EXPECT_TRUE(system.reports.front().ends_with("\nmemória esgotada.")) << system.reports.front();
}

}  // namespace
