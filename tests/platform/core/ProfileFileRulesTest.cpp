// The profile rules on texts: reading values, the integer rule, booleans and
// the in-place update.

#include "platform/core/ProfileFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::profile::findValue;
using platform::profile::parseInteger;
using platform::profile::withValue;

// ---------------------------------------------------------------- reading

struct ReadCase {
    // Also becomes the test's name, after the generator below has taken out its blanks.
    const char *name;
    std::string text;
    std::optional<std::string> expected;  // value of CFG/DirPeso
};

// Keeps gtest from printing the whole text; the name is enough to find the case.
std::ostream &operator<<(std::ostream &out, const ReadCase &c) { return out << c.name; }

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValueByThePrivateProfileRules)
{
    EXPECT_EQ(findValue(GetParam().text, "CFG", "DirPeso"), GetParam().expected);
}

// Longer than the 2047 bytes to which a value is cut.
const std::string longValue(3000, 'a');

// The steps have an order. The value stops at a line end or zero byte, its outer blanks go, then
// one matching pair of quotes, and the cut to 2047 bytes comes last. Cutting first would take the
// closing quote from the 2047 quoted q's and leave the opening one. A zero byte before the closing
// quote leaves the opening quote unmatched, so it stays. A key that is present but empty gives "",
// a missing one nullopt. The lengths given with zero bytes cover the whole literal, for example 7
// + 8 + 3 + 1 + 3 + 2 = 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"NoText", "", std::nullopt},
        ReadCase{"CrLf", "[CFG]\r\nDirPeso=/pesos/\r\n", "/pesos/"},
        ReadCase{"Lf", "[CFG]\nDirPeso=/pesos/\n", "/pesos/"},
        ReadCase{"LastLineUnterminated", "[CFG]\r\nDirPeso=/pesos/", "/pesos/"},
        ReadCase{"NamesIgnoreCase", "[cfg]\r\nDIRPESO=/pesos/\r\n", "/pesos/"},
        ReadCase{"BlanksAroundEverything", " \t[ CFG ]  \r\n \tDirPeso \t=  /pesos/ \t \r\n", "/pesos/"},
        ReadCase{"BlanksInsideValueKept", "[CFG]\r\nDirPeso= /meus pesos/ \r\n", "/meus pesos/"},
        ReadCase{"PresentButEmpty", "[CFG]\r\nDirPeso=\r\n", ""},
        ReadCase{"PresentOnlyBlanks", "[CFG]\r\nDirPeso=   \r\n", ""},
        ReadCase{"DoubleQuotesRemoved", "[CFG]\r\nDirPeso=\"/a b/\"\r\n", "/a b/"},
        ReadCase{"SingleQuotesRemoved", "[CFG]\r\nDirPeso='/a b/'\r\n", "/a b/"},
        ReadCase{"BlanksInsideQuotesKept", "[CFG]\r\nDirPeso=  \" /a/ \"  \r\n", " /a/ "},
        ReadCase{"EmptyQuotes", "[CFG]\r\nDirPeso=\"\"\r\n", ""},
        ReadCase{"OnlyOnePairRemoved", "[CFG]\r\nDirPeso=\"\"x\"\"\r\n", "\"x\""},
        ReadCase{"UnmatchedQuotesKept", "[CFG]\r\nDirPeso=\"/a/'\r\n", "\"/a/'"},
        ReadCase{"LoneQuoteKept", "[CFG]\r\nDirPeso=\"\r\n", "\""},
        ReadCase{"UnterminatedQuoteKept", "[CFG]\r\nDirPeso=\"/a/\r\n", "\"/a/"},
        ReadCase{"At most 2047 bytes", "[CFG]\r\nDirPeso=" + longValue + "\r\n", longValue.substr(0, 2047)},
        ReadCase{"QuotesRemovedBeforeCut", "[CFG]\r\nDirPeso=\"" + std::string(2047, 'q') + "\"\r\n",
                 std::string(2047, 'q')},
        ReadCase{"ValueUpToLineEndWithEquals", "[CFG]\r\nDirPeso=a=b;c\r\n", "a=b;c"},
        ReadCase{"Latin1BytesUnchanged", "[CFG]\r\nDirPeso=/Balan\xE7" "a/\r\n", "/Balan\xE7" "a/"},
        ReadCase{"Utf8BytesUnchanged", "[CFG]\r\nDirPeso=/Balança/ção\r\n", "/Balança/ção"},
        ReadCase{"Utf8ByteOrderMarkSkipped", "\xEF\xBB\xBF[CFG]\r\nDirPeso=/p/\r\n", "/p/"},
        ReadCase{"SectionLineWithTrailingText", "[CFG] ; settings\r\nDirPeso=/p/\r\n", "/p/"},
        ReadCase{"FirstOfTwoKeys", "[CFG]\r\nDirPeso=/1/\r\ndirpeso=/2/\r\n", "/1/"},
        ReadCase{"MissingSection", "[Outra]\r\nDirPeso=/p/\r\n", std::nullopt},
        ReadCase{"MissingKey", "[CFG]\r\nSerial=1\r\n", std::nullopt},
        ReadCase{"KeyOfTheNextSection", "[CFG]\r\nSerial=1\r\n[Outra]\r\nDirPeso=/p/\r\n", std::nullopt},
        ReadCase{"KeyBeforeAnySection", "DirPeso=/p/\r\n[CFG]\r\n", std::nullopt},
        ReadCase{"CommentIsNoKey", "[CFG]\r\n;DirPeso=/p/\r\n", std::nullopt},
        ReadCase{"LineWithoutEqualsIsNoKey", "[CFG]\r\nDirPeso\r\n", std::nullopt},
        ReadCase{"UnclosedSectionIsNoSection", "[CFG\r\nDirPeso=/p/\r\n", std::nullopt},
        ReadCase{"OnlyTheFirstMatchingSectionCounts", "[CFG]\r\nSerial=1\r\n[cfg]\r\nDirPeso=/p/\r\n",
                 std::nullopt},
        ReadCase{"SectionNameIsWhole", "[CFG2]\r\nDirPeso=/p/\r\n", std::nullopt},
        ReadCase{"KeyNameIsWhole", "[CFG]\r\nDirPesos=/p/\r\n", std::nullopt},
        // As the Win32 reader: a lone CR ends a line, a NUL ends a value.
        ReadCase{"LoneCrEndsTheLine", "[CFG]\rDirPeso=/p/\rSerial=1\r", "/p/"},
        ReadCase{"LoneCrEndsTheValue", "[CFG]\r\nDirPeso=/p/\r/q/\r\n", "/p/"},
        ReadCase{"LoneCrBeforeTheSection", "[Outra]\rX=1\r[CFG]\rDirPeso=/p/", "/p/"},
        ReadCase{"KeyAfterLoneCrIsAKey", "[CFG]\r\n; nota\rDirPeso=/p/\r\n", "/p/"},
        ReadCase{"NulEndsTheValue", std::string("[CFG]\r\nDirPeso=/p/\0/q/\r\n", 24), "/p/"},
        ReadCase{"NulFirstGivesEmpty", std::string("[CFG]\r\nDirPeso=\0/q/\r\n", 21), ""},
        ReadCase{"NulThenQuotesKept", std::string("[CFG]\r\nDirPeso=\"/p/\0\"\r\n", 23), "\"/p/"}),
    [](const auto &info) {
        std::string name = info.param.name;
        // gtest accepts no blanks in test names, and one case has them: "At most 2047 bytes"
        // becomes "Atmost2047bytes".
        std::erase(name, ' ');
        return name;
    });

// Blanks and tabs around the names passed in are dropped too, not just those in the text, so a
// caller's spelling need not match the file's.
TEST(ProfileRead, AskedForNamesAreTrimmedAndCaseFree)
{
    EXPECT_EQ(findValue("[CFG]\r\nSerial=1\r\n", " cfg ", "\tSERIAL "), "1");
}

TEST(ProfileRead, DefaultOnlyWhenMissing)
{
    using platform::profile::readString;
    EXPECT_EQ(readString("", "CFG", "DirPeso", "/opt/z38/"), "/opt/z38/");
    // An empty value in the file is an answer and comes back as "". The default replaces only a
    // key that is not there.
    EXPECT_EQ(readString("[CFG]\r\nDirPeso=\r\n", "CFG", "DirPeso", "/opt/z38/"), "");
}

// ---------------------------------------------------------------- integers

struct IntegerCase {
    // The value as findValue would return it, already trimmed and without its outer quotes.
    std::string value;
    std::optional<int32_t> expected;
};

// Printed in quotes so that the blanks in " 5" and "5 " can be seen.
std::ostream &operator<<(std::ostream &out, const IntegerCase &c) { return out << '"' << c.value << '"'; }

class ProfileInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ProfileInteger, FollowsTheProfileIntegerRule)
{
    EXPECT_EQ(parseInteger(GetParam().value), GetParam().expected);
}

// A decimal outside 32 bits is refused, not clipped. After a prefix the digits fill the bits
// directly, so eight F's give -1, while $8000000 has seven digits and stays positive. This differs
// from platform::tryStrToInt, which takes $000000001 as 1 and skips leading blanks; here both are
// refused. One prefix is allowed and no sign behind it, so 0x0x5, $$5 and $-1 are no integers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileInteger,
    ::testing::Values(
        IntegerCase{"9", 9}, IntegerCase{"-5", -5}, IntegerCase{"0", 0}, IntegerCase{"+7", 7},
        IntegerCase{"-0", 0}, IntegerCase{"00012", 12}, IntegerCase{"2147483647", INT32_MAX},
        IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"2147483648", std::nullopt},
        IntegerCase{"-2147483649", std::nullopt}, IntegerCase{"99999999999999999999", std::nullopt},
        IntegerCase{"abc", std::nullopt}, IntegerCase{"2.0", std::nullopt}, IntegerCase{"1e3", std::nullopt},
        IntegerCase{"", std::nullopt}, IntegerCase{"+", std::nullopt}, IntegerCase{"-", std::nullopt},
        IntegerCase{"--5", std::nullopt}, IntegerCase{"5a", std::nullopt},
        // No blanks inside: a quoted value keeps them, and then it is no integer.
        IntegerCase{" 5", std::nullopt}, IntegerCase{"5 ", std::nullopt},
        // "0x" / "0X" only on values longer than two characters.
        IntegerCase{"0x2", 2}, IntegerCase{"0X2", 2}, IntegerCase{"0x", std::nullopt},
        IntegerCase{"0X", std::nullopt}, IntegerCase{"0xg", std::nullopt}, IntegerCase{"0x-1", std::nullopt},
        IntegerCase{"0x0x5", std::nullopt}, IntegerCase{"0xFFFFFFFF", -1},
        IntegerCase{"0x80000000", INT32_MIN}, IntegerCase{"0x7fffffff", INT32_MAX},
        // Hex digits are at most eight, whatever the prefix: a ninth digit
        // never fits, leading zero or not.
        IntegerCase{"0x1FFFFFFFF", std::nullopt}, IntegerCase{"0x100000000", std::nullopt},
        IntegerCase{"0x000000001", std::nullopt},
        // "$", "x", "X": 1 to 8 hex digits, 8 to F in the eighth place negative.
        IntegerCase{"$2", 2}, IntegerCase{"x1f", 31}, IntegerCase{"X1F", 31}, IntegerCase{"$FFFFFFFF", -1},
        IntegerCase{"$ffffffff", -1}, IntegerCase{"$80000000", INT32_MIN}, IntegerCase{"$7FFFFFFF", INT32_MAX},
        IntegerCase{"$8000000", 0x8000000}, IntegerCase{"$100000000", std::nullopt},
        IntegerCase{"$000000001", std::nullopt}, IntegerCase{"$", std::nullopt}, IntegerCase{"x", std::nullopt},
        IntegerCase{"X", std::nullopt}, IntegerCase{"$-1", std::nullopt}, IntegerCase{"$+1", std::nullopt},
        IntegerCase{"$$5", std::nullopt}, IntegerCase{"xx5", std::nullopt}, IntegerCase{"$1g", std::nullopt}));

TEST(ProfileInteger, ReadsTheTrimmedUnquotedValueOrTheDefault)
{
    using platform::profile::readInteger;
    // line is the one line under [CFG]; expected is what asking for Serial must return.
    struct Row {
        std::string line;
        int32_t expected;
    };
    // 42 is the default passed in, and no line holds it, so it marks the values that were refused.
    // Blanks outside quotes are trimmed, so "  -5  " is read as -5; those inside quotes stay, so "
    // 7" is no integer and gives 42.
    const std::vector<Row> rows = {
        {"Serial=9", 9},          {"Serial=  -5  ", -5},  {"Serial=\"7\"", 7},    {"Serial='$2'", 2},
        {"Serial=\" 7\"", 42},    {"Serial=abc", 42},     {"Serial=", 42},        {"Serial=2.0", 42},
        {"Outra=1", 42},          {"serial=0x2", 2},
    };
    for (const Row &row : rows)
        EXPECT_EQ(readInteger("[CFG]\r\n" + row.line + "\r\n", "CFG", "Serial", 42), row.expected) << row.line;
    // Without a section the default comes back just as it does for an unusable value.
    EXPECT_EQ(readInteger("", "CFG", "Serial", 42), 42);
}

TEST(ProfileBool, IsAnIntegerThatCountsWhenNotZero)
{
    using platform::profile::readBool;
    // One expected result for each of the two defaults.
    struct Row {
        std::string value;
        bool withDefaultFalse, withDefaultTrue;
    };
    // Where the value is an integer, both columns agree: any number but 0 is true, negative ones
    // included. Where they differ, the value could not be converted and the default came back.
    // That holds for the words "true" and "yes" as well as for an empty value.
    const std::vector<Row> rows = {
        {"1", true, true},      {"2", true, true},     {"-1", true, true},   {"5", true, true},
        {"$FFFFFFFF", true, true}, {"0", false, false}, {"0x0", false, false}, {"", false, true},
        {"true", false, true},  {"yes", false, true},  {"1.0", false, true},
    };
    for (const Row &row : rows) {
        const std::string text = "[CFG]\r\nContinuo=" + row.value + "\r\n";
        EXPECT_EQ(readBool(text, "CFG", "Continuo", false), row.withDefaultFalse) << '"' << row.value << '"';
        EXPECT_EQ(readBool(text, "CFG", "Continuo", true), row.withDefaultTrue) << '"' << row.value << '"';
    }
    // With no text at all the default decides again.
    EXPECT_FALSE(readBool("", "CFG", "Continuo", false));
    EXPECT_TRUE(readBool("", "CFG", "Continuo", true));
}

// The written forms are ones the readers accept. A boolean has to be a digit, because the word
// "true" is no integer and would be read back as the default.
TEST(ProfileFormat, IntegersInDecimalBooleansAsDigits)
{
    using platform::profile::formatBool;
    using platform::profile::formatInteger;
    EXPECT_EQ(formatInteger(0), "0");
    EXPECT_EQ(formatInteger(3), "3");
    EXPECT_EQ(formatInteger(-1), "-1");
    EXPECT_EQ(formatInteger(INT32_MIN), "-2147483648");
    EXPECT_EQ(formatBool(true), "1");
    EXPECT_EQ(formatBool(false), "0");
}

// ---------------------------------------------------------------- updating

struct UpdateCase {
    const char *name;
    // The whole file text before the update; empty stands for a new file.
    std::string before;
    std::string key, value;
    // The whole text expected afterwards, so that a change to any other line also fails the case.
    std::string after;  // section CFG
};

// Prints the name, since the texts run over several lines.
std::ostream &operator<<(std::ostream &out, const UpdateCase &c) { return out << c.name; }

class ProfileUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(ProfileUpdate, ChangesOnlyWhatTheKeyNeeds)
{
    const UpdateCase &c = GetParam();
    const std::string after = withValue(c.before, "CFG", c.key, c.value);
    EXPECT_EQ(after, c.after);
    // Reads the new text back, which catches an update made in a place where the reader does not
    // look, such as a second section of the same name.
    EXPECT_EQ(findValue(after, "CFG", c.key), c.value);
}

// A present key keeps its line up to the equals sign, and all behind it is replaced: "  SERIAL =
// 0  " becomes "  SERIAL =-1", and bytes after a zero byte go too. A new key follows the last key
// line of the first matching section, ahead of later comments and blank lines, or comes right
// under the header if there is no key. Added lines end as the first line of the file does, so
// "[CFG]\nSerial=0\r\n" gains a line ending in LF; an empty file gets CR LF. An unterminated last
// line is closed before anything is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileUpdate,
    ::testing::Values(
        UpdateCase{"NewFileCrLf", "", "Serial", "0", "[CFG]\r\nSerial=0\r\n"},
        UpdateCase{"PresentKeyInPlace", "[CFG]\r\nSerial=0\r\nBaudRate=1\r\n", "Serial", "3",
                   "[CFG]\r\nSerial=3\r\nBaudRate=1\r\n"},
        UpdateCase{"PresentKeyKeepsSpellingAndIndent", "[cfg]\r\n  SERIAL =  0  \r\n", "Serial", "-1",
                   "[cfg]\r\n  SERIAL =-1\r\n"},
        UpdateCase{"PresentKeyLongerValue", "[CFG]\r\nDirPeso=/a/\r\nContinuo=0\r\n", "DirPeso",
                   "/pesagem/balança 2/", "[CFG]\r\nDirPeso=/pesagem/balança 2/\r\nContinuo=0\r\n"},
        UpdateCase{"PresentKeyEmptied", "[CFG]\r\nDirPeso=\"/a b/\"\r\n", "DirPeso", "", "[CFG]\r\nDirPeso=\r\n"},
        UpdateCase{"PresentKeyLastLineUnterminated", "[CFG]\nSerial=0", "Serial", "2", "[CFG]\nSerial=2"},
        UpdateCase{"FirstOfTwoKeysChanged", "[CFG]\r\nSerial=0\r\nSerial=1\r\n", "Serial", "2",
                   "[CFG]\r\nSerial=2\r\nSerial=1\r\n"},
        UpdateCase{"AbsentKeyAfterLastKeyOfSection",
                   "; Z38\r\n[CFG]\r\nSerial=0\r\n; fim\r\n\r\n[Outra]\r\nChave=x\r\n", "BaudRate", "2",
                   "; Z38\r\n[CFG]\r\nSerial=0\r\nBaudRate=2\r\n; fim\r\n\r\n[Outra]\r\nChave=x\r\n"},
        UpdateCase{"AbsentKeySkipsNonKeyLinesInside", "[CFG]\r\nSerial=0\r\nlixo\r\nBaudRate=1\r\n\r\n",
                   "Paridade", "2", "[CFG]\r\nSerial=0\r\nlixo\r\nBaudRate=1\r\nParidade=2\r\n\r\n"},
        UpdateCase{"AbsentKeyInSectionWithoutKeys", "[CFG]\r\n;Serial=9\r\n\r\n[Outra]\r\n", "Serial", "1",
                   "[CFG]\r\nSerial=1\r\n;Serial=9\r\n\r\n[Outra]\r\n"},
        UpdateCase{"AbsentKeyAfterUnterminatedLastLine", "[CFG]\nSerial=0", "BaudRate", "1",
                   "[CFG]\nSerial=0\nBaudRate=1\n"},
        UpdateCase{"AbsentKeyOnlyBeforeAnySection", "Serial=9\r\n[CFG]\r\n", "Serial", "1",
                   "Serial=9\r\n[CFG]\r\nSerial=1\r\n"},
        UpdateCase{"AbsentKeyInFirstOfTwoSections", "[CFG]\r\nA=1\r\n[CFG]\r\nB=2\r\n", "B", "3",
                   "[CFG]\r\nA=1\r\nB=3\r\n[CFG]\r\nB=2\r\n"},
        UpdateCase{"MissingSectionAppended", "[Outra]\r\nChave=x\r\n\r\n", "Serial", "0",
                   "[Outra]\r\nChave=x\r\n\r\n[CFG]\r\nSerial=0\r\n"},
        UpdateCase{"MissingSectionAfterUnterminatedLine", "[Outra]\nChave=x", "Serial", "0",
                   "[Outra]\nChave=x\n[CFG]\nSerial=0\n"},
        UpdateCase{"LfFileStaysLf", "[CFG]\nSerial=0\n[Outra]\nA=1\n", "Minimizado", "1",
                   "[CFG]\nSerial=0\nMinimizado=1\n[Outra]\nA=1\n"},
        UpdateCase{"LineEndingOfTheFirstLine", "[CFG]\nSerial=0\r\n", "Continuo", "1",
                   "[CFG]\nSerial=0\r\nContinuo=1\n"},
        UpdateCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[CFG]\r\nSerial=0\r\n", "Serial", "1",
                   "\xEF\xBB\xBF[CFG]\r\nSerial=1\r\n"},
        UpdateCase{"ValueVerbatimLatin1", "", "DirPeso", "C:\\Balan\xE7" "a\\", "[CFG]\r\nDirPeso=C:\\Balan\xE7" "a\\\r\n"},
        UpdateCase{"ValueVerbatimWithEquals", "[CFG]\r\nDirPeso=/a/\r\n", "DirPeso", "/x=y;z/",
                   "[CFG]\r\nDirPeso=/x=y;z/\r\n"},
        UpdateCase{"LoneCrFileKeyInPlace", "[CFG]\rDirPeso=/a/\rSerial=0\r", "DirPeso", "/b/",
                   "[CFG]\rDirPeso=/b/\rSerial=0\r"},
        UpdateCase{"LoneCrFileStaysLoneCr", "[CFG]\rSerial=0\r[Outra]\rA=1\r", "Continuo", "1",
                   "[CFG]\rSerial=0\rContinuo=1\r[Outra]\rA=1\r"},
        UpdateCase{"ValueAfterNulReplacedWhole", std::string("[CFG]\r\nDirPeso=/a/\0/b/\r\n", 24), "DirPeso",
                   "/c/", "[CFG]\r\nDirPeso=/c/\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Each result is the next input, so new keys line up in the order of writing, behind the key added
// just before.
TEST(ProfileUpdate, SuccessiveWritesBuildANewFileInWriteOrder)
{
    std::string text;
    for (const auto &[key, value] : std::vector<std::pair<std::string, std::string>>{
             {"Serial", "0"}, {"BaudRate", "0"}, {"Paridade", "2"}, {"DirPeso", "/opt/z38/"}})
        text = withValue(text, "CFG", key, value);
    EXPECT_EQ(text, "[CFG]\r\nSerial=0\r\nBaudRate=0\r\nParidade=2\r\nDirPeso=/opt/z38/\r\n");
    // The name matches without regard to case. The existing line is changed in place and keeps its
    // spelling "Serial", with no second line added.
    text = withValue(text, "CFG", "serial", "-1");
    EXPECT_EQ(text, "[CFG]\r\nSerial=-1\r\nBaudRate=0\r\nParidade=2\r\nDirPeso=/opt/z38/\r\n");
}

// What is refused would change the file's structure or come back different. A line break would
// split the line, "=" would end the key early and "]" the section name, and a leading ";" or "["
// would turn the key into a comment or a header.
TEST(ProfileUpdate, RefusesWhatCannotBeStoredInALine)
{
    // Each row is section, key and value, with one part that must be refused. The last value needs
    // its length of 5 spelled out, because a plain literal would stop at the zero byte and pass as
    // "/a".
    const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
        {"CFG", "DirPeso", "/a\nb/"}, {"CFG", "DirPeso", "/a\rb/"}, {"CFG", "Dir=Peso", "x"},
        {"CFG", " ", "x"},            {"", "Serial", "1"},          {"C]FG", "Serial", "1"},
        {"CFG", ";Serial", "1"},      {"CFG", "[Serial]", "1"},     {"C\nFG", "Serial", "1"},
        {"CFG", "DirPeso", std::string("/a\0b/", 5)},  // could not be read back whole
    };
    // The text already holds [CFG], so the rows that name it are refused for their key or value
    // and not for a missing section.
    for (const auto &[section, key, value] : rows)
        EXPECT_THROW(withValue("[CFG]\r\n", section, key, value), std::invalid_argument)
            << section << " / " << key << " / " << value;
}

}  // namespace
