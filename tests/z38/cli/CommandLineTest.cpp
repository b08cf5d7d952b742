// Z38's arguments as the program sees them, and the last-chance report.
#include "z38/cli/CommandLine.h"
#include "z38/cli/LastChance.h"
#include "z38/cli/ModoLinhaComando.h"
#include "tests/support/ScriptedDriver.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

z38::CommandLine fromArgv(std::vector<const char *> argv)
{
    argv.insert(argv.begin(), "/opt/z38/Z38");
    return z38::CommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, EmptyArgumentsCountAsNoArgument)
{
    EXPECT_EQ(fromArgv({}).count(), 0);
    EXPECT_EQ(fromArgv({""}).count(), 0);  // a lone "" opens the window
    const z38::CommandLine arguments = fromArgv({"", "1", "", "0", "0", "2"});
    ASSERT_EQ(arguments.count(), 4);
    EXPECT_EQ(arguments.at(1), "1");
    EXPECT_EQ(arguments.at(4), "2");
}

// The whole command line as Windows hands it over, split by the rules Z38's
// callers follow.
TEST(CommandLine, WindowsLineSplitByTheCallersRules)
{
    using Split = std::vector<std::string>;
    const std::vector<std::pair<std::string, Split>> rows = {
        {"Z38.exe 1 2 1 0 0", {"Z38.exe", "1", "2", "1", "0", "0"}},
        {"\"C:\\Program Files\\Z38\\Z38.exe\"  2\t2 1", {"C:\\Program Files\\Z38\\Z38.exe", "2", "2", "1"}},
        // A quoted folder may end with a backslash right before its quote.
        {"Z38 1 0 0 2 0 \"C:\\meus pesos\\\"", {"Z38", "1", "0", "0", "2", "0", "C:\\meus pesos\\"}},
        {"Z38 1 0 0 2 0 \"  C:\\p  \"", {"Z38", "1", "0", "0", "2", "0", "  C:\\p  "}},
        {"Z38 1 0 0 2 0 \"   \"", {"Z38", "1", "0", "0", "2", "0", "   "}},
        // Quoted and unquoted stretches within one argument; an open quote runs to the end.
        {"Z38 a\"b c\"d \"e f", {"Z38", "ab cd", "e f"}},
        {"Z38 \" \"3", {"Z38", " 3"}},
        // A pair of quotes that would start an argument is skipped like blanks.
        {"Z38 \"\"", {"Z38"}},
        {"Z38 \"\" 1 \"\"\"\"2", {"Z38", "1", "2"}},
        {"Z38 1\"\"2", {"Z38", "12"}},
        // Every code from 1 to 32 separates; a NUL ends the line.
        {std::string("Z38\x01" "1\x1f" "2\r\n3", 10), {"Z38", "1", "2", "3"}},
        {std::string("Z38 1\0 2", 8), {"Z38", "1"}},
        {"Z38 C:\\a\\ \\\\x\\y", {"Z38", "C:\\a\\", "\\\\x\\y"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto &[line, expected] : rows)
        EXPECT_EQ(z38::splitCommandLine(line), expected) << line;
}

TEST(CommandLine, PositionsOutsideTheCountGiveEmptyText)
{
    const z38::CommandLine arguments = fromArgv({"1", "0"});
    EXPECT_EQ(arguments.at(0), "");
    EXPECT_EQ(arguments.at(3), "");
    EXPECT_EQ(arguments.at(-1), "");
}

TEST(CommandLine, ArgumentsKeepTheirBlanks)
{
    const z38::CommandLine arguments = fromArgv({"1", "0", "0", "2", "0", "  /tmp/com espaço/  "});
    EXPECT_EQ(arguments.at(6), "  /tmp/com espaço/  ");
}

// The executable folder is looked up only when a reading needs it (also the
// one after a failed open, which takes an earlier weight back): with
// argument 6 given, a program file whose path cannot be read changes nothing.
TEST(CommandLine, ExecutableFolderAskedForOnlyWhenArgument6IsBlank)
{
    struct Case {
        std::vector<std::string> arguments;
        int32_t openResult;
        int expectedLookups;
    };
    for (const Case &c : {Case{{"1", "0", "0", "2", "0", "/tmp/pesos"}, 1, 0}, Case{{"1", "0", "0", "2", "0"}, 0, 1},
                          Case{{"1", "0", "0", "2", "zz"}, 0, 0}, Case{{"1", "0", "0", "2", "0", "/tmp/pesos"}, 0, 0},
                          Case{{"1", "0", "0", "2", "0"}, 1, 1}, Case{{"1", "0", "0", "2", "0", "   "}, 1, 1}}) {
        scripted::ScriptedDriver driver;
        driver.setAbrePortaResult(c.openResult);
        int lookups = 0;
        z38::ModoLinhaComando(z38::CommandLine(c.arguments), driver, [&lookups] {
            ++lookups;
            return std::string("/opt/z38/");
        });
        EXPECT_EQ(lookups, c.expectedLookups) << c.arguments.size() << " arguments, open " << c.openResult;
    }
}

// After a failed open, a folder that cannot be looked up ends the run as
// quietly as before: no reading, no error.
TEST(CommandLine, FailedOpenWithAnUnknownFolderStaysQuiet)
{
    scripted::ScriptedDriver driver;
    driver.setAbrePortaResult(0);
    EXPECT_NO_THROW(z38::ModoLinhaComando(z38::CommandLine({"1", "0", "0", "2", "0"}), driver,
                                          []() -> std::string { throw std::runtime_error("no program path"); }));
    ASSERT_EQ(driver.calls().size(), 1u);
    EXPECT_EQ(driver.calls().at(0).entry, scripted::Entry::AbrePorta);
}

TEST(LastChance, TextNamesClassModuleAddressAndEndsWithOneFullStop)
{
    EXPECT_EQ(z38::applicationErrorText("EConvertError", "Z38", 0x4a1c, "'' is not a valid integer value"),
              "Exception EConvertError in module Z38 at 00004A1C.\n'' is not a valid integer value.");
    EXPECT_EQ(z38::applicationErrorText("EConvertError", "Z38", 0, "already ends."),
              "Exception EConvertError in module Z38 at 00000000.\nalready ends.");
}

}  // namespace
