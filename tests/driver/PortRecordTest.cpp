// A port's exchange record: its bytes, the wait a reader derives from them
// (bounded whatever they say), and the file in a folder every user may
// write into.
#include "driver/PortRecord.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace z38driver;
using namespace std::chrono_literals;
using testsupport::TempDir;

namespace {

// A fixed moment instead of the real clock makes the expected waits exact. At 1000 hours past the
// clock's zero, the cases that go back an hour stay well above it.
const Clock::time_point now = Clock::time_point(1000h);

bool same(const ExchangeMark &a, const ExchangeMark &b)
{
    return a.state == b.state && a.moment == b.moment && a.window == b.window;
}

TEST(ExchangeRecordTest, EveryStateReadsBackAndAnyChangedByteIsNoRecord)
{
    for (const auto state : {ExchangeMark::State::Settled, ExchangeMark::State::RequestInFlight,
                             ExchangeMark::State::ReplyMayFollow}) {
        // The moment and the window have different values, so a decoder that dropped one or mixed
        // them up would fail the comparison.
        const ExchangeMark mark{state, now - 123ms, 400ms};
        const ExchangeRecordBytes bytes = encode(mark);
        ASSERT_TRUE(decode(bytes).has_value());
        EXPECT_TRUE(same(*decode(bytes), mark));
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            ExchangeRecordBytes changed = bytes;
            // One bit is flipped in one byte at a time, so no byte of the record may be left out
            // of what decode checks.
            changed[at] ^= 0x10;
            EXPECT_FALSE(decode(changed).has_value()) << "byte " << at;
        }
    }
    // A record of zeros only must not pass for a settled line.
    EXPECT_FALSE(decode(ExchangeRecordBytes{}).has_value());
}

struct QuietCase {
    const char *name;
    // Nothing here stands for a record that could not be read, which leads to a wait, unlike a
    // settled one.
    std::optional<ExchangeMark> recorded;
    std::optional<Clock::duration> since;  // from now; nothing: no wait
    std::chrono::milliseconds window;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of its raw
// bytes.
void PrintTo(const QuietCase &c, std::ostream *out) { *out << c.name; }

class QuietLineTest : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietLineTest, WaitsAsTheRecordSaysWithinBounds)
{
    const QuietCase &c = GetParam();
    // The 200 ms are the caller's own time-out. They serve as the window when there is no readable
    // record, as the case Unreadable expects.
    const auto quiet = quietLineBefore(c.recorded, now, 200ms);
    // This stops the test when only one side has a value, as both are dereferenced below.
    ASSERT_EQ(quiet.has_value(), c.since.has_value());
    if (!quiet)
        return;
    EXPECT_EQ(quiet->since - now, *c.since);
    EXPECT_EQ(quiet->window, c.window);
}

using State = ExchangeMark::State;
// The latest moment the clock can hold: adding a window to it would overflow, so a deadline cannot
// simply be computed and then compared with now.
const auto farFuture = Clock::time_point(Clock::duration::max());

// A failed exchange counts from its recorded moment, one in flight from its deadline: sent 100 ms
// ago with a window of 400 ms, it counts from 300 ms ahead. A moment too far ahead is brought back
// to now plus the window, here 400 ms. The window itself is held between 1 ms and
// longestForeignWindow, so neither 0 nor 1000 hours is taken as written.
INSTANTIATE_TEST_SUITE_P(
    Records, QuietLineTest,
    ::testing::Values(
        QuietCase{"Settled", ExchangeMark{State::Settled, now - 1ms, 400ms}, std::nullopt, 0ms},
        QuietCase{"Unreadable", std::nullopt, Clock::duration(0), 200ms},
        QuietCase{"FailedEarlier", ExchangeMark{State::ReplyMayFollow, now - 100ms, 400ms}, -100ms, 400ms},
        QuietCase{"FailedLongAgo", ExchangeMark{State::ReplyMayFollow, now - 1h, 400ms}, -1h, 400ms},
        // A request killed before its verdict: its deadline is the failure.
        QuietCase{"InFlight", ExchangeMark{State::RequestInFlight, now - 100ms, 400ms}, 300ms, 400ms},
        QuietCase{"InFlightLongAgo", ExchangeMark{State::RequestInFlight, now - 1h, 400ms}, -1h + 400ms, 400ms},
        QuietCase{"NoWindow", ExchangeMark{State::ReplyMayFollow, now, 0ms}, Clock::duration(0), 1ms},
        QuietCase{"HugeWindow", ExchangeMark{State::ReplyMayFollow, now, 1000h}, Clock::duration(0),
                  longestForeignWindow},
        QuietCase{"FailureInTheFuture", ExchangeMark{State::ReplyMayFollow, farFuture, 400ms}, 400ms, 400ms},
        QuietCase{"InFlightInTheFuture", ExchangeMark{State::RequestInFlight, farFuture, 400ms}, 400ms, 400ms}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QuietLineTest, OwnLongerTimeOutRaisesTheBound)
{
    // The upper bound is the larger of longestForeignWindow and the caller's own time-out, so 1000
    // hours come down to 30 s here.
    const auto quiet = quietLineBefore(ExchangeMark{State::ReplyMayFollow, now, 1000h}, now, 30s);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_EQ(quiet->window, 30s);
}

class PortRecordFileTest : public ::testing::Test {
protected:
    // The name is built from the device's numbers, not its path. As stat follows links, each path
    // to a device gives the same name.
    std::string sharedName() const
    {
        struct stat info{};
        // This cannot be an ASSERT, which returns without a value and so does not compile in a
        // function that returns a string.
        EXPECT_EQ(stat(device.c_str(), &info), 0);
        return "z38-exchange-" + std::to_string(major(info.st_rdev)) + "." + std::to_string(minor(info.st_rdev));
    }
    // The effective user's number keeps the fallback records of different users apart.
    std::string ownName() const { return sharedName() + ".u" + std::to_string(geteuid()); }

    TempDir folder;
    const std::string device = "/dev/null";
};

TEST_F(PortRecordFileTest, CreatedSettledAndWritableByEveryUser)
{
    // With this umask a file created as 0666 would end up as 0600, so the mode checked below shows
    // that the record does not depend on it.
    const mode_t oldMask = umask(077);
    PortRecord record;
    const Outcome opened = record.open(folder.path(), device);
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(oldMask);
    ASSERT_TRUE(opened) << opened.why();
    EXPECT_EQ(record.path(), folder.file(sharedName()));
    // The folder holds the record and nothing else, so no helper file may be left behind by its
    // creation.
    EXPECT_EQ(testsupport::listFolder(folder.path()), std::vector<std::string>{sharedName()});
    struct stat info{};
    ASSERT_EQ(stat(record.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    ASSERT_TRUE(record.read().has_value());
    // A new record starts as settled, so the first exchange on a port has no wait before it.
    EXPECT_EQ(record.read()->state, State::Settled);

    // Every name of the device leads to the same record, which keeps what
    // was written.
    record.write({State::ReplyMayFollow, now, 400ms});
    const std::string alias = folder.file("alias");
    std::filesystem::create_symlink(device, alias);
    // The first record is still open here, so two holders share one file, as two programs on the
    // same port would.
    PortRecord other;
    ASSERT_TRUE(other.open(folder.path(), alias));
    EXPECT_EQ(other.path(), record.path());
    ASSERT_TRUE(other.read().has_value());
    EXPECT_TRUE(same(*other.read(), {State::ReplyMayFollow, now, 400ms}));
}

struct SquatCase {
    const char *name;
    // Puts something under the shared name (at `path`, the folder is `folder`).
    void (*squat)(const std::string &path, const std::string &folder);
};

void PrintTo(const SquatCase &c, std::ostream *out) { *out << c.name; }

// The fixture is joined with the parameter interface so that these cases can use its folder,
// device and names.
class SquattedNameTest : public PortRecordFileTest, public ::testing::WithParamInterface<SquatCase> {};

// Whatever bears the shared name and is no record is left as it is; the
// record is this user's own, and nothing is written through a link.
TEST_P(SquattedNameTest, GivesWayToAnOwnRecord)
{
    const std::string shared = folder.file(sharedName());
    GetParam().squat(shared, folder.path());
    const std::string target = folder.file("target");
    // The status is taken without following links, and only regular files are read. A link, a
    // folder, a FIFO (which could block) and a missing file all give "-". For the dangling link
    // this shows that nothing was created at its target.
    auto contentOf = [](const std::string &path) {
        return std::filesystem::is_regular_file(std::filesystem::symlink_status(path)) ? testsupport::readFile(path)
                                                                                      : std::string("-");
    };
    const std::string before = contentOf(target), sharedBefore = contentOf(shared);
    PortRecord record;
    const Outcome opened = record.open(folder.path(), device);
    ASSERT_TRUE(opened) << opened.why();
    EXPECT_EQ(record.path(), folder.file(ownName()));
    record.write({State::ReplyMayFollow, now, 400ms});
    EXPECT_EQ(contentOf(target), before);
    EXPECT_EQ(contentOf(shared), sharedBefore);
}

// It returns nothing so that ASSERT can be used. A failed assertion leaves only this function, not
// the test that called it.
void writeText(const std::string &path, const std::string &text)
{
    std::FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

// Two of the cases have exactly the size of a record, so size alone does not give them away.
// SecondName is a hard link: a regular file and no symbolic link, yet writing to it would change
// "target" too.
INSTANTIATE_TEST_SUITE_P(
    Squatters, SquattedNameTest,
    ::testing::Values(
        SquatCase{"LinkToAFileOfTheRecordsSize",
                  [](const std::string &path, const std::string &folder) {
                      writeText(folder + "/target", std::string(exchangeRecordSize, 'x'));
                      std::filesystem::create_symlink(folder + "/target", path);
                  }},
        SquatCase{"DanglingLink",
                  [](const std::string &path, const std::string &folder) {
                      std::filesystem::create_symlink(folder + "/target", path);
                  }},
        SquatCase{"Fifo", [](const std::string &path, const std::string &) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
        SquatCase{"Folder", [](const std::string &path, const std::string &) { std::filesystem::create_directory(path); }},
        SquatCase{"WrongSize", [](const std::string &path, const std::string &) { writeText(path, "short"); }},
        SquatCase{"SecondName",
                  [](const std::string &path, const std::string &folder) {
                      writeText(folder + "/target", std::string(exchangeRecordSize, 'x'));
                      ASSERT_EQ(link((folder + "/target").c_str(), path.c_str()), 0);
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PortRecordFileTest, NoUsableNameOrFolderIsAFailure)
{
    // With folders under both the shared and the user's own name, there is no further name to fall
    // back to.
    std::filesystem::create_directory(folder.file(sharedName()));
    std::filesystem::create_directory(folder.file(ownName()));
    PortRecord record;
    EXPECT_FALSE(record.open(folder.path(), device));
    EXPECT_FALSE(record.isOpen());
    EXPECT_FALSE(record.open(folder.file("missing"), device));
    // The folder is usable here, but a device that does not exist has no numbers to make a name
    // from.
    EXPECT_FALSE(record.open(folder.path(), folder.file("no-device")));
}

}  // namespace
