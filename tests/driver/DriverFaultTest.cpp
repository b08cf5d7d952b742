// The driver under faults, with the real binaries: late replies, a port
// others keep trying to open, the device's own settings, deliveries killed
// part-way, a flooding device, a scale pulled mid-frame, a full file system
// and readers racing the deliveries. Every check counts weights (stale,
// lost, torn); none measures time.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/TestSupport.h"
#include "driver/z38.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using namespace drivertest;

namespace {

// The weight the scale gives to request number `n`: every request its own.
std::string numbered(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%05d", n % 100000);
    return text;
}

std::string sttySettings(const std::string &device)
{
    const ProcessResult result = runProcess({"stty", "-F", device, "-g"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
}

// Whether the device is in exclusive mode (TIOCEXCL), asked through a
// descriptor of our own (root may open it whatever the mode).
bool exclusiveMode(const std::string &device)
{
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    int exclusive = 0;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    close(fd);
    return exclusive != 0;
}

// The hidden files a delivery stages its content in.
int stagedFiles(const std::string &folder)
{
    int count = 0;
    for (const std::string &name : listFolder(folder))
        if (name.starts_with(".PESO.TXT.") || name.starts_with(".OK.TXT."))
            ++count;
    return count;
}

std::string fileOrNothing(const std::string &path)
{
    return fileExists(path) ? readFile(path) : std::string();
}

class DriverFaultTest : public ::testing::Test {
protected:
    void TearDown() override { FechaPorta(); }

    void startScale(std::vector<std::string> simArgs = {})
    {
        sim.emplace(std::move(simArgs));
        com1.emplace("Z38_COM1", sim->device().c_str());
    }

    // Starts the simulator, names it COM1 and opens it at 9600 8N1.
    void openScale(std::vector<std::string> simArgs = {})
    {
        startScale(std::move(simArgs));
        ASSERT_EQ(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
    }

    int32_t readToFolder(WeightBuffer &buffer, const std::string &folder)
    {
        return PegaPeso(Z38_DELIVER_TEXT_FILE, buffer.bytes, folder.c_str());
    }

    // The environment of a driver in another process: COM1 and diagnostics.
    std::vector<std::string> childEnvironment(std::vector<std::string> more = {}) const
    {
        more.push_back("Z38_COM1=" + sim->device());
        more.push_back("Z38_DEBUG=1");
        more.push_back("Z38_LOCK_DIR=" + locks.path());
        more.push_back("-DISPLAY");
        more.push_back("-WAYLAND_DISPLAY");
        return more;
    }

    std::optional<ScaleSim> sim;
    std::optional<ScopedEnv> com1;
    TempDir dir;
    TempDir locks;  // the ports' exchange records
    ScopedEnv lockDir{"Z38_LOCK_DIR", locks.path().c_str()};
};

// Reading after reading against a scale that answers each request a little
// after the time-out: a reply is never delivered for a later request. Once
// the scale is prompt again, readings succeed within two readings, each with
// its own weight.
TEST_F(DriverFaultTest, LateScaleNeverGivesAStaleWeightInContinuousReading)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "400");
    openScale({"--delay-ms", "600"});
    int stale = 0;
    int request = 0;
    auto readOwnWeight = [&](WeightBuffer &buffer) {
        sim->command("weight " + numbered(++request));
        const int32_t result = readToFolder(buffer, dir.path());
        if (result == Z38_SUCCESS && (!buffer.holds(numbered(request)) ||
                                      readFile(dir.file("PESO.TXT")) != numbered(request) + "\r\n"))
            ++stale;
        return result;
    };
    for (int reading = 0; reading < 4; ++reading) {
        WeightBuffer buffer;
        if (readOwnWeight(buffer) != Z38_SUCCESS) {
            EXPECT_TRUE(buffer.untouched());
        }
    }
    EXPECT_EQ(stale, 0);

    sim->command("delay 0");
    WeightBuffer first, second;
    readOwnWeight(first);
    EXPECT_EQ(readOwnWeight(second), Z38_SUCCESS);
    EXPECT_EQ(stale, 0);
}

// The command-line runs of the field report, each a process of its own: a
// reply that comes after a run gave up is not delivered by the next run.
TEST_F(DriverFaultTest, LateReplyIsNotDeliveredByTheNextCommandLineRun)
{
    startScale({"--delay-ms", "600"});
    const std::vector<std::string> environment = childEnvironment({"Z38_TIMEOUT_MS=400"});
    int stale = 0;
    auto run = [&](int number) {
        sim->command("weight " + numbered(number));
        const std::string folder = dir.file("c" + std::to_string(number));
        std::filesystem::create_directory(folder);
        const ProcessResult z38 = runProcess({binDir() + "/Z38", "1", "2", "1", "0", "0", folder}, environment);
        EXPECT_EQ(z38.exitStatus, 0) << z38.err;
        const std::string delivered = fileOrNothing(folder + "/PESO.TXT");
        if (!delivered.empty() && delivered != numbered(number) + "\r\n")
            ++stale;
        return delivered;
    };
    run(1);
    run(2);
    EXPECT_EQ(stale, 0);
    sim->command("delay 0");
    EXPECT_EQ(run(3), numbered(3) + "\r\n");
    EXPECT_EQ(stale, 0);
}

struct KillCase {
    const char *name;
    int signal;
};

void PrintTo(const KillCase &c, std::ostream *out) { *out << c.name; }

class KilledRunTest : public DriverFaultTest, public ::testing::WithParamInterface<KillCase> {};

// A command-line run is killed at some moment of a late exchange (its
// request on the way, its time-out passed, its wait for the late reply),
// the weight on the scale changes, and a fresh run reads: it delivers the
// new weight or fails, never the weight the killed run asked for.
TEST_P(KilledRunTest, NextRunNeverTakesTheKilledRunsReply)
{
    startScale({"--delay-ms", "600"});
    const std::vector<std::string> environment = childEnvironment({"Z38_TIMEOUT_MS=400"});
    std::mt19937 random(20261215 + GetParam().signal);
    std::uniform_int_distribution<int> afterRequestUs(0, 550000);
    int stale = 0, delivered = 0;
    for (int trial = 0; trial < 6; ++trial) {
        const std::string old = numbered(2 * trial + 1), fresh = numbered(2 * trial + 2);
        sim->command("delay 600");
        sim->command("weight " + old);
        const int before = sim->requestsAnswered();
        const std::string killedFolder = dir.file("killed" + std::to_string(trial));
        std::filesystem::create_directory(killedFolder);
        BackgroundProcess killed({binDir() + "/Z38", "1", "2", "1", "0", "0", killedFolder}, environment);
        for (int look = 0; look < 5000 && sim->requestsAnswered() == before; ++look)
            usleep(1000);
        usleep(static_cast<useconds_t>(afterRequestUs(random)));
        killed.signal(GetParam().signal);
        const ProcessResult ended = killed.wait();
        EXPECT_EQ(ended.exitStatus, 128 + GetParam().signal) << ended.err;

        sim->command("weight " + fresh);
        sim->command("delay 0");
        const std::string folder = dir.file("fresh" + std::to_string(trial));
        std::filesystem::create_directory(folder);
        const ProcessResult next = runProcess({binDir() + "/Z38", "1", "2", "1", "0", "0", folder}, environment);
        EXPECT_EQ(next.exitStatus, 0) << next.err;
        const std::string weight = fileOrNothing(folder + "/PESO.TXT");
        if (weight == fresh + "\r\n")
            ++delivered;
        else if (!weight.empty())
            ++stale;
        EXPECT_EQ(fileOrNothing(killedFolder + "/PESO.TXT"), "");
    }
    EXPECT_EQ(stale, 0);
    EXPECT_GT(delivered, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledRunTest,
                         ::testing::Values(KillCase{"SIGTERM", SIGTERM}, KillCase{"SIGINT", SIGINT},
                                           KillCase{"SIGHUP", SIGHUP}, KillCase{"SIGKILL", SIGKILL}),
                         [](const auto &info) { return std::string(info.param.name); });

// A program that keeps trying to open the port we read from changes
// nothing for us: not one of our readings fails, the device keeps its
// settings and its exclusive mode.
TEST_F(DriverFaultTest, OwnerLosesNoReadingWhileAnotherProgramKeepsTryingToOpen)
{
    openScale({"--baud", "9600", "--weight", "01234"});
    const std::string ownSettings = sttySettings(sim->device());
    BackgroundProcess other({DRIVER_PROBE, "--keep-opening", "1", "2", "1", "0"}, childEnvironment({"-Z38_DEBUG"}));
    int failures = 0;
    for (int reading = 0; reading < 200; ++reading) {
        WeightBuffer buffer;
        if (readToFolder(buffer, dir.path()) != Z38_SUCCESS || !buffer.holds("01234"))
            ++failures;
    }
    other.signal(SIGTERM);
    const ProcessResult tries = other.wait();
    EXPECT_EQ(failures, 0);
    long attempts = 0, opened = -1;
    EXPECT_EQ(std::sscanf(tries.out.c_str(), "attempts %ld opened %ld", &attempts, &opened), 2) << tries.out;
    EXPECT_GT(attempts, 0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(sttySettings(sim->device()), ownSettings);
    EXPECT_TRUE(exclusiveMode(sim->device()));
}

// Two command-line loops on one port, each run opening, reading once and
// closing: a run either finds the port busy or delivers its weight.
TEST_F(DriverFaultTest, TwoCommandLineLoopsOnOnePortLoseNoReading)
{
    startScale({"--baud", "9600", "--weight", "01234"});
    std::atomic<int> delivered = 0, busy = 0, lost = 0;
    auto loop = [&](const std::string &folder) {
        std::filesystem::create_directory(folder);
        for (int run = 0; run < 40; ++run) {
            const ProcessResult probe = runProcess({DRIVER_PROBE, "1", "2", "1", "0", "0", folder}, childEnvironment());
            if (probe.exitStatus == 0 && probe.out == "01234\n")
                ++delivered;
            else if (probe.exitStatus == 1 && probe.err.find("AbrePorta") != std::string::npos &&
                     probe.err.find("busy") != std::string::npos)
                ++busy;
            else
                ++lost;
        }
    };
    std::thread first(loop, dir.file("first"));
    loop(dir.file("second"));
    first.join();
    EXPECT_EQ(lost, 0);
    EXPECT_GT(delivered, 0);
    RecordProperty("busy", busy.load());
}

struct SettingsCase {
    const char *name;
    std::vector<std::string> commands;  // for the simulator before the capture
    const char *bits, *parity;
    bool delivers;
};

void PrintTo(const SettingsCase &c, std::ostream *out) { *out << c.name; }

class DeviceSettingsTest : public DriverFaultTest, public ::testing::WithParamInterface<SettingsCase> {};

// A capture (Z38's command line), good or failed, leaves the device's
// settings and exclusive mode as it found them.
TEST_P(DeviceSettingsTest, CaptureLeavesTheDeviceAsFound)
{
    const SettingsCase &c = GetParam();
    startScale({"--weight", "01234"});
    for (const std::string &command : c.commands)
        sim->command(command);
    const std::string before = sttySettings(sim->device());
    ASSERT_FALSE(exclusiveMode(sim->device()));
    const ProcessResult z38 = runProcess({binDir() + "/Z38", "1", "0", c.bits, c.parity, "0", dir.path()},
                                         childEnvironment({"Z38_TIMEOUT_MS=200"}));
    EXPECT_EQ(z38.exitStatus, 0) << z38.err;
    EXPECT_EQ(fileExists(dir.file("PESO.TXT")), c.delivers) << z38.err;
    EXPECT_EQ(sttySettings(sim->device()), before);
    EXPECT_FALSE(exclusiveMode(sim->device()));
}

INSTANTIATE_TEST_SUITE_P(
    Captures, DeviceSettingsTest,
    ::testing::Values(SettingsCase{"Good8N1", {}, "1", "0", true}, SettingsCase{"Good7E1", {}, "0", "2", true},
                      SettingsCase{"NoReply", {"silent on"}, "1", "0", false},
                      SettingsCase{"LateReply", {"delay 300"}, "1", "0", false},
                      SettingsCase{"Malformed", {"weight 1234"}, "1", "0", false}),
    [](const auto &info) { return std::string(info.param.name); });

// A program that fails to open the port (it is ours) leaves the device as it
// found it, and after our close it is as before we opened it.
TEST_F(DriverFaultTest, LosingOpenerLeavesTheDeviceAsFound)
{
    startScale();
    const std::string original = sttySettings(sim->device());
    ASSERT_EQ(AbrePorta(1, 2, 1, 0), Z38_SUCCESS);
    const std::string owned = sttySettings(sim->device());
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ProcessResult loser = runProcess({DRIVER_PROBE, "1", "0", "0", "2"}, childEnvironment());
        EXPECT_EQ(loser.exitStatus, 1);
        EXPECT_NE(loser.err.find("busy"), std::string::npos) << loser.err;
    }
    EXPECT_EQ(sttySettings(sim->device()), owned);
    EXPECT_TRUE(exclusiveMode(sim->device()));
    ASSERT_EQ(FechaPorta(), Z38_SUCCESS);
    EXPECT_EQ(sttySettings(sim->device()), original);
    EXPECT_FALSE(exclusiveMode(sim->device()));
}

class KilledDeliveryTest : public DriverFaultTest, public ::testing::WithParamInterface<const char *> {};

// A process delivering weights without pause is killed at random moments,
// over and over, until enough kills have landed in the middle of a delivery
// (a staged file left behind): only those show anything. Whatever such a
// kill left, the next delivery through the driver leaves the folder with
// PESO.TXT, OK.TXT and nothing else.
TEST_P(KilledDeliveryTest, NextDeliveryLeavesNothingBehind)
{
    constexpr int wantedKillsMidDelivery = 10;
    constexpr int killsAtMost = 4000;
    startScale({"--weight", "04321"});
    auto deliverThroughTheDriver = [&] {
        const ProcessResult probe =
            runProcess({DRIVER_PROBE, "1", "2", "1", "0", "0", dir.path()}, childEnvironment());
        EXPECT_EQ(probe.exitStatus, 0) << probe.err;
        EXPECT_EQ(stagedFiles(dir.path()), 0);
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"OK.TXT", "PESO.TXT"}));
        EXPECT_EQ(readFile(dir.file("PESO.TXT")), "04321\r\n");
    };
    // Killed only once its first weight is in place, whatever its start
    // cost, so that a kill always lands among deliveries.
    auto startDelivering = [&] {
        std::filesystem::remove(dir.file("PESO.TXT"));
        auto delivering =
            std::make_unique<BackgroundProcess>(std::vector<std::string>{DELIVERY_LOOP, GetParam(), dir.path()});
        for (int look = 0; look < 100000 && !fileExists(dir.file("PESO.TXT")); ++look)
            usleep(100);
        return delivering;
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> lifetimeUs(0, 2000);
    int kills = 0;
    int killsLeavingAFile = 0;
    while (killsLeavingAFile < wantedKillsMidDelivery && kills < killsAtMost) {
        const std::unique_ptr<BackgroundProcess> delivering = startDelivering();
        usleep(static_cast<useconds_t>(lifetimeUs(random)));
        delivering->signal(SIGKILL);
        const ProcessResult ended = delivering->wait();
        ++kills;
        ASSERT_EQ(ended.exitStatus, 128 + SIGKILL) << ended.err;
        if (stagedFiles(dir.path()) > 0) {
            ++killsLeavingAFile;
            deliverThroughTheDriver();
        }
    }
    RecordProperty("kills", kills);
    RecordProperty("kills_leaving_a_staged_file", killsLeavingAFile);
    ASSERT_EQ(killsLeavingAFile, wantedKillsMidDelivery)
        << "only " << killsLeavingAFile << " of " << kills << " kills landed in the middle of a delivery";
    deliverThroughTheDriver();
}

INSTANTIATE_TEST_SUITE_P(Staging, KilledDeliveryTest, ::testing::Values("unnamed", "named"),
                         [](const auto &info) { return std::string(info.param); });

// A device that sends noise without pause: the reading fails when its time
// is up, and the driver holds no more than a frame of it meanwhile.
TEST_F(DriverFaultTest, FloodingDeviceCostsNoMemory)
{
    startScale({"--weight", "00777"});
    std::vector<std::string> environment{"Z38_TIMEOUT_MS=2000"};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer pass checks for stack use after return with stack frames
    // of its own, a few MiB that the reading loop touches: without them, what
    // is measured is what the driver holds.
    const char *sanitizerOptions = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions : "") +
                          ":detect_stack_use_after_return=0");
#endif
    sim->command("flood on");
    const ProcessResult flooded = runProcess({DRIVER_PROBE, "--peak-memory", "1", "2", "1", "0", "0", dir.path()},
                                             childEnvironment(environment));
    sim->command("flood off");
    EXPECT_EQ(flooded.exitStatus, 1) << flooded.err;
    long growthKb = -1;
    const std::size_t at = flooded.out.find("peak growth ");
    ASSERT_NE(at, std::string::npos) << flooded.out;
    EXPECT_EQ(std::sscanf(flooded.out.c_str() + at, "peak growth %ld kB", &growthKb), 1);
    EXPECT_GE(growthKb, 0);
    EXPECT_LT(growthKb, 1024) << "the reply buffer grew with the flood";
    EXPECT_TRUE(listFolder(dir.path()).empty());

    const ProcessResult normal = runProcess({DRIVER_PROBE, "1", "2", "1", "0", "0", dir.path()}, childEnvironment());
    EXPECT_EQ(normal.exitStatus, 0) << normal.err;
    EXPECT_EQ(normal.out, "00777\n");
}

// The scale is pulled while its reply is half sent: that reading fails and
// delivers nothing; once it is back the next reading is whole and its own.
TEST_F(DriverFaultTest, ScaleUnpluggedMidFrame)
{
    const ScopedEnv timeout("Z38_TIMEOUT_MS", "2000");
    openScale({"--weight", "01234"});
    sim->command("cut");
    WeightBuffer cut;
    EXPECT_NE(readToFolder(cut, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(cut.untouched());
    EXPECT_TRUE(listFolder(dir.path()).empty());

    sim->command("plug");
    sim->command("weight 05678");
    WeightBuffer whole;
    ASSERT_EQ(readToFolder(whole, dir.path()), Z38_SUCCESS);
    EXPECT_TRUE(whole.holds("05678"));
    EXPECT_EQ(readFile(dir.file("PESO.TXT")), "05678\r\n");
}

// A delivery folder on a file system with no room left: the reading fails,
// the old PESO.TXT stays whole, no flag and no staged file appear; with
// room again the next reading delivers.
class FullFileSystemTest : public DriverFaultTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        folder = dir.file("full");
        std::filesystem::create_directory(folder);
        if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override
    {
        DriverFaultTest::TearDown();
        if (mounted)
            umount2(folder.c_str(), MNT_DETACH);
    }

    // Writes a file until the file system has no room left.
    void fill()
    {
        std::FILE *filler = std::fopen((folder + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }

    std::string folder;
    bool mounted = false;
};

TEST_F(FullFileSystemTest, FailsAndKeepsTheOldWeight)
{
    openScale({"--weight", "00001"});
    WeightBuffer first;
    ASSERT_EQ(readToFolder(first, folder), Z38_SUCCESS);
    std::filesystem::remove(folder + "/OK.TXT");  // taken by a reader
    fill();

    sim->command("weight 00002");
    WeightBuffer full;
    EXPECT_NE(readToFolder(full, folder), Z38_SUCCESS);
    EXPECT_TRUE(full.untouched());
    EXPECT_EQ(readFile(folder + "/PESO.TXT"), "00001\r\n");
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"PESO.TXT", "filler"}));

    std::filesystem::remove(folder + "/filler");
    sim->command("weight 00003");
    WeightBuffer roomAgain;
    ASSERT_EQ(readToFolder(roomAgain, folder), Z38_SUCCESS);
    EXPECT_TRUE(roomAgain.holds("00003"));
    EXPECT_EQ(readFile(folder + "/PESO.TXT"), "00003\r\n");
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"OK.TXT", "PESO.TXT"}));
}

// A reader opens PESO.TXT over and over while 20 000 distinct weights are
// read and delivered: every file it sees is whole, never older than one it
// saw before, and every reading delivers its own weight.
TEST_F(DriverFaultTest, ReadersNeverSeeATornOrOlderWeight)
{
    openScale();
    std::atomic<bool> done = false;
    long seen = 0, torn = 0, older = 0;
    std::thread reader([&] {
        const std::string path = dir.file("PESO.TXT");
        int last = -1;
        while (!done) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char content[32];
            const ssize_t size = read(fd, content, sizeof content);
            close(fd);
            ++seen;
            const std::string text(content, size > 0 ? static_cast<std::size_t>(size) : 0);
            if (text.size() != 7 || text.substr(5) != "\r\n" ||
                text.find_first_not_of("0123456789") != 5) {
                ++torn;
                continue;
            }
            const int number = std::stoi(text.substr(0, 5));
            if (number < last)
                ++older;
            last = number;
        }
    });
    int lostOrStale = 0;
    for (int weight = 1; weight <= 20000; ++weight) {
        sim->command("weight " + numbered(weight));
        WeightBuffer buffer;
        if (readToFolder(buffer, dir.path()) != Z38_SUCCESS || !buffer.holds(numbered(weight)))
            ++lostOrStale;
    }
    done = true;
    reader.join();
    EXPECT_EQ(lostOrStale, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(older, 0);
    EXPECT_GT(seen, 0);
    RecordProperty("files_seen", static_cast<int>(seen));
}

}  // namespace
