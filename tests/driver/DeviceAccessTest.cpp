// Why a device cannot be used: the advice for a permission denied, and who
// holds a busy device.
#include "driver/os/posix/DeviceAccess.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace z38driver;

namespace {

// The name becomes the end of the test's name, so it must be unique and made of letters and
// digits.
struct AdviceCase {
    const char *name;
    AccessFacts facts;
    std::string advice;
};

class PermissionAdviceTest : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(PermissionAdviceTest, SaysWhatToDo)
{
    EXPECT_EQ(permissionAdvice(GetParam().facts), GetParam().advice);
}

// The owner is fixed as root and the user as ana. The two flags differ in source: listed says the
// system's records put ana in the group, session says the running session already has it. They
// disagree after a user is added and before the next login.
AccessFacts facts(mode_t mode, const char *group, gid_t gid, bool listed, bool session)
{
    AccessFacts f;
    f.mode = mode;
    f.ownerName = "root";
    f.groupName = group;
    f.group = gid;
    f.userName = "ana";
    f.userListedInGroup = listed;
    f.sessionHasGroup = session;
    return f;
}

// The mode is weighed first: the group needs both read and write, so 0640 is answered like 0600.
// Group root is never suggested, even with 0660. Then come membership and the session, each with
// its own advice.
INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionAdviceTest,
    ::testing::Values(
        AdviceCase{"NotInTheGroup", facts(0660, "dialout", 20, false, false),
                   "it belongs to group dialout, which user ana is not in: add ana to it once (as root: adduser ana "
                   "dialout), then log out and in again"},
        AdviceCase{"AddedButSessionIsOlder", facts(0660, "dialout", 20, true, false),
                   "user ana is in group dialout, but this session started before that: log out and in again"},
        AdviceCase{"InTheGroupAndStillRefused", facts(0660, "dialout", 20, true, true),
                   "user ana is in group dialout and this session has it, yet the system refuses: look at the "
                   "device's access rules (getfacl, AppArmor, SELinux)"},
        AdviceCase{"OwnerOnly", facts(0600, "root", 0, false, false),
                   "its mode 0600 (owner root, group root) lets no group of users in: have it given to group "
                   "dialout with mode 0660 (a udev rule), or ask the administrator"},
        AdviceCase{"RootsGroupIsNoAdvice", facts(0660, "root", 0, false, false),
                   "its mode 0660 (owner root, group root) lets no group of users in: have it given to group "
                   "dialout with mode 0660 (a udev rule), or ask the administrator"},
        AdviceCase{"GroupMayOnlyRead", facts(0640, "dialout", 20, false, false),
                   "its mode 0640 (owner root, group dialout) lets no group of users in: have it given to group "
                   "dialout with mode 0660 (a udev rule), or ask the administrator"}),
    [](const auto &info) { return std::string(info.param.name); });

// A new pseudo-terminal's master, its terminal side ready to open; -1 when
// none could be made.
int openMaster()
{
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
    // keeps it out of programs started later.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The terminal side cannot be opened until unlockpt has succeeded. On failure the master is
    // closed here, as the caller gets no descriptor to close.
    if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) {
        close(master);
        return -1;
    }
    return master;
}

TEST(HoldersTest, FindsTheProcessThatHoldsTheDevice)
{
    const int master = openMaster();
    ASSERT_GE(master, 0);
    // ptsname returns a pointer to a static buffer, so the name is copied at once.
    const std::string terminal = ptsname(master);
    // Having the master open does not count as holding the terminal side.
    EXPECT_TRUE(holdersOf(terminal).empty());

    const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::vector<Holder> holders = holdersOf(terminal);
    // This has to stop the test on failure, because holders[0] is read next.
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, getpid());
    EXPECT_FALSE(holders[0].name.empty());
    close(held);
    close(master);

    // A path that does not exist gives an empty list, not an error.
    EXPECT_TRUE(holdersOf("/no/such/device").empty());
}

// A device opened by several: the one with the lock is the holder (the
// simulator behind a pseudo-terminal keeps it open too).
TEST(HoldersTest, TheLockHolderBeforeOtherOpeners)
{
    const int master = openMaster();
    ASSERT_GE(master, 0);
    const std::string terminal = ptsname(master);
    const int opener = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(opener, 0);
    // The child inherits opener, but opens the terminal anew for its lock: a flock lock belongs to
    // the open file description, which parent and child would otherwise share.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child holds the lock and waits until it is ended.
        const int locked = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // _exit ends the child without running the test program's exit handlers or flushing its
        // copied output buffers.
        if (locked < 0 || flock(locked, LOCK_EX) != 0)
            _exit(1);
        pause();
        _exit(0);
    }
    std::vector<Holder> holders;
    // Until the child has its lock, the list may show other openers, so it is asked again until
    // the child comes first. The waits add up to 5 seconds at most (1000 times 5 ms).
    for (int attempt = 0; attempt < 1000 && (holders.empty() || holders[0].pid != child); ++attempt) {
        usleep(5000);
        holders = holdersOf(terminal);
    }
    // The child is ended and reaped before the assertions, since a failed ASSERT returns at once
    // and would leave it paused.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, child);
    close(opener);
    close(master);
}

// Every process with the device open counts, locked or not, but the one
// asking and the pseudo-terminal's far end (the holder of its master).
TEST(HoldersTest, UsersAreEveryOtherOpenerButTheFarEnd)
{
    const int master = openMaster();
    ASSERT_GE(master, 0);
    const std::string terminal = ptsname(master);
    const int farEnd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(farEnd, 0);
    // This process has both ends open, and neither makes it a user.
    EXPECT_TRUE(usersOf(terminal, 0).holders.empty());

    // The pipe tells the parent when the child has the terminal open; with no lock involved, there
    // is none to look for.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child keeps only the terminal side, without a lock.
        close(master);
        // Descriptors survive fork, so without these closes the child would hold the master as
        // well and count as the far end.
        close(farEnd);
        const int opened = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (opened < 0 || write(ready[1], "x", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that fails early leaves the pipe without
    // writers, and read returns 0 instead of blocking for good.
    close(ready[1]);
    char byte = 0;
    const bool childReady = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    const DeviceUsers users = usersOf(terminal, 0);
    // The second argument names a process to leave out; 0 leaves out no further one. With the
    // child left out, nobody remains.
    const DeviceUsers othersThanTheChild = usersOf(terminal, child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(childReady);
    ASSERT_EQ(users.holders.size(), 1u);
    EXPECT_EQ(users.holders[0].pid, child);
    EXPECT_TRUE(othersThanTheChild.holders.empty());
    close(farEnd);
    close(master);
}

TEST(HoldersTest, Described)
{
    EXPECT_EQ(describeHolders({}), "");
    EXPECT_EQ(describeHolders({{4242, "Z38"}}), "PID 4242 (Z38)");
    // Two holders turn "PID" into "PIDs", and an unknown name drops its brackets, leaving the bare
    // number.
    EXPECT_EQ(describeHolders({{1, "a"}, {2, ""}}), "PIDs 1 (a), 2");
}

}  // namespace
