// Bytes to QString and back: every byte string comes back unchanged, and
// UTF-8 reads as the text it spells.
#include "platform/gui/LocalText.h"

#include <QString>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using platform::fromLocalBytes;
using platform::toLocalBytes;

std::string roundTrip(const std::string &bytes)
{
    return toLocalBytes(fromLocalBytes(bytes));
}

TEST(LocalText, Utf8ReadsAsItsText)
{
    EXPECT_EQ(fromLocalBytes("/dados/balan\xc3\xa7" "a/"), QStringLiteral("/dados/balança/"));
    EXPECT_EQ(fromLocalBytes("\xe2\x82\xac \xf0\x9f\x98\x80"), QString::fromUtf8("€ 😀"));
    EXPECT_EQ(fromLocalBytes(""), QString());
}

TEST(LocalText, TextWritesAsUtf8)
{
    for (const QString &text : {QStringLiteral("/dados/balança/"), QString::fromUtf8("€ 😀 Área"), QString()}) {
        EXPECT_EQ(toLocalBytes(text), text.toUtf8().toStdString());
        EXPECT_EQ(fromLocalBytes(toLocalBytes(text)), text);
    }
}

// Bytes that no UTF-8 reading accepts, each one kept as it was and shown as
// one character, whatever follows it.
TEST(LocalText, BytesOutsideUtf8ComeBackUnchanged)
{
    const std::string cases[] = {
        "/dados/balan\xe7" "a/",             // Latin-1
        "\x80", "\xbf\xbf",                   // stray continuation bytes
        "\xc0\xaf", "\xe0\x80\xaf",           // overlong "/"
        "\xed\xa0\x80", "\xed\xbf\xbf",       // surrogates written as UTF-8
        "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80",  // beyond U+10FFFF
        "\xc3", "\xe2\x82", "a\xf0\x9f\x98",  // cut sequences
        "\xc3(", "\xe2\x28\xa1",              // broken sequences
        "\xfe\xff", std::string("a\0b", 3),
    };
    for (const std::string &bytes : cases) {
        EXPECT_EQ(roundTrip(bytes), bytes);
    }
    EXPECT_EQ(fromLocalBytes("balan\xe7" "a").size(), 7);
    EXPECT_EQ(fromLocalBytes("\xc3(").size(), 2);
}

TEST(LocalText, EveryTwoByteStringComesBackUnchanged)
{
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
            ASSERT_EQ(roundTrip(bytes), bytes) << first << " " << second;
        }
    }
}

// Mixtures of valid sequences (also four-byte ones, whose low surrogate may
// look like a kept byte) and stray bytes.
TEST(LocalText, RandomBytesComeBackUnchanged)
{
    const std::string pieces[] = {"a", "/", "\xc3\xa7", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf0\x90\x80\x80",
                                  "\xe7", "\x80", "\xff", "\xed\xb2\x80", "\xf0", "\xc3"};
    std::mt19937 random(38);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        for (int i = round % 12; i >= 0; --i)
            bytes += anyByte(random) < 64 ? std::string(1, static_cast<char>(anyByte(random))) : pieces[pick(random)];
        ASSERT_EQ(roundTrip(bytes), bytes);
    }
}

// A lone surrogate that is not a kept byte cannot come from bytes: it is
// written as U+FFFD.
TEST(LocalText, OtherLoneSurrogatesWriteAsReplacement)
{
    EXPECT_EQ(toLocalBytes(QString(QChar(0xD800))), "\xef\xbf\xbd");
    EXPECT_EQ(toLocalBytes(QString(QChar(0xDC10))), "\xef\xbf\xbd");
    EXPECT_EQ(toLocalBytes(QString(QChar(0xDCE7))), "\xe7");
}

}  // namespace
