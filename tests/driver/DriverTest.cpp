// The stand-in driver libz38.so, through its three entry points, against
// the simulated scale.
#include "DriverTestSupport.h"
#include "TestSupport.h"
#include "z38.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sstream>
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
                                           ClipboardFailure{"UnreachableDisplay", nullptr, ":9876", false}),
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
