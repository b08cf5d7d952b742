// What the driver tells the system log: only changes of state, in syslog's
// own datagram format, to a socket that may be missing or full.
#include "tests/driver/DriverTestSupport.h"
#include "driver/ChangeLog.h"
#include "driver/os/posix/SystemLog.h"
#include "tests/support/TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

using namespace z38driver;
using drivertest::LogListener;
using testsupport::TempDir;

namespace {

// One step of a tracked thing's life, and whether the log hears of it.
struct Step {
    bool fails;
    std::string condition;  // for a failure
    int priority;           // for a failure: its own; for a success: of the recovery line, or -1 for none
};

struct ChangeCase {
    const char *name;
    std::vector<Step> steps;
    int expectedLines;
};

class ChangeLogTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeLogTest, LogsChangesOnly)
{
    ChangeLog changes;
    int lines = 0;
    std::size_t index = 0;
    for (const Step &step : GetParam().steps) {
        if (step.fails) {
            lines += changes.failed("COM1 readings", step.condition, step.priority) ? 1 : 0;
        } else {
            const auto recovery = changes.succeeded("COM1 readings");
            EXPECT_EQ(recovery.value_or(-1), step.priority) << "step " << index;
            lines += recovery ? 1 : 0;
        }
        ++index;
    }
    EXPECT_EQ(lines, GetParam().expectedLines);
}

const Step noReply{true, "no reply", LOG_ERR};
const Step motion{true, "motion", LOG_INFO};
const Step negative{true, "negative", LOG_WARNING};
const Step quietSuccess{false, "", -1};
const Step recovers{false, "", LOG_NOTICE};
const Step recoversQuietly{false, "", LOG_INFO};

INSTANTIATE_TEST_SUITE_P(
    Lives, ChangeLogTest,
    ::testing::Values(ChangeCase{"SuccessesSayNothing", {quietSuccess, quietSuccess}, 0},
                      ChangeCase{"LastingFailureOnceAndRecoveryOnce",
                                 {quietSuccess, noReply, noReply, noReply, recovers, quietSuccess, quietSuccess}, 2},
                      ChangeCase{"EachNewKindOfFailure", {noReply, noReply, negative, negative, noReply, recovers}, 4},
                      ChangeCase{"RecoveryFromMotionIsInformation", {motion, motion, recoversQuietly}, 2},
                      ChangeCase{"RecoveryAfterMotionFollowedAFaultIsNotice", {motion, noReply, recovers}, 3},
                      ChangeCase{"FailingAgainAfterRecovery", {noReply, recovers, noReply, recovers}, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChangeLogKeysTest, ThingsAreTrackedApart)
{
    ChangeLog changes;
    EXPECT_TRUE(changes.failed("COM1 open", "busy", LOG_ERR));
    EXPECT_TRUE(changes.failed("COM2 open", "busy", LOG_ERR));
    EXPECT_TRUE(changes.failed("delivery", "folder", LOG_ERR));
    EXPECT_EQ(changes.succeeded("COM1 open"), LOG_NOTICE);
    EXPECT_FALSE(changes.failed("COM2 open", "busy", LOG_ERR));
    EXPECT_TRUE(changes.failing("delivery"));
    EXPECT_FALSE(changes.failing("COM1 open"));
}

// A caller inventing port after port cannot grow the state without end;
// the newest states are the ones kept.
TEST(ChangeLogKeysTest, BoundedWhateverTheCallerInvents)
{
    ChangeLog changes;
    for (int port = 0; port < 10000; ++port)
        EXPECT_TRUE(changes.failed("COM" + std::to_string(port), "missing", LOG_ERR));
    int kept = 0;
    for (int port = 0; port < 10000; ++port)
        kept += changes.failing("COM" + std::to_string(port)) ? 1 : 0;
    EXPECT_EQ(kept, static_cast<int>(ChangeLog::maxTracked));
    EXPECT_TRUE(changes.failing("COM9999"));
    EXPECT_FALSE(changes.failed("COM9999", "missing", LOG_ERR));
}

// A clock the test moves.
struct TestClock {
    ChangeLog::Clock::time_point now{std::chrono::hours(1000)};
    ChangeLog changes() { return ChangeLog([this] { return now; }); }
};

// A scale flapping between a weight and a status at every reading, 100
// readings a second: a few lines, then one line a minute with the count of
// the changes not logged and the state it is in.
TEST(ChangeLogFlappingTest, SummarisedOnceAMinute)
{
    TestClock clock;
    ChangeLog changes = clock.changes();
    const std::string key = "COM1 readings";
    std::vector<std::size_t> linesPerMinute, untold;
    for (int minute = 0; minute < 3; ++minute) {
        std::size_t lines = 0;
        for (int reading = 0; reading < 6000; ++reading) {
            const bool told = reading % 2 == 0 ? changes.failed(key, "motion", LOG_INFO)
                                               : changes.succeeded(key).has_value();
            if (told) {
                ++lines;
                untold.push_back(changes.untold(key));
            }
            clock.now += std::chrono::milliseconds(10);
        }
        linesPerMinute.push_back(lines);
    }
    EXPECT_EQ(linesPerMinute, (std::vector<std::size_t>{ChangeLog::maxLinesPerMinute, 1, 1}));
    ASSERT_EQ(untold.size(), ChangeLog::maxLinesPerMinute + 2);
    EXPECT_EQ(untold[ChangeLog::maxLinesPerMinute - 1], 0u);
    EXPECT_EQ(untold[ChangeLog::maxLinesPerMinute], 6000u - ChangeLog::maxLinesPerMinute);
    EXPECT_EQ(untold.back(), 6000u - 1);

    // The flapping stops: the state it settled in is told with the count,
    // then nothing while it holds; its next change is told as any.
    clock.now += std::chrono::seconds(30);
    EXPECT_TRUE(changes.failed(key, "motion", LOG_INFO));
    EXPECT_EQ(changes.untold(key), 6000u - 1);
    clock.now += std::chrono::minutes(5);
    EXPECT_FALSE(changes.failed(key, "motion", LOG_INFO));
    EXPECT_EQ(changes.succeeded(key), LOG_INFO);
    EXPECT_EQ(changes.untold(key), 0u);
}

// A state that changes now and then logs each change, whatever the pace of
// readings in between.
TEST(ChangeLogFlappingTest, SteadyChangesLogEach)
{
    TestClock clock;
    ChangeLog changes = clock.changes();
    int lines = 0;
    for (int change = 0; change < 12; ++change) {
        for (int reading = 0; reading < 50; ++reading) {
            if (change % 2 == 0 ? changes.failed("delivery", "full", LOG_ERR) : changes.succeeded("delivery").has_value()) {
                ++lines;
                EXPECT_EQ(changes.untold("delivery"), 0u);
            }
            clock.now += std::chrono::milliseconds(400);
        }
    }
    EXPECT_EQ(lines, 12);
}

TEST(FileVersionTest, ChangesWithTheFile)
{
    const TempDir dir;
    const std::string path = dir.file("ports.conf");
    EXPECT_EQ(fileVersion(path), "none");
    auto write = [&](const char *text, long seconds) {
        std::FILE *file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    write("COM1 x\n", 1000);
    const std::string first = fileVersion(path);
    EXPECT_EQ(fileVersion(path), first);
    write("COM2 x\n", 2000);  // same size, another time
    EXPECT_NE(fileVersion(path), first);
    const std::string second = fileVersion(path);
    ASSERT_EQ(std::rename(path.c_str(), dir.file("old").c_str()), 0);
    write("COM2 x\n", 2000);  // the same again, another file
    EXPECT_NE(fileVersion(path), second);
    ASSERT_EQ(symlink(dir.file("old").c_str(), dir.file("link").c_str()), 0);
    EXPECT_NE(fileVersion(dir.file("link")), second);
}

TEST(SyslogDatagramTest, AsSyslogWouldSendIt)
{
    setenv("TZ", "UTC", 1);
    tzset();
    // 2026-03-05 07:08:09 UTC
    const std::time_t when = 1772694489;
    EXPECT_EQ(syslogDatagram(LOG_ERR, when, 4242, "COM1 (/dev/ttyUSB0): no reply"),
              "<11>Mar  5 07:08:09 z38[4242]: COM1 (/dev/ttyUSB0): no reply");
    EXPECT_EQ(syslogDatagram(LOG_NOTICE, when, 1, "a\nb\tc\x7f"), "<13>Mar  5 07:08:09 z38[1]: a b c ");
    const std::string longer = syslogDatagram(LOG_INFO, when, 1, std::string(5000, 'x'));
    EXPECT_EQ(longer.size(), std::string("<14>Mar  5 07:08:09 z38[1]: ").size() + 1024);
}

TEST(PriorityTest, MotionIsNoFault)
{
    EXPECT_EQ(priorityOf(Reason::NotStable), LOG_INFO);
    EXPECT_EQ(priorityOf(Reason::Negative), LOG_WARNING);
    EXPECT_EQ(priorityOf(Reason::Overload), LOG_WARNING);
    EXPECT_EQ(priorityOf(Reason::Underload), LOG_WARNING);
    // A scale's fault and a unit the driver cannot read need someone to act.
    for (Reason reason : {Reason::PermissionDenied, Reason::DeviceMissing, Reason::DeviceBusy, Reason::NoReply,
                          Reason::BadFrame, Reason::DeliveryFailed, Reason::ScaleError, Reason::UnitRefused})
        EXPECT_EQ(priorityOf(reason), LOG_ERR);
}

TEST(SystemLogTest, SendsToTheSocketAndReconnectsToANewOne)
{
    const TempDir dir;
    const std::string path = dir.file("log");
    SystemLog log;
    {
        LogListener listener(path);
        log.send(path, LOG_ERR, "first");
        EXPECT_NE(listener.next(5000).find("z38[" + std::to_string(getpid()) + "]: first"), std::string::npos);
    }
    // The log daemon restarted: a new socket under the same name.
    LogListener again(path);
    log.send(path, LOG_NOTICE, "second");
    const std::string line = again.next(5000);
    EXPECT_EQ(line.rfind("<13>", 0), 0u) << line;
    EXPECT_NE(line.find("]: second"), std::string::npos) << line;
}

// No log, or one that takes nothing more: the line is lost, the caller
// neither waits nor fails.
TEST(SystemLogTest, NeverBlocksTheCaller)
{
    const TempDir dir;
    SystemLog log;
    log.send(dir.file("no-log-here"), LOG_ERR, "lost");
    LogListener full(dir.file("log"));
    for (int line = 0; line < 5000; ++line)
        log.send(dir.file("log"), LOG_ERR, std::string(900, 'x'));
    EXPECT_NE(full.next(5000), "");
}

}  // namespace
