// scale-bridge's command line: Z38's four numbers by Z38's rules, then its
// own options.
#include "bridge/BridgeArguments.h"
#include "z38/cli/CommandLine.h"
#include "platform/core/IntegerConversion.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace {

// Gives scale-bridge's arguments to parseBridgeArguments and checks the port numbers, the options
// and the errors that come out. This helper wraps a list of words in a CommandLine and passes no
// settings; the test of Z38's own settings calls the parser directly with the text of the INI
// file. Refused input surfaces as an exception, and tokenFromFile is tested apart, on file
// contents given as strings.
BridgeArguments parse(std::vector<std::string> arguments)
{
    return parseBridgeArguments(z38::CommandLine(std::move(arguments)));
}

TEST(BridgeArgumentsTest, TakesZ38sNumbersAndItsOptions)
{
    // "$2" is Pascal's hexadecimal notation and reads as 2.
    BridgeArguments arguments = parse({"1", "2", "0", "$2"});
    EXPECT_EQ(arguments.port.porta, 1);
    EXPECT_EQ(arguments.port.baudRate, 2);
    EXPECT_EQ(arguments.port.dataBits, 0);
    EXPECT_EQ(arguments.port.paridade, 2);
    EXPECT_EQ(arguments.listenPort, defaultListenPort);
    EXPECT_FALSE(arguments.bindAddress);

    // The 0 after --listen belongs to the option, so the four numbers are 3, 0, 1, 0. The empty
    // word behind them is tolerated, while a real fifth number is refused.
    arguments = parse({"--listen", "0", "3", "0", "1", "0", "", "--bind", "192.0.2.7", "--token-file", "/t"});
    EXPECT_EQ(arguments.port.porta, 3);
    EXPECT_EQ(arguments.listenPort, 0);
    EXPECT_EQ(arguments.bindAddress, "192.0.2.7");
    EXPECT_EQ(arguments.tokenFile, "/t");
}

TEST(BridgeArgumentsTest, WithoutNumbersTakesZ38sOwnSettings)
{
    const z38::CommandLine none(std::vector<std::string>{"--listen", "0"});
    // Serial counts from 0 and porta from 1, so Serial=2 becomes porta 3; the other values are
    // taken unchanged.
    BridgeArguments arguments = parseBridgeArguments(none, "[CFG]\r\nSerial=2\r\nBaudRate=2\r\nDataBits=1\r\nParidade=0\r\n");
    EXPECT_EQ(arguments.port.porta, 3);
    EXPECT_EQ(arguments.port.baudRate, 2);
    EXPECT_EQ(arguments.port.dataBits, 1);
    EXPECT_EQ(arguments.port.paridade, 0);
    // No Z38.INI: the window's defaults, COM1, 2400 baud, 7 data bits, even parity.
    arguments = parseBridgeArguments(none, "");
    EXPECT_EQ(arguments.port.porta, 1);
    EXPECT_EQ(arguments.port.baudRate, 0);
    EXPECT_EQ(arguments.port.dataBits, 0);
    EXPECT_EQ(arguments.port.paridade, 2);
    EXPECT_THROW(parseBridgeArguments(none, "[CFG]\nBaudRate=7\n"), UsageError);
}

TEST(BridgeArgumentsTest, ANumberThatIsNoneIsZ38sError)
{
    try {
        // Both "x" and "z" are invalid, and the error names "z": the last bad number is the one
        // reported.
        parse({"1", "x", "0", "z"});
        FAIL();
    } catch (const platform::EConvertError &error) {
        EXPECT_STREQ(error.what(), "'z' is not a valid integer value");
    }
}

TEST(BridgeArgumentsTest, RefusesWhatItCannotUse)
{
    // Most rows break one rule each: the count of numbers, a value just out of range (baud rate 3,
    // port 65536), an option without its value or an unknown one. --token-file is refused here
    // because --bind is absent.
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {"1", "2", "0"},
             {"1", "2", "0", "2", "5"},
             {"0", "2", "0", "2"},
             {"1", "3", "0", "2"},
             {"1", "2", "2", "2"},
             {"1", "2", "0", "4"},
             {"1", "2", "0", "2", "--listen"},
             {"1", "2", "0", "2", "--listen", "65536"},
             {"1", "2", "0", "2", "--listen", "-1"},
             {"1", "2", "0", "2", "--token-file", "/t"},
             {"1", "2", "0", "2", "--verbose"},
         }) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_THROW(parse(arguments), UsageError);
    }
}

TEST(BridgeArgumentsTest, ATokenLongEnoughOnOneLine)
{
    // One line ending, LF or CRLF, is dropped before the length is checked. Sixteen characters
    // pass and fifteen do not; a space, a second line or a non-ASCII letter is refused.
    EXPECT_EQ(tokenFromFile("0123456789abcdef\n"), "0123456789abcdef");
    EXPECT_EQ(tokenFromFile("0123456789abcdef\r\n"), "0123456789abcdef");
    EXPECT_THROW(tokenFromFile("0123456789abcde\n"), UsageError);
    EXPECT_THROW(tokenFromFile("0123456789 abcdef"), UsageError);
    EXPECT_THROW(tokenFromFile("0123456789abcdef\nsecond"), UsageError);
    EXPECT_THROW(tokenFromFile("0123456789abcdéf"), UsageError);
}

}  // namespace
