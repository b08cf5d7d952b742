// Z38 run as a command, as another program runs it: a copy of the program
// and its driver in a folder of its own, against the simulated scale.
#include "tests/support/TestSupport.h"
#include "z38/cli/CommandLine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string_view>

using namespace testsupport;

namespace {

const char *const weight = "04321";

class CommandLineProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy's folder is its executable folder, the default target.
        for (const char *file : {"Z38", "libz38.so", "libz38-window.so"})
            copyFile(binDir() + "/" + file, install.file(file));
    }

    // Runs the copy of Z38 with COM1 on the simulator and no display.
    ProcessResult runZ38(const std::vector<std::string> &arguments, std::vector<std::string> env = {})
    {
        std::vector<std::string> argv = {install.file("Z38")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> fullEnv = {"Z38_COM1=" + sim.device(), "-DISPLAY", "-WAYLAND_DISPLAY",
                                            "-QT_QPA_PLATFORM", "-Z38_DEBUG"};
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        return runProcess(argv, fullEnv, work.path());
    }

    bool deliveredTo(const std::string &folder) const
    {
        return fileExists(folder + "/PESO.TXT") && readFile(folder + "/PESO.TXT") == std::string(weight) + "\r\n" &&
               fileExists(folder + "/OK.TXT");
    }

    bool nothingDelivered() const
    {
        return listFolder(install.path()) == std::vector<std::string>{"Z38", "libz38-window.so", "libz38.so"} &&
               listFolder(work.path()).empty();
    }

    ScaleSim sim{{"--weight", weight}};
    TempDir install;  // the program's copy
    TempDir work;     // the working directory of the run
};

// COM1, 2400 baud, 7 data bits, even parity, PESO.TXT into the executable folder.
TEST_F(CommandLineProcessTest, FiveArgumentsDeliverToTheExecutableFolder)
{
    const ProcessResult run = runZ38({"1", "0", "0", "2", "0"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(deliveredTo(install.path()));
    EXPECT_TRUE(listFolder(work.path()).empty());
}

TEST_F(CommandLineProcessTest, FailedOpenIsSilent)
{
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"1", "0", "0", "2", "0"}, std::vector<std::string>{"1", "0", "0", "2", "zz"},
          std::vector<std::string>{"1", "0", "0", "2"}}) {
        const ProcessResult run = runZ38(arguments, {"Z38_COM1=" + work.file("no-such-device")});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(nothingDelivered());
}

// A caller that removes nothing and goes by OK.TXT must not take an earlier
// run's weight for this run's: a run that cannot open the port takes the
// untaken flag away and leaves PESO.TXT as it was.
TEST_F(CommandLineProcessTest, FailedOpenTakesAnEarlierRunsFlagAway)
{
    const std::string folder = work.file("pesos");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(runZ38({"1", "0", "0", "2", "0", folder}).exitStatus, 0);
    ASSERT_TRUE(deliveredTo(folder));

    const ProcessResult failed =
        runZ38({"1", "0", "0", "2", "0", folder}, {"Z38_COM1=" + work.file("no-such-device")});
    EXPECT_EQ(failed.exitStatus, 0) << failed.err;
    EXPECT_EQ(failed.err, "");
    EXPECT_FALSE(fileExists(folder + "/OK.TXT"));
    EXPECT_EQ(readFile(folder + "/PESO.TXT"), std::string(weight) + "\r\n");
}

// The cases of command-line-cases.txt, which the Windows test runs too.
struct SharedCase {
    std::string name;
    std::string arguments;  // as a caller writes them, {pesos} for the test's folder
    int status = 0;
    std::string report;     // the report's last line, or "-"
    std::string weight;     // pesos, program or none
};

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::vector<SharedCase> sharedCases()
{
    std::istringstream lines(readFile(Z38_CLI_CASES));
    std::vector<SharedCase> cases;
    for (std::string line; std::getline(lines, line);) {
        if (trimmed(line).empty() || trimmed(line).front() == '#')
            continue;
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            const std::size_t bar = line.find('|', at);
            fields.push_back(trimmed(std::string_view(line).substr(at, bar - at)));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
        if (fields.size() != 5)
            throw std::runtime_error(std::string(Z38_CLI_CASES) + ": not five fields: " + line);
        cases.push_back({fields[0], fields[1], std::stoi(fields[2]), fields[3], fields[4]});
    }
    return cases;
}

class SharedCaseTest : public CommandLineProcessTest, public ::testing::WithParamInterface<SharedCase> {
protected:
    // The arguments as Z38 on Windows splits them from the same line.
    std::vector<std::string> arguments() const
    {
        std::string line = GetParam().arguments;
        if (const auto at = line.find("{pesos}"); at != std::string::npos)
            line.replace(at, 7, pesos);
        return z38::splitCommandLine(line);
    }

    ScaleSim nineSixHundred{{"--weight", weight, "--baud", "9600"}};
    const std::string pesos = work.file("pesos dir");
};

TEST_P(SharedCaseTest, EndsAsTheTableSays)
{
    const SharedCase &c = GetParam();
    std::filesystem::create_directory(pesos);
    const ProcessResult run = runZ38(arguments(), {"Z38_COM1=" + nineSixHundred.device(),
                                                   "Z38_COM9=" + work.file("no-such-device")});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    if (c.report == "-") {
        EXPECT_EQ(run.err, "");
    } else {
        // Without a display the last-chance report goes to standard error.
        EXPECT_NE(run.err.find("Exception EConvertError in module Z38 at "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\n" + c.report), std::string::npos) << run.err;
    }
    const std::vector<std::string> programOnly = {"Z38", "libz38-window.so", "libz38.so"};
    if (c.weight == "pesos") {
        EXPECT_TRUE(deliveredTo(pesos));
        EXPECT_EQ(listFolder(install.path()), programOnly);
    } else if (c.weight == "program") {
        EXPECT_TRUE(deliveredTo(install.path()));
        EXPECT_TRUE(listFolder(pesos).empty());
    } else {
        ASSERT_EQ(c.weight, "none");
        EXPECT_EQ(listFolder(install.path()), programOnly);
        EXPECT_TRUE(listFolder(pesos).empty());
    }
    EXPECT_EQ(listFolder(work.path()), std::vector<std::string>{"pesos dir"});
}

INSTANTIATE_TEST_SUITE_P(Table, SharedCaseTest, ::testing::ValuesIn(sharedCases()),
                         [](const auto &info) { return info.param.name; });

// After a good open and an invalid mode, the port is left to the process's
// end: the next run can open the scale all the same.
TEST_F(CommandLineProcessTest, ScaleUsableAfterAnInvalidMode)
{
    EXPECT_EQ(runZ38({"1", "0", "0", "2", "x"}).exitStatus, 1);
    const ProcessResult run = runZ38({"1", "0", "0", "2", "0"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(deliveredTo(install.path()));
}

struct FolderCase {
    const char *name;
    std::string argument;  // "{work}" stands for the working directory
    std::string target;    // where PESO.TXT lands, relative to the working directory; "{install}": the program's folder
};

class FolderArgumentTest : public CommandLineProcessTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderArgumentTest, DeliversThere)
{
    auto expand = [&](std::string text) {
        if (const auto at = text.find("{work}"); at != std::string::npos)
            text.replace(at, 6, work.path());
        return text;
    };
    const FolderCase &c = GetParam();
    const std::string target = c.target == "{install}" ? install.path() : work.file(c.target);
    std::filesystem::create_directories(target);
    const ProcessResult run = runZ38({"1", "0", "0", "2", "0", expand(c.argument), "seventh", "eighth"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(deliveredTo(target)) << target;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderArgumentTest,
    ::testing::Values(FolderCase{"BlankOnlyMeansExecutableFolder", "   ", "{install}"},
                      FolderCase{"BlanksInsideAndTrailingSlash", "{work}/ peso dir /", " peso dir "},
                      FolderCase{"LeadingBlankKeptRelativeToWorkingDir", " sub /", " sub "},
                      FolderCase{"AbsoluteWithoutSlash", "{work}/out", "out"}),
    [](const auto &info) { return std::string(info.param.name); });

// Needs an X server: run through with-x11.sh.
TEST_F(CommandLineProcessTest, ClipboardCaptureUnderX11)
{
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr)
        GTEST_SKIP() << "no X server";
    const ProcessResult run = runZ38({"1", "0", "0", "2", "1"}, {std::string("DISPLAY=") + display});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const ProcessResult pasted = runProcess({"xclip", "-selection", "clipboard", "-o"}, {});
    EXPECT_EQ(pasted.exitStatus, 0) << pasted.err;
    EXPECT_EQ(pasted.out, weight);
    EXPECT_TRUE(nothingDelivered());
}

}  // namespace

// Every program started for its window on a machine without a display says
// so on standard error and ends with status 1, instead of aborting in the
// window toolkit.
class NoDisplayTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(NoDisplayTest, EndsWithAClearMessage)
{
    std::vector<std::string> argv = GetParam();
    argv[0] = testsupport::binDir() + "/" + argv[0];
    const testsupport::ProcessResult run =
        testsupport::runProcess(argv, {"-DISPLAY", "-WAYLAND_DISPLAY", "-QT_QPA_PLATFORM"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("no display to open windows on"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Programs, NoDisplayTest,
                         ::testing::Values(std::vector<std::string>{"Z38"}, std::vector<std::string>{"Z38", ""},
                                           std::vector<std::string>{"Leitor"},
                                           std::vector<std::string>{"Amostra"}));
