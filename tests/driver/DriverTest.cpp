// The stand-in driver libz38.so, through its three entry points, against
// the simulated scale.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/TestSupport.h"
#include "driver/z38.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace testsupport;
using namespace drivertest;

namespace {

class DriverTest : public ::testing::Test {
protected:
    void TearDown() override { FechaPorta(); }

    // Starts the simulator, names it COM1 and opens it (9600 8N1 by default).
    void openScale(std::vector<std::string> simArgs = {}, int32_t baud = 2, int32_t bits = 1, int32_t parity = 0)
    {
        sim.emplace(std::move(simArgs));
        com1.emplace("Z38_COM1", sim->device().c_str());
        ASSERT_EQ(AbrePorta(1, baud, bits, parity), Z38_SUCCESS);
    }

    int32_t readToFolder(WeightBuffer &buffer, const std::string &folder)
    {
        return PegaPeso(Z38_DELIVER_TEXT_FILE, buffer.bytes, folder.c_str());
    }

    std::optional<ScaleSim> sim;
    std::optional<ScopedEnv> com1;
    TempDir dir;
};

TEST_F(DriverTest, DeliversTheWeightToPesoTxtThenTheFlag)
{
    openScale({"--weight", "01234"});
    WeightBuffer buffer;
    ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.holds("01234"));
    EXPECT_EQ(readFile(dir.file("PESO.TXT")), "01234\r\n");
    EXPECT_EQ(readFile(dir.file("OK.TXT")), "");
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"OK.TXT", "PESO.TXT"}));
}

TEST_F(DriverTest, CyclesThroughWeightsAndReplacesTheFile)
{
    openScale({"--weight", "00100", "--weight", " 2.5 "});
    for (const char *expected : {"00100", " 2.5 ", "00100"}) {
        WeightBuffer buffer;
        ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);
        EXPECT_TRUE(buffer.holds(expected));
        EXPECT_EQ(readFile(dir.file("PESO.TXT")), std::string(expected) + "\r\n");
    }
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"OK.TXT", "PESO.TXT"}));
}

// What deliveries killed part-way leave is looked for at a port's first
// delivery, and then at least every 100th: a leftover that appears while
// the port reads on is gone after 100 more deliveries, a living writer's
// locked file stays.
TEST_F(DriverTest, LeftoversAreRemovedWhileThePortReadsOn)
{
    openScale({"--weight", "00007"});
    const auto plant = [&](const std::string &name) { std::ofstream(dir.file(name)) << "0000"; };
    WeightBuffer buffer;
    plant(".PESO.TXT.first1");
    ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_FALSE(fileExists(dir.file(".PESO.TXT.first1")));

    plant(".PESO.TXT.later1");
    plant(".OK.TXT.later2");
    plant(".PESO.TXT.held12");
    const int held = open(dir.file(".PESO.TXT.held12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    for (int delivery = 0; delivery < 100; ++delivery)
        ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    close(held);
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{".PESO.TXT.held12", "OK.TXT", "PESO.TXT"}));
    EXPECT_EQ(readFile(dir.file("PESO.TXT")), "00007\r\n");
}

// The flag never appears without its weight: when PESO.TXT cannot be
// replaced, OK.TXT is not written and the reading fails.
TEST_F(DriverTest, NoFlagWhenTheWeightFileCannotBeWritten)
{
    openScale({"--weight", "01234"});
    std::filesystem::create_directories(dir.file("PESO.TXT") + "/in-the-way");
    WeightBuffer buffer;
    EXPECT_NE(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.untouched());
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"PESO.TXT"}));
}

enum class FolderForm { WithoutSlash, WithSlash, EmptyIsWorkingDir };

class FolderFormTest : public DriverTest, public ::testing::WithParamInterface<FolderForm> {};

TEST_P(FolderFormTest, LandsInTheFolder)
{
    openScale({"--weight", "00042"});
    std::optional<ScopedWorkingDir> inDir;
    std::string folder = dir.path();
    if (GetParam() == FolderForm::WithSlash)
        folder += "/";
    if (GetParam() == FolderForm::EmptyIsWorkingDir) {
        inDir.emplace(dir.path());
        folder.clear();
    }
    WeightBuffer buffer;
    ASSERT_EQ(readToFolder(buffer, folder), Z38_SUCCESS);
    EXPECT_EQ(readFile(dir.file("PESO.TXT")), "00042\r\n");
    EXPECT_TRUE(fileExists(dir.file("OK.TXT")));
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderFormTest,
                         ::testing::Values(FolderForm::WithoutSlash, FolderForm::WithSlash,
                                           FolderForm::EmptyIsWorkingDir),
                         [](const auto &info) {
                             switch (info.param) {
                             case FolderForm::WithoutSlash: return "WithoutSlash";
                             case FolderForm::WithSlash: return "WithSlash";
                             default: return "EmptyIsWorkingDir";
                             }
                         });

TEST_F(DriverTest, UnusableFolderFailsAndLeavesNothing)
{
    openScale({"--weight", "00042"});
    const std::string aFile = dir.file("plain-file");
    { std::ofstream(aFile) << "x"; }
    for (const std::string &folder : {dir.file("missing"), dir.file("missing") + "/", aFile}) {
        WeightBuffer buffer;
        EXPECT_NE(readToFolder(buffer, folder), Z38_SUCCESS) << folder;
        EXPECT_TRUE(buffer.untouched()) << folder;
    }
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"plain-file"}));
}

// Root ignores file modes: a folder that only root may write is tried by
// the driver in a process running as nobody.
TEST_F(DriverTest, FolderWithoutWritePermissionFails)
{
    if (geteuid() != 0 || access("/usr/sbin/runuser", X_OK) != 0)
        GTEST_SKIP() << "needs root and runuser";
    sim.emplace(std::vector<std::string>{"--weight", "00042"});
    // The device and the simulator's folder must be reachable by nobody.
    chmod(std::filesystem::path(sim->device()).parent_path().c_str(), 0755);
    const std::string target = std::filesystem::read_symlink(sim->device()).string();
    chmod(target.c_str(), 0666);
    chmod(dir.path().c_str(), 0755);
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    chmod(locked.c_str(), 0555);
    // The build tree may lie where nobody cannot go: run a copy.
    const TempDir programs;
    chmod(programs.path().c_str(), 0755);
    copyFile(DRIVER_PROBE, programs.file("driver-probe"));
    copyFile(binDir() + "/libz38.so", programs.file("libz38.so"));
    const ProcessResult result =
        runProcess({"/usr/sbin/runuser", "-u", "nobody", "--", programs.file("driver-probe"), "1", "2", "1", "0", "0",
                    locked},
                   {"Z38_COM1=" + sim->device(), "Z38_DEBUG=1"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
    EXPECT_TRUE(listFolder(locked).empty());
}

struct ReplyCase {
    const char *name;
    std::vector<std::string> commands;
};

class BadReplyTest : public DriverTest, public ::testing::WithParamInterface<ReplyCase> {};

// A reply that is not a weight fails the reading without touching the
// buffer or the folder; the next good reply reads normally.
TEST_P(BadReplyTest, FailsThenRecovers)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "300");
    openScale({"--weight", "00777"});
    for (const std::string &command : GetParam().commands)
        sim->command(command);
    WeightBuffer buffer;
    EXPECT_NE(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.untouched());
    EXPECT_TRUE(listFolder(dir.path()).empty());

    sim->command("status ok");
    sim->command("weight 00888");
    ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.holds("00888"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(ReplyCase{"Short", {"weight 1234"}}, ReplyCase{"Long", {"weight 123456"}},
                      ReplyCase{"NotStable", {"status motion"}}, ReplyCase{"Negative", {"status negative"}},
                      ReplyCase{"Overload", {"status overload"}}, ReplyCase{"Garbage", {"garbage"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct WithdrawalCase {
    const char *name;
    // Makes the next reading fail, after a good one delivered into `folder`.
    void (*breakIt)(ScaleSim &sim, const std::string &folder);
    void (*repair)(ScaleSim &sim, const std::string &folder);
    std::string weightFile;  // what PESO.TXT holds afterwards ("" when it is no file)
};

void PrintTo(const WithdrawalCase &c, std::ostream *out) { *out << c.name; }

class FlagWithdrawalTest : public DriverTest, public ::testing::WithParamInterface<WithdrawalCase> {};

// A failed reading leaves no untaken OK.TXT of an earlier reading to say a
// weight is ready; PESO.TXT keeps the earlier weight. The next good reading
// raises the flag again.
TEST_P(FlagWithdrawalTest, FailedReadingTakesTheUntakenFlagAway)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "300");
    openScale({"--weight", "00111"});
    WeightBuffer good;
    ASSERT_EQ(readToFolder(good, dir.path()), Z38_SUCCESS);
    ASSERT_TRUE(fileExists(dir.file("OK.TXT")));
    GetParam().breakIt(*sim, dir.path());
    WeightBuffer failed;
    EXPECT_NE(readToFolder(failed, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(failed.untouched());
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"PESO.TXT"}));
    if (!GetParam().weightFile.empty()) {
        EXPECT_EQ(readFile(dir.file("PESO.TXT")), GetParam().weightFile);
    }

    GetParam().repair(*sim, dir.path());
    WeightBuffer again;
    ASSERT_EQ(readToFolder(again, dir.path()), Z38_SUCCESS);
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"OK.TXT", "PESO.TXT"}));
}

void scaleBack(ScaleSim &sim, const std::string &)
{
    for (const char *command : {"silent off", "status ok", "weight 00111"})
        sim.command(command);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FlagWithdrawalTest,
    ::testing::Values(
        WithdrawalCase{"NoReply", [](ScaleSim &sim, const std::string &) { sim.command("silent on"); }, scaleBack,
                       "00111\r\n"},
        WithdrawalCase{"NotStable", [](ScaleSim &sim, const std::string &) { sim.command("status motion"); },
                       scaleBack, "00111\r\n"},
        WithdrawalCase{"Overload", [](ScaleSim &sim, const std::string &) { sim.command("status overload"); },
                       scaleBack, "00111\r\n"},
        WithdrawalCase{"BadFrame", [](ScaleSim &sim, const std::string &) { sim.command("weight 1234"); }, scaleBack,
                       "00111\r\n"},
        WithdrawalCase{"DeliveryFailed",
                       [](ScaleSim &, const std::string &folder) {
                           std::filesystem::remove(folder + "/PESO.TXT");
                           std::filesystem::create_directories(folder + "/PESO.TXT/in-the-way");
                       },
                       [](ScaleSim &, const std::string &folder) { std::filesystem::remove_all(folder + "/PESO.TXT"); },
                       ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Only a regular file bearing the flag's name is withdrawn: a link stays,
// and so does what it leads to.
TEST_F(DriverTest, FailedReadingLeavesALinkedFlagAndItsTarget)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "300");
    openScale({"--weight", "00111"});
    const TempDir elsewhere;
    { std::ofstream(elsewhere.file("target")) << "keep"; }
    std::filesystem::create_symlink(elsewhere.file("target"), dir.file("OK.TXT"));
    sim->command("status motion");
    WeightBuffer failed;
    EXPECT_NE(readToFolder(failed, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("OK.TXT")));
    EXPECT_EQ(readFile(elsewhere.file("target")), "keep");
}

TEST_F(DriverTest, SilentScaleTimesOut)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "150");
    openScale({"--weight", "00321"});
    sim->command("silent on");
    WeightBuffer buffer;
    EXPECT_NE(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.untouched());
    EXPECT_TRUE(listFolder(dir.path()).empty());

    sim->command("silent off");
    ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.holds("00321"));
}

// A reply that comes after the time-out is stale by the next request and
// must not be taken for its answer.
TEST_F(DriverTest, LateReplyIsNotTakenForTheNextOne)
{
    openScale({"--weight", "00001", "--weight", "00002", "--delay-ms", "800"});
    WeightBuffer buffer;
    {
        const ScopedEnv timeout("Z38_TIMEOUT_MS", "50");
        EXPECT_NE(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    }
    // Wait until the late reply sits unread on the line.
    const int fd = open(sim->device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    close(fd);

    ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.holds("00002"));
}

struct OpenCase {
    const char *name;
    int32_t port, baud, bits, parity;
};

class BadOpenTest : public DriverTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(BadOpenTest, FailsAndOpensNothing)
{
    sim.emplace();
    const ScopedEnv com0("Z38_COM0", sim->device().c_str());
    const ScopedEnv com1("Z38_COM1", sim->device().c_str());
    const ScopedEnv com5("Z38_COM5", (dir.path() + "/no-such-device").c_str());
    const OpenCase &c = GetParam();
    EXPECT_NE(AbrePorta(c.port, c.baud, c.bits, c.parity), Z38_SUCCESS);
    WeightBuffer buffer;
    EXPECT_NE(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.untouched());
    EXPECT_NE(FechaPorta(), Z38_SUCCESS);
    // Nothing holds the device: a good open right after succeeds.
    EXPECT_EQ(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Indices, BadOpenTest,
                         ::testing::Values(OpenCase{"Port0", 0, 2, 1, 0}, OpenCase{"PortNegative", -1, 2, 1, 0},
                                           OpenCase{"Port5MissingDevice", 5, 2, 1, 0},
                                           OpenCase{"Baud3", 1, 3, 1, 0}, OpenCase{"BaudNegative", 1, -1, 1, 0},
                                           OpenCase{"Bits2", 1, 2, 2, 0}, OpenCase{"Parity4", 1, 2, 1, 4},
                                           OpenCase{"ParityNegative", 1, 2, 1, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DriverTest, UnknownDeliveryModeFailsWithoutReading)
{
    openScale({"--weight", "00042"});
    const ScopedWorkingDir inDir(dir.path());
    for (int32_t mode : {2, -1, 1000}) {
        WeightBuffer buffer;
        EXPECT_NE(PegaPeso(mode, buffer.bytes, dir.path().c_str()), Z38_SUCCESS) << mode;
        EXPECT_TRUE(buffer.untouched());
    }
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

TEST_F(DriverTest, ReadingAndClosingNeedAnOpenPort)
{
    WeightBuffer buffer;
    EXPECT_NE(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.untouched());
    EXPECT_NE(FechaPorta(), Z38_SUCCESS);

    openScale();
    EXPECT_EQ(FechaPorta(), Z38_SUCCESS);
    EXPECT_NE(FechaPorta(), Z38_SUCCESS);
    EXPECT_NE(readToFolder(buffer, dir.path()), Z38_SUCCESS);
}

// The line settings the device really runs with, read from a second
// descriptor on it.
termios deviceSettings(const std::string &device)
{
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    EXPECT_GE(fd, 0);
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    return t;
}

// The simulator's pseudo-terminal keeps only the speed of the line settings
// (the kernel holds it at 8 bits without parity); the size and parity
// tables are checked on their own.
TEST_F(DriverTest, SecondOpenStartsOverWithTheNewSettings)
{
    openScale({"--weight", "00042"}, 0, 0, 2);
    termios t = deviceSettings(sim->device());
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));

    ASSERT_EQ(AbrePorta(1, 1, 1, 3), Z38_SUCCESS);
    t = deviceSettings(sim->device());
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);

    WeightBuffer buffer;
    ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.holds("00042"));
}

// Another program (root, as in production) cannot open a scale we hold,
// and can once we let go.
TEST_F(DriverTest, PortIsExclusive)
{
    openScale();
    const std::vector<std::string> probe = {DRIVER_PROBE, "1", "2", "1", "0"};
    const std::vector<std::string> env = {"Z38_COM1=" + sim->device(), "Z38_DEBUG=1"};
    ProcessResult second = runProcess(probe, env);
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_NE(second.err.find("busy"), std::string::npos) << second.err;
    // The lock is ours; the simulator keeps the device open too.
    EXPECT_NE(second.err.find("(held by PID " + std::to_string(getpid()) + " (driver_tests))"), std::string::npos)
        << second.err;

    WeightBuffer buffer;
    EXPECT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);

    ASSERT_EQ(FechaPorta(), Z38_SUCCESS);
    second = runProcess(probe, env);
    EXPECT_EQ(second.exitStatus, 0) << second.err;
}

TEST_F(DriverTest, DiagnosticsOnlyWhenAsked)
{
    const std::string missing = dir.file("no-such-device");
    ProcessResult quiet = runProcess({DRIVER_PROBE, "1", "2", "1", "0"}, {"Z38_COM1=" + missing, "-Z38_DEBUG"});
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
    ProcessResult told = runProcess({DRIVER_PROBE, "1", "2", "1", "0"}, {"Z38_COM1=" + missing, "Z38_DEBUG=1"});
    EXPECT_EQ(told.exitStatus, 1);
    EXPECT_NE(told.err.find(missing), std::string::npos) << told.err;
    EXPECT_NE(told.err.find("No such file or directory"), std::string::npos) << told.err;
}

// A device name from outside is shown as the log shows it: a newline in it
// cannot forge a diagnostic line of its own, nor an escape sequence reach
// the terminal.
TEST_F(DriverTest, DiagnosticsShowOutsideTextWithoutControlCharacters)
{
    const std::string device = dir.file("scale\n\x1b[2Jlibz38: PegaPeso: \x7f" "01234");
    const ProcessResult told = runProcess({DRIVER_PROBE, "7", "2", "1", "0"}, {"Z38_COM7=" + device, "Z38_DEBUG=1"});
    EXPECT_EQ(told.exitStatus, 1);
    EXPECT_NE(told.err.find("libz38: AbrePorta: cannot open " + dir.file("scale  [2Jlibz38: PegaPeso:  01234")),
              std::string::npos)
        << told.err;
    for (const char control : {'\x1b', '\x7f'})
        EXPECT_EQ(told.err.find(control), std::string::npos) << told.err;
    EXPECT_EQ(told.err.find("\nlibz38: PegaPeso"), std::string::npos) << told.err;
}

// A pulled adapter fails the reading in progress or the next one; once the
// scale is back, a later reading reopens the same device by itself.
TEST_F(DriverTest, RecoversAfterUnplugAndPlug)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "300");
    openScale({"--weight", "00500"});
    WeightBuffer buffer;
    ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);

    sim->command("unplug");
    for (int attempt = 0; attempt < 2; ++attempt) {
        WeightBuffer failed;
        EXPECT_NE(readToFolder(failed, dir.path()), Z38_SUCCESS);
        EXPECT_TRUE(failed.untouched());
    }
    sim->command("plug");
    sim->command("weight 00600");
    WeightBuffer recovered;
    ASSERT_EQ(readToFolder(recovered, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(recovered.holds("00600"));
    EXPECT_EQ(readFile(dir.file("PESO.TXT")), "00600\r\n");
}

TEST_F(DriverTest, RecoversWhenTheScaleCameBackBetweenReadings)
{
    openScale({"--weight", "00500"});
    sim->command("unplug");
    sim->command("plug");
    WeightBuffer buffer;
    ASSERT_EQ(readToFolder(buffer, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(buffer.holds("00500"));
    // Still exclusive after the reopen.
    EXPECT_EQ(runProcess({DRIVER_PROBE, "1", "2", "1", "0"}, {"Z38_COM1=" + sim->device()}).exitStatus, 1);
}

struct ClipboardFailure {
    const char *name;
    const char *wayland, *display;
    bool emptyPath;
};

class ClipboardFailureTest : public DriverTest, public ::testing::WithParamInterface<ClipboardFailure> {};

TEST_P(ClipboardFailureTest, FailsWithoutTouchingTheBuffer)
{
    openScale({"--weight", "00042"});
    const ClipboardFailure &c = GetParam();
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    const ScopedEnv display("DISPLAY", c.display);
    const ScopedEnv path("PATH", c.emptyPath ? dir.path().c_str() : std::getenv("PATH"));
    WeightBuffer buffer;
    EXPECT_NE(PegaPeso(Z38_DELIVER_CLIPBOARD, buffer.bytes, ""), Z38_SUCCESS);
    EXPECT_TRUE(buffer.untouched());
}

INSTANTIATE_TEST_SUITE_P(Clipboard, ClipboardFailureTest,
                         ::testing::Values(ClipboardFailure{"NoDisplay", nullptr, nullptr, false},
                                           ClipboardFailure{"EmptyDisplayVariables", "", "", false},
                                           ClipboardFailure{"ToolMissing", nullptr, ":0", true},
                                           ClipboardFailure{"WaylandToolMissing", "wayland-0", nullptr, true},
                                           ClipboardFailure{"UnreachableDisplay", nullptr, ":9876", false},
                                           ClipboardFailure{"UnreachableCompositorWithoutDisplay",
                                                            "z38-no-such-compositor", nullptr, false},
                                           ClipboardFailure{"BothUnreachable", "z38-no-such-compositor", ":9876",
                                                            false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Needs an X server: run through with-x11.sh.
TEST_F(DriverTest, ClipboardDeliveryUnderX11)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X server";
    const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    openScale({"--weight", " 12.5"});
    const ScopedWorkingDir inDir(dir.path());
    WeightBuffer buffer;
    ASSERT_EQ(PegaPeso(Z38_DELIVER_CLIPBOARD, buffer.bytes, ""), Z38_SUCCESS);
    EXPECT_TRUE(buffer.holds(" 12.5"));
    const ProcessResult pasted = runProcess({"xclip", "-selection", "clipboard", "-o"}, {});
    EXPECT_EQ(pasted.exitStatus, 0) << pasted.err;
    EXPECT_EQ(pasted.out, " 12.5");
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

// Needs an X server: run through with-x11.sh. After a failed reading, in
// this program or in the next one, the clipboard no longer holds the weight
// the driver put there; what the user copied since stays.
// The tools of a session's clipboard, as the user has them.
struct SessionClipboard {
    std::vector<std::string> paste;
    std::string copy;  // a shell command copying its standard input
};

// After a failed reading, in this program or in the next one, the
// clipboard no longer holds the weight the driver put there (a paste gives
// nothing); what the user copied since stays.
void expectOnlyOurWeightWithdrawn(ScaleSim &sim, const std::string &folder, const SessionClipboard &session)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "300");
    auto clipboard = [&] {
        const ProcessResult pasted = runProcess(session.paste, {});
        return pasted.exitStatus == 0 ? pasted.out : std::string();
    };
    auto take = [] {
        WeightBuffer buffer;
        return PegaPeso(Z38_DELIVER_CLIPBOARD, buffer.bytes, "");
    };
    const std::vector<std::string> failingRun = {DRIVER_PROBE, "1", "2", "1", "0", "1", folder};

    ASSERT_EQ(take(), Z38_SUCCESS);
    ASSERT_EQ(clipboard(), "00111");
    sim.command("status motion");
    EXPECT_NE(take(), Z38_SUCCESS);
    EXPECT_EQ(clipboard(), "");

    sim.command("status ok");
    ASSERT_EQ(take(), Z38_SUCCESS);
    ASSERT_EQ(FechaPorta(), Z38_SUCCESS);
    sim.command("silent on");
    EXPECT_EQ(runProcess(failingRun, {"Z38_COM1=" + sim.device()}).exitStatus, 1);
    EXPECT_EQ(clipboard(), "");

    sim.command("silent off");
    ASSERT_EQ(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
    ASSERT_EQ(take(), Z38_SUCCESS);
    ASSERT_EQ(FechaPorta(), Z38_SUCCESS);
    ASSERT_EQ(runProcess({"sh", "-c", "printf 'the user copied this' | " + session.copy}, {}).exitStatus, 0);
    sim.command("status overload");
    EXPECT_EQ(runProcess(failingRun, {"Z38_COM1=" + sim.device()}).exitStatus, 1);
    EXPECT_EQ(clipboard(), "the user copied this");
}

TEST_F(DriverTest, FailedReadingTakesOurWeightOffTheClipboardOnly)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X server";
    const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const TempDir runtime;
    const ScopedEnv userRecords("XDG_RUNTIME_DIR", runtime.path().c_str());
    openScale({"--weight", "00111"});
    expectOnlyOurWeightWithdrawn(*sim, dir.path(),
                                 {{"xclip", "-selection", "clipboard", "-o"}, "xclip -selection clipboard"});
}

// Needs a Wayland compositor: run through with-weston.sh, whose runtime
// folder (where the compositor's socket is) holds the user's records too.
TEST_F(DriverTest, FailedReadingTakesOurWeightOffTheWaylandClipboardOnly)
{
    if (std::getenv("WAYLAND_DISPLAY") == nullptr)
        GTEST_SKIP() << "no Wayland compositor";
    openScale({"--weight", "00111"});
    expectOnlyOurWeightWithdrawn(*sim, dir.path(), {{"wl-paste", "--no-newline"}, "wl-copy"});
}

// Whether process `pid` is gone (or a zombie its new parent has yet to reap).
bool processGone(const std::string &pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t state = line.rfind(") ");
    return state != std::string::npos && line.size() > state + 2 && (line[state + 2] == 'Z' || line[state + 2] == 'X');
}

// Whether process `pid` ends: a signal sent to it takes effect a moment
// later. A process left running is still there after 10 s.
bool processEnds(const std::string &pid)
{
    for (int look = 0; look < 10000; ++look) {
        if (processGone(pid))
            return true;
        usleep(1000);
    }
    return false;
}

struct HangingTool {
    const char *name;
    const char *script;  // after "#!/bin/sh"; its child writes its PID to $Z38_TEST_PIDS
};

void PrintTo(const HangingTool &c, std::ostream *out) { *out << c.name; }

class HangingToolTest : public DriverTest, public ::testing::WithParamInterface<HangingTool> {};

// A clipboard tool that starts a child and then never finishes, or that
// finishes without the clipboard ever taking the text (a display that
// accepts the connection and never answers): each reading fails at its
// deadline and leaves no process of the tool's behind.
TEST_P(HangingToolTest, NoProcessOutlivesItsReading)
{
    const TempDir tools;
    {
        std::ofstream fake(tools.file("xclip"));
        fake << "#!/bin/sh\n" << GetParam().script;
    }
    chmod(tools.file("xclip").c_str(), 0755);
    const ScopedEnv path("PATH", (tools.path() + ":/usr/bin:/bin").c_str());
    const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const ScopedEnv display("DISPLAY", ":z38-never-answers");
    const ScopedEnv pids("Z38_TEST_PIDS", dir.file("pids").c_str());
    const TempDir runtime;
    const ScopedEnv userRecords("XDG_RUNTIME_DIR", runtime.path().c_str());
    openScale({"--weight", "00042"});
    for (int reading = 0; reading < 2; ++reading) {
        WeightBuffer buffer;
        EXPECT_NE(PegaPeso(Z38_DELIVER_CLIPBOARD, buffer.bytes, ""), Z38_SUCCESS);
        EXPECT_TRUE(buffer.untouched());
    }
    std::ifstream started(dir.file("pids"));
    int children = 0, left = 0;
    for (std::string pid; started >> pid; ++children)
        if (!processEnds(pid))
            ++left;
    EXPECT_GE(children, 2);
    EXPECT_EQ(left, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clipboard, HangingToolTest,
    ::testing::Values(HangingTool{"NeverFinishes", "sh -c 'echo $$ >>\"$Z38_TEST_PIDS\"; exec sleep 600' &\n"
                                                   "exec sleep 600\n"},
                      HangingTool{"FinishesWithoutDelivering",
                                  "case \" $* \" in *\" -o \"*) exit 1 ;; esac\n"
                                  "sh -c 'echo $$ >>\"$Z38_TEST_PIDS\"; exec sleep 600' </dev/null >/dev/null 2>&1 &\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Needs an X server: run through with-x11.sh. A copying tool that ends
// before the clipboard has taken the text (xclip's serving child takes it a
// moment later, at times): the reading returns only once a paste gives its
// weight, never the one before.
TEST_F(DriverTest, ClipboardHoldsTheWeightWhenTheReadingReturns)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X server";
    const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const TempDir runtime;
    const ScopedEnv userRecords("XDG_RUNTIME_DIR", runtime.path().c_str());
    const ProcessResult found = runProcess({"sh", "-c", "command -v xclip"});
    ASSERT_EQ(found.exitStatus, 0);
    const std::string xclip = found.out.substr(0, found.out.find('\n'));
    const TempDir tools;
    {
        std::ofstream slow(tools.file("xclip"));
        slow << "#!/bin/sh\n"
                "case \" $* \" in *\" -o \"*) exec " << xclip << " \"$@\" ;; esac\n"
                "text=$(cat)\n"
                "( sleep 0.3; printf %s \"$text\" | " << xclip << " \"$@\" ) </dev/null >/dev/null 2>&1 &\n";
    }
    chmod(tools.file("xclip").c_str(), 0755);
    const ScopedEnv path("PATH", (tools.path() + ":" + std::getenv("PATH")).c_str());
    ASSERT_EQ(runProcess({"sh", "-c", "printf 'before' | " + xclip + " -selection clipboard"}, {}).exitStatus, 0);
    openScale({"--weight", "00222"});
    WeightBuffer buffer;
    ASSERT_EQ(PegaPeso(Z38_DELIVER_CLIPBOARD, buffer.bytes, ""), Z38_SUCCESS);
    const ProcessResult pasted = runProcess({xclip, "-selection", "clipboard", "-o"}, {});
    EXPECT_EQ(pasted.out, "00222");
}

// Needs an X server: run through with-x11.sh. A Wayland session's
// clipboard tool that is missing or reaches no compositor leaves the weight
// to XWayland's clipboard.
struct ClipboardFallback {
    const char *name;
    const char *wayland;
    bool withoutWlCopy;
};

class ClipboardFallbackTest : public DriverTest, public ::testing::WithParamInterface<ClipboardFallback> {};

TEST_P(ClipboardFallbackTest, XclipTakesTheWeight)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X server";
    openScale({"--weight", " 12.5"});
    const ScopedWorkingDir inDir(dir.path());
    // A PATH with xclip alone.
    const TempDir tools;
    const ProcessResult xclip = runProcess({"sh", "-c", "command -v xclip"});
    ASSERT_EQ(xclip.exitStatus, 0);
    std::filesystem::create_symlink(xclip.out.substr(0, xclip.out.find('\n')), tools.file("xclip"));
    {
        const ScopedEnv wayland("WAYLAND_DISPLAY", GetParam().wayland);
        const ScopedEnv path("PATH", GetParam().withoutWlCopy ? tools.path().c_str() : std::getenv("PATH"));
        WeightBuffer buffer;
        ASSERT_EQ(PegaPeso(Z38_DELIVER_CLIPBOARD, buffer.bytes, ""), Z38_SUCCESS);
        EXPECT_TRUE(buffer.holds(" 12.5"));
    }
    const ProcessResult pasted = runProcess({"xclip", "-selection", "clipboard", "-o"}, {});
    EXPECT_EQ(pasted.exitStatus, 0) << pasted.err;
    EXPECT_EQ(pasted.out, " 12.5");
}

INSTANTIATE_TEST_SUITE_P(Clipboard, ClipboardFallbackTest,
                         ::testing::Values(ClipboardFallback{"CompositorUnreachable", "z38-no-such-compositor", false},
                                           ClipboardFallback{"WlCopyMissing", "wayland-0", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Needs a Wayland compositor: run through with-weston.sh (nested in an X
// server). The weight goes to the Wayland clipboard only: wl-copy is tried
// first and takes it.
TEST_F(DriverTest, ClipboardDeliveryUnderWayland)
{
    if (std::getenv("WAYLAND_DISPLAY") == nullptr)
        GTEST_SKIP() << "no Wayland compositor";
    openScale({"--weight", " 12.5"});
    const ScopedWorkingDir inDir(dir.path());
    WeightBuffer buffer;
    ASSERT_EQ(PegaPeso(Z38_DELIVER_CLIPBOARD, buffer.bytes, ""), Z38_SUCCESS);
    EXPECT_TRUE(buffer.holds(" 12.5"));
    const ProcessResult pasted = runProcess({"wl-paste", "--no-newline"}, {});
    EXPECT_EQ(pasted.exitStatus, 0) << pasted.err;
    EXPECT_EQ(pasted.out, " 12.5");
    if (std::getenv("DISPLAY") != nullptr) {
        const ProcessResult x11 = runProcess({"xclip", "-selection", "clipboard", "-o"}, {});
        EXPECT_NE(x11.out, " 12.5") << "xclip was run too";
    }
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

// --- The port map ports.conf, beside a copy of the driver --------------------

// A folder with copies of the driver and of a program that uses it, as an
// installed folder holds them; its ports.conf is the copy's.
class InstalledCopy {
public:
    InstalledCopy()
    {
        chmod(dir.path().c_str(), 0755);
        copyFile(binDir() + "/libz38.so", dir.file("libz38.so"));
        copyFile(DRIVER_PROBE, dir.file("driver-probe"));
    }
    void writePortMap(const std::string &text) const { std::ofstream(dir.file("ports.conf")) << text; }
    ProcessResult probe(std::vector<std::string> arguments, const std::vector<std::string> &env) const
    {
        arguments.insert(arguments.begin(), dir.file("driver-probe"));
        return runProcess(arguments, env);
    }

    TempDir dir;
};

TEST_F(DriverTest, PortMapBesideTheDriverNamesTheDevice)
{
    sim.emplace(std::vector<std::string>{"--weight", "01234"});
    const InstalledCopy installed;
    installed.writePortMap("# Balança do caixa 2\nCOM2=" + sim->device() + "   # the scale\n");
    const ProcessResult read = installed.probe({"2", "2", "1", "0", "0", dir.path()}, {"-Z38_COM2", "-Z38_DEBUG"});
    EXPECT_EQ(read.exitStatus, 0) << read.err;
    EXPECT_EQ(read.out, "01234\n");
    EXPECT_EQ(read.err, "");
}

TEST_F(DriverTest, VariableComesBeforeThePortMapAndTtySAfterIt)
{
    sim.emplace();
    const InstalledCopy installed;
    installed.writePortMap("COM2=" + sim->device() + "\n");
    const std::string missing = dir.file("no-such-device");
    ProcessResult opened = installed.probe({"2", "2", "1", "0"}, {"Z38_COM2=" + missing, "Z38_DEBUG=1"});
    EXPECT_EQ(opened.exitStatus, 1);
    EXPECT_NE(opened.err.find("cannot open " + missing), std::string::npos) << opened.err;
    // No variable and no line: the board's serial port, which no machine
    // has this many of.
    opened = installed.probe({"40", "2", "1", "0"}, {"-Z38_COM40", "Z38_DEBUG=1"});
    EXPECT_EQ(opened.exitStatus, 1);
    EXPECT_NE(opened.err.find("cannot open /dev/ttyS39"), std::string::npos) << opened.err;
}

constexpr std::size_t portMapMaxSizeForTests = 64 * 1024;

struct BrokenPortMap {
    const char *name;
    void (*make)(const std::string &path);  // puts something at the port map's path
};

void PrintTo(const BrokenPortMap &c, std::ostream *out) { *out << c.name; }

class BrokenPortMapTest : public DriverTest, public ::testing::WithParamInterface<BrokenPortMap> {};

// A port map that exists but cannot be used, or whose line for the port is
// ignored, does not send the scale's requests to the board's port: the open
// fails with the reason. The variable still names the device.
TEST_P(BrokenPortMapTest, NoFallBackToTheBoardsPort)
{
    sim.emplace(std::vector<std::string>{"--weight", "01234"});
    const InstalledCopy installed;
    GetParam().make(installed.dir.file("ports.conf"));
    const ProcessResult refused = installed.probe({"40", "2", "1", "0"}, {"-Z38_COM40", "Z38_DEBUG=1"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("AbrePorta: COM40 has no device: "), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("/dev/ttyS39"), std::string::npos) << refused.err;

    const ProcessResult named =
        installed.probe({"40", "2", "1", "0", "0", dir.path()}, {"Z38_COM40=" + sim->device(), "-Z38_DEBUG"});
    EXPECT_EQ(named.exitStatus, 0) << named.err;
    EXPECT_EQ(named.out, "01234\n");
}

void writeTo(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

INSTANTIATE_TEST_SUITE_P(
    PortMaps, BrokenPortMapTest,
    ::testing::Values(
        BrokenPortMap{"TooLarge",
                      [](const std::string &path) {
                          writeTo(path, "COM40=/dev/ttyUSB0\n" + std::string(portMapMaxSizeForTests, '#') + "\n");
                      }},
        BrokenPortMap{"Fifo", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        BrokenPortMap{"Folder", [](const std::string &path) { std::filesystem::create_directory(path); }},
        BrokenPortMap{"LinkLoop",
                      [](const std::string &path) {
                          std::filesystem::create_symlink(path + ".other", path);
                          std::filesystem::create_symlink(path, path + ".other");
                      }},
        BrokenPortMap{"WritableByOthers",
                      [](const std::string &path) {
                          writeTo(path, "COM40=/dev/ttyUSB0\n");
                          chmod(path.c_str(), 0666);
                      }},
        BrokenPortMap{"RelativeDevice", [](const std::string &path) { writeTo(path, "COM40=ttyUSB0\n"); }},
        BrokenPortMap{"NoEquals", [](const std::string &path) { writeTo(path, "COM40 /dev/ttyUSB0\n"); }},
        BrokenPortMap{"UnknownProtocol",
                      [](const std::string &path) { writeTo(path, "COM40=/dev/ttyUSB0 protocol=none-such\n"); }},
        BrokenPortMap{"NoDevice", [](const std::string &path) { writeTo(path, "COM1=/dev/ttyUSB9\ncom40=\n"); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DriverTest, BadPortMapLinesAreIgnoredAndTold)
{
    sim.emplace(std::vector<std::string>{"--weight", "01234"});
    const InstalledCopy installed;
    installed.writePortMap("COM2 " + sim->device() + "\nCOM2=relative\nCOM2=" + sim->device() + "\n");
    const std::vector<std::string> arguments = {"2", "2", "1", "0", "0", dir.path()};
    const ProcessResult told = installed.probe(arguments, {"-Z38_COM2", "Z38_DEBUG=1"});
    EXPECT_EQ(told.exitStatus, 0) << told.err;
    EXPECT_EQ(told.out, "01234\n");
    const std::string file = installed.dir.file("ports.conf");
    EXPECT_NE(told.err.find("libz38: AbrePorta: " + file + " line 1 ignored: no '=' between the port and the device"),
              std::string::npos)
        << told.err;
    EXPECT_NE(told.err.find(file + " line 2 ignored: the device must be an absolute path"), std::string::npos)
        << told.err;
    // What an ignored line holds is never repeated.
    EXPECT_EQ(told.err.find("COM2 " + sim->device()), std::string::npos) << told.err;
    EXPECT_EQ(told.err.find("relative"), std::string::npos) << told.err;
    const ProcessResult silent = installed.probe(arguments, {"-Z38_COM2", "-Z38_DEBUG"});
    EXPECT_EQ(silent.exitStatus, 0);
    EXPECT_EQ(silent.err, "");
}

// A ports.conf that is a link (to a file only root may read, say) is not
// followed: no mapping of it is used and no line of it is told.
TEST_F(DriverTest, LinkedPortMapIsNotRead)
{
    sim.emplace(std::vector<std::string>{"--weight", "01234"});
    const InstalledCopy installed;
    const std::string target = dir.file("root-only");
    std::ofstream(target) << "COM40=" + sim->device() + "\nroot:$6$secret:19000\n";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), installed.dir.file("ports.conf").c_str()), 0);
    const ProcessResult told = installed.probe({"40", "2", "1", "0"}, {"-Z38_COM40", "Z38_DEBUG=1"});
    EXPECT_NE(told.exitStatus, 0) << told.out;
    EXPECT_NE(told.err.find("symbolic link"), std::string::npos) << told.err;
    EXPECT_EQ(told.err.find("secret"), std::string::npos) << told.err;
    EXPECT_EQ(told.out.find("01234"), std::string::npos) << told.out;
}

// A driver loaded through a relative library path has a relative name; its
// folder is found all the same.
TEST_F(DriverTest, PortMapFoundThroughARelativeLibraryPath)
{
    sim.emplace(std::vector<std::string>{"--weight", "01234"});
    const TempDir root;
    std::filesystem::create_directory(root.file("lib"));
    std::filesystem::create_directory(root.file("programs"));
    copyFile(binDir() + "/libz38.so", root.file("lib/libz38.so"));
    copyFile(DRIVER_PROBE, root.file("programs/driver-probe"));
    std::ofstream(root.file("lib/ports.conf")) << "COM2=" + sim->device() + "\n";
    const ProcessResult read = runProcess({root.file("programs/driver-probe"), "2", "2", "1", "0", "0", dir.path()},
                                          {"LD_LIBRARY_PATH=lib", "-Z38_COM2", "Z38_DEBUG=1"}, root.path());
    EXPECT_EQ(read.exitStatus, 0) << read.err;
    EXPECT_EQ(read.out, "01234\n");
}

// --- The system log -------------------------------------------------------------

// The driver's log lines go to a socket of the test's (Z38_LOG_SOCKET) in
// place of /dev/log; Z38_DEBUG is off, as for a program started from the
// desktop.
class SystemLogDriverTest : public DriverTest {
protected:
    void SetUp() override
    {
        chmod(logDir.path().c_str(), 0755);
        log.emplace(logDir.file("log"));
        chmod(logDir.file("log").c_str(), 0666);  // for a driver running as nobody
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> texts;
        for (const std::string &line : log->taken())
            texts.push_back(logged(line));
        return texts;
    }
    void readings(int count, const std::string &folder)
    {
        for (int reading = 0; reading < count; ++reading) {
            WeightBuffer buffer;
            readToFolder(buffer, folder);
        }
    }

    TempDir logDir;
    std::optional<LogListener> log;
    ScopedEnv logSocket{"Z38_LOG_SOCKET", (logDir.path() + "/log").c_str()};
    ScopedEnv noDebug{"Z38_DEBUG", nullptr};
};

using Lines = std::vector<std::string>;

TEST_F(SystemLogDriverTest, LastingFailuresLogOnceAndRecoveriesOnce)
{
    // A time-out no answer misses on a busy machine, but for a silent scale.
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "5000");
    openScale({"--weight", "00042"});
    const std::string port = "COM1 (" + sim->device() + "): ";
    readings(2, dir.path());
    EXPECT_EQ(lines(), Lines{});

    sim->command("silent on");
    {
        const ScopedEnv shortWait("Z38_TIMEOUT_MS", "150");
        readings(3, dir.path());
    }
    EXPECT_EQ(lines(), Lines{"<11>" + port +
                             "no reply from the scale within 150 ms: the line stayed silent; check the cable and "
                             "the scale's speed and settings (scale-probe finds them)"});
    sim->command("silent off");
    readings(3, dir.path());
    EXPECT_EQ(lines(), Lines{"<13>" + port + "readings succeed again"});

    sim->command("status motion");
    readings(3, dir.path());
    sim->command("status negative");
    readings(2, dir.path());
    sim->command("status ok");
    readings(2, dir.path());
    EXPECT_EQ(lines(), (Lines{"<14>" + port + "the scale answered: scale not stable",
                              "<12>" + port + "the scale answered: negative weight",
                              "<13>" + port + "readings succeed again"}));

    const std::string missing = dir.file("missing");
    readings(3, missing);
    readings(2, dir.path());
    EXPECT_EQ(lines(), (Lines{"<11>delivery: cannot open folder '" + missing + "': No such file or directory",
                              "<13>delivery: weights reach folder '" + dir.path() + "' again"}));
}

TEST_F(SystemLogDriverTest, OpenFailuresLogOnceAndTheFirstGoodOpenOnce)
{
    sim.emplace();
    const std::string link = dir.file("scale");
    com1.emplace("Z38_COM1", link.c_str());
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_NE(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
    EXPECT_EQ(lines(), Lines{"<11>COM1 (" + link + "): cannot open " + link + ": No such file or directory"});
    std::filesystem::create_symlink(sim->device(), link);
    EXPECT_EQ(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
    EXPECT_EQ(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
    EXPECT_EQ(lines(), Lines{"<13>COM1 (" + link + "): opens again"});
}

// Without a folder for the ports' exchange records the driver still reads,
// and says once why a late reply is recognised only by its own program.
TEST_F(SystemLogDriverTest, NoRecordFolderIsLoggedOnceAndReadingsGoOn)
{
    const std::string missing = dir.file("no-locks");
    const ScopedEnv lockDir("Z38_LOCK_DIR", missing.c_str());
    openScale({"--weight", "00042"});
    readings(2, dir.path());
    ASSERT_EQ(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
    readings(1, dir.path());
    EXPECT_EQ(lines(), Lines{"<12>cannot use the folder " + missing +
                             ": No such file or directory; a late reply is only recognised by the program that asked"});
    EXPECT_EQ(readFile(dir.file("PESO.TXT")), "00042\r\n");
}

// Each command-line run is a process of its own: a bad line of one
// version of ports.conf is logged by the first run only, and again once
// the file changes.
TEST_F(SystemLogDriverTest, PortMapProblemsLogOncePerVersionOfTheFile)
{
    sim.emplace(std::vector<std::string>{"--weight", "01234"});
    const InstalledCopy installed;
    const TempDir runtime;
    const std::vector<std::string> environment = {"-Z38_COM2", "-Z38_DEBUG", "XDG_RUNTIME_DIR=" + runtime.path()};
    const std::string file = installed.dir.file("ports.conf");
    auto run = [&] {
        const ProcessResult read = installed.probe({"2", "2", "1", "0", "0", dir.path()}, environment);
        EXPECT_EQ(read.exitStatus, 0) << read.err;
    };
    installed.writePortMap("nonsense\nCOM2=" + sim->device() + "\n");
    for (int runs = 0; runs < 3; ++runs)
        run();
    EXPECT_EQ(lines(), Lines{"<12>" + file + " line 1 ignored: no '=' between the port and the device"});
    installed.writePortMap("COM2=" + sim->device() + "\nnonsense again\n");
    for (int runs = 0; runs < 3; ++runs)
        run();
    EXPECT_EQ(lines(), Lines{"<12>" + file + " line 2 ignored: no '=' between the port and the device"});
}

// Another program's driver finds the port busy: its log names us, and its
// standard error stays empty without Z38_DEBUG.
TEST_F(SystemLogDriverTest, BusyNamesTheHolder)
{
    openScale();
    const ProcessResult second =
        runProcess({DRIVER_PROBE, "1", "2", "1", "0"}, {"Z38_COM1=" + sim->device(), "-Z38_DEBUG"});
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_EQ(second.err, "");
    const Lines logged = lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("<11>COM1 (" + sim->device() + "): cannot open " + sim->device() +
                             ": busy, another program has it open (held by PID " + std::to_string(getpid()) +
                             " (driver_tests))"),
              std::string::npos)
        << logged[0];
}

// Root opens any device: the driver runs as nobody against a device of
// group dialout.
TEST_F(SystemLogDriverTest, PermissionDeniedSaysWhichGroupToJoin)
{
    const group *dialout = getgrnam("dialout");
    if (geteuid() != 0 || access("/usr/sbin/runuser", X_OK) != 0 || dialout == nullptr)
        GTEST_SKIP() << "needs root, runuser and the group dialout";
    sim.emplace();
    chmod(std::filesystem::path(sim->device()).parent_path().c_str(), 0755);
    const std::string target = std::filesystem::read_symlink(sim->device()).string();
    ASSERT_EQ(chown(target.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(target.c_str(), 0660), 0);
    const InstalledCopy installed;
    const std::vector<std::string> probe = {"/usr/sbin/runuser", "-u", "nobody", "--", installed.dir.file("driver-probe"),
                                            "1", "2", "1", "0"};
    const std::string advice = "Permission denied; it belongs to group dialout, which user nobody is not in: add "
                               "nobody to it once (as root: adduser nobody dialout), then log out and in again";

    const ProcessResult quiet = runProcess(probe, {"Z38_COM1=" + sim->device(), "-Z38_DEBUG"});
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(quiet.err, "");
    const Lines logged = lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "<11>COM1 (" + sim->device() + "): cannot open " + sim->device() + ": " + advice);

    const ProcessResult told = runProcess(probe, {"Z38_COM1=" + sim->device(), "Z38_DEBUG=1"});
    EXPECT_EQ(told.exitStatus, 1);
    EXPECT_NE(told.err.find("libz38: AbrePorta: cannot open " + sim->device() + ": " + advice), std::string::npos)
        << told.err;
}

TEST(DriverExportsTest, OnlyTheThreeEntryPoints)
{
    const ProcessResult nm = runProcess({"nm", "-D", "--defined-only", binDir() + "/libz38.so"}, {});
    ASSERT_EQ(nm.exitStatus, 0) << nm.err;
    std::vector<std::string> names;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            names.push_back(line.substr(line.rfind(' ') + 1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AbrePorta", "FechaPorta", "PegaPeso"}));
}

}  // namespace
