// What the driver tells the system log: only changes of state, in syslog's
// own datagram format, to a socket that may be missing or full.
#include "DriverTestSupport.h"
#include "SystemLog.h"
#include "TestSupport.h"

#include <cerrno>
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
    for (Reason reason : {Reason::PermissionDenied, Reason::DeviceMissing, Reason::DeviceBusy, Reason::NoReply,
                          Reason::BadFrame, Reason::DeliveryFailed})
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
