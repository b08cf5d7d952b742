// scale-probe: which devices it lists, and the real program against the
// simulated scale at each speed, devices that are no scale, a device
// another program holds, one the user may not open, and --map writing
// ports.conf for the driver. Every run also checks that the device's
// settings are as they were.
#include "tools/ScaleProbe.h"
#include "driver/ScaleReading.h"
#include "tools/SerialDevices.h"
#include "driver/os/SerialPort.h"
#include "driver/SerialSettings.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using namespace scaleprobe;

namespace {

namespace fs = std::filesystem;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string sttySettings(const std::string &device)
{
    const ProcessResult result = runProcess({"stty", "-F", device, "-g"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
}

// A generous hang guard: a run that asks a pseudo-terminal's 3 speeds in
// each protocol takes about 7 s.
constexpr int probeGuardMs = 60000;

ProcessResult probe(const std::vector<std::string> &arguments, const std::string &program = binDir() + "/scale-probe")
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, {}, {}, probeGuardMs);
}

// scale-probe run on `device` as the user nobody (the caller is root). The
// build tree may lie where nobody cannot go: a copy is run.
ProcessResult probeAsNobody(const std::string &device)
{
    const TempDir programs;
    chmod(programs.path().c_str(), 0755);
    copyFile(binDir() + "/scale-probe", programs.file("scale-probe"));
    return runProcess({"/usr/sbin/runuser", "-u", "nobody", "--", programs.file("scale-probe"), device}, {}, {},
                      probeGuardMs);
}

// A pseudo-terminal with nothing behind it: whatever is asked goes unanswered.
class SilentTerminal {
public:
    SilentTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        path_ = ptsname(master_);
    }
    ~SilentTerminal() { close(master_); }
    // Whether a request came down the line before `timeoutMs` (a hang
    // guard). Until a program opens the device, its master end may read as
    // hung up: that is waited out too.
    bool awaitRequest(int timeoutMs) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
                char byte;
                if (read(master_, &byte, 1) == 1)
                    return true;
            }
            if (p.revents != 0)
                usleep(20000);
        }
        return false;
    }
    SilentTerminal(const SilentTerminal &) = delete;
    SilentTerminal &operator=(const SilentTerminal &) = delete;
    const std::string &path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// --- Which devices are listed ---------------------------------------------------

void touch(const std::string &path)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "";
}

void writeText(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

class DeviceTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0", "ttyUSB1", "ttyACM0", "tty1", "ttySx",
                                 "ttyXRUSB0", "ttyprintk"})
            touch(dev(name));
        // The kernel makes ttyS0 to ttyS31 whether or not a UART is there.
        writeText(root.file("sys/ttyS0/type"), "4\n");
        writeText(root.file("sys/ttyS1/type"), "0\n");
        writeText(root.file("sys/ttyS2/type"), "4\n");
        writeText(root.file("sys/ttyS10/type"), "4\n");
        fs::create_directories(dev("serial/by-id"));
        fs::create_symlink("../../ttyUSB1", dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"));
        fs::create_symlink("../../ttyXRUSB0", dev("serial/by-id/usb-Exar_XR21V1410-if00"));
        folders = {root.file("dev"), root.file("sys")};
    }
    std::string dev(const std::string &name) const { return root.file("dev/" + name); }

    TempDir root;
    DeviceFolders folders;
};

TEST_F(DeviceTree, ListsUartsUsbAcmAndByIdOnceEachInNaturalOrder)
{
    std::vector<std::string> paths, stable;
    for (const SerialDevice &device : findSerialDevices(folders)) {
        paths.push_back(device.path);
        stable.push_back(device.stableName);
    }
    const std::string ftdi = dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    const std::string exar = dev("serial/by-id/usb-Exar_XR21V1410-if00");
    EXPECT_EQ(paths, (std::vector<std::string>{dev("ttyACM0"), dev("ttyS0"), dev("ttyS2"), dev("ttyS10"),
                                               dev("ttyUSB0"), dev("ttyUSB1"), exar}));
    EXPECT_EQ(stable, (std::vector<std::string>{"", "", "", "", "", ftdi, exar}));
}

TEST_F(DeviceTree, NamedDeviceGetsItsStableName)
{
    const std::string ftdi = dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    const SerialDevice usb = namedDevice(dev("ttyUSB1"), folders);
    EXPECT_EQ(usb.stableName, ftdi);
    EXPECT_EQ(usb.preferredName(), ftdi);
    EXPECT_EQ(usb.shownName(), ftdi + " (" + dev("ttyUSB1") + ")");
    const SerialDevice byId = namedDevice(ftdi, folders);
    EXPECT_EQ(byId.preferredName(), ftdi);
    EXPECT_EQ(byId.target, dev("ttyUSB1"));
    const SerialDevice plain = namedDevice(dev("ttyUSB0"), folders);
    EXPECT_EQ(plain.preferredName(), dev("ttyUSB0"));
    EXPECT_EQ(plain.shownName(), dev("ttyUSB0"));
    const fs::path here = fs::current_path();
    fs::current_path(root.path());
    const SerialDevice relative = namedDevice("./dev/../dev/ttyUSB1", folders);
    fs::current_path(here);
    EXPECT_EQ(relative.path, dev("ttyUSB1"));
    EXPECT_EQ(relative.preferredName(), ftdi);
}

TEST(SerialDevicesTest, NaturalOrder)
{
    EXPECT_TRUE(naturalLess("ttyS2", "ttyS10"));
    EXPECT_FALSE(naturalLess("ttyS10", "ttyS2"));
    EXPECT_TRUE(naturalLess("ttyS10", "ttyUSB0"));
    EXPECT_TRUE(naturalLess("ttyS", "ttyS0"));
    EXPECT_FALSE(naturalLess("ttyS02", "ttyS2"));
    EXPECT_FALSE(naturalLess("ttyS2", "ttyS2"));
}

TEST(ScaleProbePartsTest, TheSettingsInZ38sOrder)
{
    const std::vector<LineSetting> settings = z38Settings();
    ASSERT_EQ(settings.size(), 24u);
    EXPECT_EQ(settings.front(), (LineSetting{0, 0, 0}));
    EXPECT_EQ(settings[1], (LineSetting{0, 0, 1}));
    EXPECT_EQ(settings[4], (LineSetting{0, 1, 0}));
    EXPECT_EQ(settings[8], (LineSetting{1, 0, 0}));
    EXPECT_EQ(settings.back(), (LineSetting{2, 1, 3}));
    EXPECT_EQ(describe(LineSetting{1, 0, 2}), "4800 baud, 7 data bits, even parity");
    EXPECT_EQ(z38Options(LineSetting{2, 1, 3}), "9600, 8, Espa\xC3\xA7o");
    // A setting outside the tables is refused, never named from past their end.
    EXPECT_THROW(describe(LineSetting{3, 0, 0}), std::bad_optional_access);
    EXPECT_THROW(z38Options(LineSetting{0, 0, 4}), std::bad_optional_access);
}

// --- The program against devices ---------------------------------------------

struct SpeedCase {
    const char *baud;
    const char *setting;
    const char *options;
};

void PrintTo(const SpeedCase &c, std::ostream *out) { *out << c.baud; }

class ScaleProbeSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

// A pseudo-terminal carries no data bits or parity: every combination at
// the scale's speed answers, and the first in Z38's order that did is
// reported (7 data bits, no parity; on a machine so busy that the simulator
// misses 300 ms, a later one at the same speed).
TEST_P(ScaleProbeSpeedTest, FindsTheScaleAtItsSpeed)
{
    const ScaleSim sim({"--baud", GetParam().baud, "--weight", "01234"});
    const std::string before = sttySettings(sim.device());
    const ProcessResult found = probe({sim.device()});
    EXPECT_EQ(found.exitStatus, 0) << found.out << found.err;
    EXPECT_TRUE(contains(found.out, "may be opened; a scale answered at " + std::string(GetParam().setting)))
        << found.out;
    EXPECT_TRUE(contains(found.out, ": \"01234\"\n  in Z38: " + std::string(GetParam().options))) << found.out;
    EXPECT_TRUE(contains(found.out, "only the speed was told apart")) << found.out;
    EXPECT_EQ(sttySettings(sim.device()), before);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ScaleProbeSpeedTest,
                         ::testing::Values(SpeedCase{"2400", "2400 baud, ", "2400, "},
                                           SpeedCase{"4800", "4800 baud, ", "4800, "},
                                           SpeedCase{"9600", "9600 baud, ", "9600, "}),
                         [](const auto &info) { return std::string(info.param.baud); });

// A scale in motion answers with its status frame: that is a scale too.
TEST(ScaleProbeTest, StatusFrameIsAScaleAnswering)
{
    ScaleSim sim({"--baud", "2400"});
    sim.command("status motion");
    const ProcessResult found = probe({sim.device()});
    EXPECT_EQ(found.exitStatus, 0) << found.out;
    EXPECT_TRUE(contains(found.out, "a scale answered at 2400 baud, ")) << found.out;
    EXPECT_TRUE(contains(found.out, ": \"IIIII (in motion)\"")) << found.out;
}

enum class NotAScale { Silent, Flooding, WrongFrames };

class ScaleProbeNoScaleTest : public ::testing::TestWithParam<NotAScale> {};

TEST_P(ScaleProbeNoScaleTest, ReportsNoScaleAndLeavesTheDeviceAsItWas)
{
    std::optional<SilentTerminal> silent;
    std::optional<ScaleSim> sim;
    std::string device;
    if (GetParam() == NotAScale::Silent) {
        silent.emplace();
        device = silent->path();
    } else {
        sim.emplace(std::vector<std::string>{"--weight", GetParam() == NotAScale::WrongFrames ? "1234" : "00000"});
        if (GetParam() == NotAScale::Flooding)
            sim->command("flood on");
        device = sim->device();
    }
    const std::string before = sttySettings(device);
    const ProcessResult result = probe({device});
    EXPECT_EQ(result.exitStatus, 1) << result.out;
    const std::string what = GetParam() == NotAScale::Silent ? "nothing answered"
                                                              : "something answered, but never with a scale's frame";
    // A pseudo-terminal keeps only the speed: one setting a speed is asked.
    EXPECT_TRUE(contains(result.out, "may be opened; " + what +
                                         " at any of the 3 settings tried (300 ms each, in each protocol)"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "No scale answered.")) << result.out;
    EXPECT_EQ(sttySettings(device), before);
}

INSTANTIATE_TEST_SUITE_P(Devices, ScaleProbeNoScaleTest,
                         ::testing::Values(NotAScale::Silent, NotAScale::Flooding, NotAScale::WrongFrames),
                         [](const auto &info) {
                             switch (info.param) {
                             case NotAScale::Silent: return "Silent";
                             case NotAScale::Flooding: return "Flooding";
                             default: return "WrongFrames";
                             }
                         });

// Ctrl-C while the probe holds the device at a setting of its own: the
// device is put back as it was found, nothing is mapped, and the program
// ends by the signal, as a shell expects.
TEST(ScaleProbeTest, InterruptedPutsTheDeviceBack)
{
    const SilentTerminal silent;
    const std::string before = sttySettings(silent.path());
    const TempDir programs;
    copyFile(binDir() + "/scale-probe", programs.file("scale-probe"));
    BackgroundProcess running({programs.file("scale-probe"), "--map", "COM1", silent.path()});
    ASSERT_TRUE(silent.awaitRequest(probeGuardMs));
    running.signal(SIGINT);
    const ProcessResult result = running.wait(probeGuardMs);
    EXPECT_EQ(result.exitStatus, 128 + SIGINT) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "\n  interrupted; left as it was found\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "Interrupted: every device asked was put back as it was found. ports.conf not "
                                     "changed.\n"))
        << result.out;
    EXPECT_EQ(sttySettings(silent.path()), before);
    EXPECT_EQ(listFolder(programs.path()), std::vector<std::string>{"scale-probe"});
}

// A scale another program reads from is reported busy, with who holds it,
// and left alone: its owner's settings stay and its readings go on.
TEST(ScaleProbeTest, LeavesABusyDeviceAlone)
{
    const ScaleSim sim({"--weight", "01234"});
    z38driver::SerialPort owner(sim.device(), *z38driver::settingsFromIndices(2, 1, 0));
    ASSERT_TRUE(owner.open().ok());
    const std::string before = sttySettings(sim.device());
    const ProcessResult result = probe({sim.device()});
    EXPECT_EQ(result.exitStatus, 1) << result.out;
    EXPECT_TRUE(contains(result.out, "busy: in use by PID " + std::to_string(getpid()) + " (")) << result.out;
    EXPECT_TRUE(contains(result.out, "; left alone")) << result.out;
    EXPECT_EQ(sttySettings(sim.device()), before);
    const z38driver::Reading reading = z38driver::requestWeight(owner, std::chrono::seconds(5));
    EXPECT_TRUE(reading.outcome.ok()) << reading.outcome.why();
    EXPECT_EQ(reading.weight, "01234");
}

// A device another program merely has open, without a lock or exclusive
// mode (a receipt printer's program, a terminal), is just as much in use:
// skipped and reported with its holder, no setting changed, nothing sent.
enum class HeldDevice { ScaleSim, PlainTerminal };

// A helper process (sleep) that keeps a device open, without a lock or
// exclusive mode and nothing else of the test's, until the object goes.
class DeviceHolder {
public:
    explicit DeviceHolder(const std::string &device)
    {
        // The pipe closes at the exec: from then on, the device is all the
        // helper holds. A byte before that says the open failed.
        int ready[2];
        EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            if (open(device.c_str(), O_RDWR | O_NOCTTY) < 0)
                (void)!write(ready[1], "x", 1);
            else
                execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
            _exit(1);
        }
        close(ready[1]);
        char byte = 0;
        holding_ = pid_ > 0 && read(ready[0], &byte, 1) == 0;
        close(ready[0]);
    }
    ~DeviceHolder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    DeviceHolder(const DeviceHolder &) = delete;
    DeviceHolder &operator=(const DeviceHolder &) = delete;
    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

class ScaleProbeHeldTest : public ::testing::TestWithParam<HeldDevice> {};

TEST_P(ScaleProbeHeldTest, SkipsADeviceOpenElsewhereWithoutALock)
{
    std::optional<ScaleSim> sim;
    std::optional<SilentTerminal> terminal;
    std::string device;
    if (GetParam() == HeldDevice::ScaleSim) {
        sim.emplace(std::vector<std::string>{"--weight", "01234"});
        device = sim->device();
    } else {
        terminal.emplace();
        device = terminal->path();
    }
    const DeviceHolder holder(device);
    ASSERT_TRUE(holder.holding());
    const std::string before = sttySettings(device);
    const ProcessResult result = probe({device});
    EXPECT_EQ(result.exitStatus, 1) << result.out;
    EXPECT_TRUE(contains(result.out, "busy: in use by PID " + std::to_string(holder.pid()) + " (")) << result.out;
    EXPECT_TRUE(contains(result.out, "; left alone")) << result.out;
    EXPECT_EQ(sttySettings(device), before);
    if (sim)
        EXPECT_EQ(sim->requestsAnswered(), 0);
    else
        EXPECT_FALSE(terminal->awaitRequest(200)) << "a byte reached the held terminal";
}

INSTANTIATE_TEST_SUITE_P(Devices, ScaleProbeHeldTest, ::testing::Values(HeldDevice::ScaleSim, HeldDevice::PlainTerminal),
                         [](const auto &info) { return info.param == HeldDevice::ScaleSim ? "ScaleSim" : "PlainTerminal"; });

// A user other than root cannot see other users' descriptors: the run says
// that its look for a device in use was partial there.
TEST(ScaleProbeTest, SaysWhenOtherUsersProcessesWereHidden)
{
    if (geteuid() != 0 || access("/usr/sbin/runuser", X_OK) != 0)
        GTEST_SKIP() << "needs root and runuser";
    const SilentTerminal terminal;
    ASSERT_EQ(chmod(terminal.path().c_str(), 0666), 0);
    const ProcessResult result = probeAsNobody(terminal.path());
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "of other users could not be looked at")) << result.out;
}

TEST(ScaleProbeTest, MissingDeviceAndBadArguments)
{
    const ProcessResult missing = probe({"/dev/z38-no-such-device"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_TRUE(contains(missing.out, "/dev/z38-no-such-device\n  no such device")) << missing.out;
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--map"}, {"--map", "LPT1"}, {"--map", "COM0"}, {"--bogus"}}) {
        const ProcessResult bad = probe(arguments);
        EXPECT_EQ(bad.exitStatus, 2) << arguments.back();
        EXPECT_TRUE(contains(bad.err, "usage: scale-probe [--map COMn] [DEVICE...]")) << bad.err;
    }
    EXPECT_EQ(probe({"--help"}).exitStatus, 0);
}

struct DeniedCase {
    const char *name;
    bool groupDialout;  // else mode 0000
    const char *advice;
};

void PrintTo(const DeniedCase &c, std::ostream *out) { *out << c.name; }

class ScaleProbeDeniedTest : public ::testing::TestWithParam<DeniedCase> {};

// Root opens any device: the probe runs as nobody.
TEST_P(ScaleProbeDeniedTest, SaysWhyAndWhatToDo)
{
    const group *dialout = getgrnam("dialout");
    if (geteuid() != 0 || access("/usr/sbin/runuser", X_OK) != 0 || dialout == nullptr)
        GTEST_SKIP() << "needs root, runuser and the group dialout";
    const ScaleSim sim({"--weight", "01234"});
    chmod(fs::path(sim.device()).parent_path().c_str(), 0755);
    const std::string target = fs::read_symlink(sim.device()).string();
    if (GetParam().groupDialout) {
        ASSERT_EQ(chown(target.c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(chmod(target.c_str(), 0660), 0);
    } else {
        ASSERT_EQ(chown(target.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(target.c_str(), 0), 0);
    }
    const ProcessResult denied = probeAsNobody(sim.device());
    EXPECT_EQ(denied.exitStatus, 1) << denied.out << denied.err;
    EXPECT_TRUE(contains(denied.out, "  may not be opened: permission denied; " + std::string(GetParam().advice)))
        << denied.out;
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, ScaleProbeDeniedTest,
    ::testing::Values(DeniedCase{"GroupDialout", true,
                                 "it belongs to group dialout, which user nobody is not in: add nobody to it once (as "
                                 "root: adduser nobody dialout), then log out and in again\n"},
                      DeniedCase{"NoModeAtAll", false, "its mode 0000 (owner root, group root) lets no group of users in"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- --map: ports.conf beside the driver ------------------------------------

// An installed folder: scale-probe, the driver and a program using it.
class ScaleProbeMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        copyFile(binDir() + "/scale-probe", folder.file("scale-probe"));
        copyFile(binDir() + "/libz38.so", folder.file("libz38.so"));
        copyFile(DRIVER_PROBE, folder.file("driver-probe"));
    }
    ProcessResult map(std::vector<std::string> arguments)
    {
        return probe(arguments, folder.file("scale-probe"));
    }
    std::string portMap() const { return readFile(folder.file("ports.conf")); }
    void writePortMap(const std::string &text) const { std::ofstream(folder.file("ports.conf")) << text; }

    TempDir folder;
    TempDir weights;
};

TEST_F(ScaleProbeMapTest, WritesTheScaleForTheDriverKeepingTheRest)
{
    const ScaleSim sim({"--baud", "4800", "--weight", "01234"});
    writePortMap("# Balança do caixa 1\nCOM1=/dev/serial/by-id/usb-old   # caixa 1\nCOM3=/dev/ttyUSB3\n");
    const ProcessResult mapped = map({"--map", "COM1", sim.device()});
    EXPECT_EQ(mapped.exitStatus, 0) << mapped.out;
    EXPECT_TRUE(contains(mapped.out, "COM1=" + sim.device() + " written into " + folder.file("ports.conf") +
                                         " (was /dev/serial/by-id/usb-old)\n"))
        << mapped.out;
    EXPECT_EQ(portMap(), "# Balança do caixa 1\nCOM1=" + sim.device() + "   # caixa 1\nCOM3=/dev/ttyUSB3\n");
    struct stat info{};
    ASSERT_EQ(stat(folder.file("ports.conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(listFolder(folder.path()),
              (std::vector<std::string>{"driver-probe", "libz38.so", "ports.conf", "scale-probe"}));

    // The driver beside it now finds the scale as COM1, with no variable.
    const ProcessResult read = runProcess({folder.file("driver-probe"), "1", "1", "0", "0", "0", weights.path()},
                                          {"-Z38_COM1"});
    EXPECT_EQ(read.exitStatus, 0) << read.err;
    EXPECT_EQ(read.out, "01234\n");
}

TEST_F(ScaleProbeMapTest, StartsTheFileWhenThereIsNone)
{
    const ScaleSim sim({"--weight", "01234"});
    const ProcessResult mapped = map({"--map", "com2", sim.device()});
    EXPECT_EQ(mapped.exitStatus, 0) << mapped.out;
    EXPECT_EQ(portMap(), "COM2=" + sim.device() + "\n");
}

// Without exactly one scale found, ports.conf stays as it was.
TEST_F(ScaleProbeMapTest, NoScaleOrTwoScalesChangeNothing)
{
    const std::string before = "# keep\nCOM1=/dev/ttyUSB0\n";
    writePortMap(before);
    const SilentTerminal silent;
    const ProcessResult none = map({"--map", "COM1", silent.path()});
    EXPECT_EQ(none.exitStatus, 1) << none.out;
    EXPECT_TRUE(contains(none.out, "No scale answered. ports.conf not changed.")) << none.out;
    EXPECT_EQ(portMap(), before);

    const ScaleSim first({"--weight", "00001"}), second({"--weight", "00002"});
    const ProcessResult two = map({"--map", "COM1", first.device(), second.device()});
    EXPECT_EQ(two.exitStatus, 3) << two.out;
    EXPECT_TRUE(contains(two.out, "2 scales answered: ports.conf not changed.")) << two.out;
    EXPECT_EQ(portMap(), before);
    EXPECT_EQ(listFolder(folder.path()),
              (std::vector<std::string>{"driver-probe", "libz38.so", "ports.conf", "scale-probe"}));
}

// ports.conf that someone else controls is never read, copied or shown: the
// --map is refused before any device is asked, and the file stays as it was.
TEST_F(ScaleProbeMapTest, RefusesAPortMapSomeoneElseControls)
{
    ScaleSim sim({"--weight", "01234"});
    const TempDir elsewhere;
    const std::string secret = "COM2=/dev/ttyS0\nroot:$6$secret:19000\n";
    const std::string rootOnly = elsewhere.file("root-only");
    writeText(rootOnly, secret);
    ASSERT_EQ(chmod(rootOnly.c_str(), 0600), 0);
    const std::string path = folder.file("ports.conf");
    struct Case {
        const char *name;
        std::function<void()> make;
    };
    std::vector<Case> cases = {
        {"link to a private file", [&] { fs::create_symlink(rootOnly, path); }},
        {"link loop", [&] { fs::create_symlink(path, path); }},
        {"world-writable", [&] { writePortMap(secret); chmod(path.c_str(), 0666); }},
        {"group-writable", [&] { writePortMap(secret); chmod(path.c_str(), 0664); }},
        {"FIFO", [&] { mkfifo(path.c_str(), 0644); }},
        {"folder", [&] { fs::create_directory(path); }},
    };
    if (geteuid() == 0)
        cases.push_back({"another user's", [&] {
                             writePortMap(secret);
                             ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                         }});
    for (const Case &c : cases) {
        fs::remove(path);
        c.make();
        struct stat before{};
        ASSERT_EQ(lstat(path.c_str(), &before), 0) << c.name;
        const ProcessResult mapped = map({"--map", "COM1", sim.device()});
        EXPECT_EQ(mapped.exitStatus, 3) << c.name << ": " << mapped.out;
        EXPECT_TRUE(contains(mapped.out, "not read. No device was asked.")) << c.name << ": " << mapped.out;
        EXPECT_FALSE(contains(mapped.out + mapped.err, "secret")) << c.name << ": " << mapped.out;
        struct stat after{};
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(listFolder(folder.path()),
                  (std::vector<std::string>{"driver-probe", "libz38.so", "ports.conf", "scale-probe"}))
            << c.name;
    }
    EXPECT_EQ(readFile(rootOnly), secret);
    EXPECT_EQ(sim.requestsAnswered(), 0);
}

// Whether a process waits for an flock on the folder `path` (a "->" line of
// /proc/locks for its inode).
bool someoneWaitsToLock(const std::string &path)
{
    struct stat folder{};
    if (stat(path.c_str(), &folder) != 0)
        return false;
    char node[64];
    std::snprintf(node, sizeof node, " %02x:%02x:%lu ", major(folder.st_dev), minor(folder.st_dev),
                  static_cast<unsigned long>(folder.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (contains(line, "-> FLOCK") && contains(line, node))
            return true;
    return false;
}

// A mapping written by another run between this run's read and its write
// is kept: the read, the change and the replacement are one locked step.
TEST_F(ScaleProbeMapTest, AnotherRunsMappingWrittenMeanwhileIsKept)
{
    const ScaleSim sim({"--weight", "01234"});
    const int lock = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    BackgroundProcess running({folder.file("scale-probe"), "--map", "COM1", sim.device()});
    bool waits = false;
    for (int i = 0; i < probeGuardMs / 10 && !(waits = someoneWaitsToLock(folder.path())); ++i)
        usleep(10000);
    EXPECT_TRUE(waits) << "scale-probe --map never waited for the folder's lock";
    writePortMap("COM3=/dev/ttyUSB3\n");  // as another run holding the lock would
    close(lock);
    const ProcessResult mapped = running.wait(probeGuardMs);
    EXPECT_EQ(mapped.exitStatus, 0) << mapped.out;
    EXPECT_EQ(portMap(), "COM3=/dev/ttyUSB3\nCOM1=" + sim.device() + "\n");
}

// Two runs mapping two ports at once, again and again: both mappings stay
// every time.
TEST_F(ScaleProbeMapTest, RunsAtOnceKeepBothMappings)
{
    const ScaleSim first({"--weight", "00001"}), second({"--weight", "00002"});
    for (int round = 0; round < 12; ++round) {
        fs::remove(folder.file("ports.conf"));
        BackgroundProcess one({folder.file("scale-probe"), "--map", "COM1", first.device()});
        BackgroundProcess two({folder.file("scale-probe"), "--map", "COM2", second.device()});
        const ProcessResult a = one.wait(probeGuardMs), b = two.wait(probeGuardMs);
        ASSERT_EQ(a.exitStatus, 0) << a.out;
        ASSERT_EQ(b.exitStatus, 0) << b.out;
        const std::string map = portMap();
        ASSERT_TRUE(contains(map, "COM1=" + first.device() + "\n") && contains(map, "COM2=" + second.device() + "\n"))
            << "round " << round << ":\n" << map;
    }
}

}  // namespace
