// PESO.TXT and OK.TXT written through staged files, and the leftovers of
// deliveries killed part-way cleared by the next one.
#include "tests/support/TestSupport.h"
#include "driver/WeightDelivery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

using namespace testsupport;
using namespace z38driver;

namespace {

class WeightDeliveryTest : public ::testing::TestWithParam<Staging> {
protected:
    TempDir dir;
};

TEST_P(WeightDeliveryTest, WritesTheWeightThenTheFlagReadableByAll)
{
    ASSERT_TRUE(deliverToFile(dir.path(), "00042", GetParam()));
    ASSERT_TRUE(deliverToFile(dir.path() + "/", " 1.5 ", GetParam()));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"OK.TXT", "PESO.TXT"}));
    EXPECT_EQ(readFile(dir.file("PESO.TXT")), " 1.5 \r\n");
    EXPECT_EQ(readFile(dir.file("OK.TXT")), "");
    for (const char *name : {"PESO.TXT", "OK.TXT"}) {
        struct stat info{};
        ASSERT_EQ(stat(dir.file(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u) << name;
    }
}

// The files are readable by all whatever the umask of the program that
// delivers: one that takes the read bits away, one that takes nothing.
TEST_P(WeightDeliveryTest, FilesAreReadableByAllWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(0077), mode_t(0027), mode_t(0), mode_t(0022)}) {
        TempDir folder;
        const mode_t before = umask(mask);
        const bool first = !!deliverToFile(folder.path(), "00001", GetParam());
        const bool second = !!deliverToFile(folder.path(), "00002", GetParam());  // over both files
        umask(before);
        ASSERT_TRUE(first && second) << std::oct << mask;
        for (const char *name : {"PESO.TXT", "OK.TXT"}) {
            struct stat info{};
            ASSERT_EQ(stat(folder.file(name).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0644u) << name << " with umask " << std::oct << mask;
        }
        // The flag taken, a new one is created.
        ASSERT_EQ(unlink(folder.file("OK.TXT").c_str()), 0);
        umask(mask);
        const bool third = !!deliverToFile(folder.path(), "00003", GetParam());
        umask(before);
        ASSERT_TRUE(third);
        struct stat flag{};
        ASSERT_EQ(stat(folder.file("OK.TXT").c_str(), &flag), 0);
        EXPECT_EQ(flag.st_mode & 07777, 0644u) << "new OK.TXT with umask " << std::oct << mask;
    }
}

// Whatever bears the name OK.TXT before a delivery, the delivery leaves an
// empty regular file readable by all there, and touches nothing else. A
// flag not yet taken is kept and touched, so it counts as new.
TEST_P(WeightDeliveryTest, RaisesTheFlagWhateverBearsItsName)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &folder)> prepare;
        bool keptAndTouched;
    };
    const auto longAgo = [](const std::string &path) {
        const timespec times[2] = {{0, 0}, {0, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    const auto emptyFile = [](const std::string &path, mode_t mode) {
        std::ofstream(path).close();
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    const std::vector<Case> cases = {
        {"a flag not yet taken",
         [&](const std::string &f) { emptyFile(f + "/OK.TXT", 0644), longAgo(f + "/OK.TXT"); }, true},
        {"a file with content", [](const std::string &f) { std::ofstream(f + "/OK.TXT") << "old"; }, false},
        {"an empty file only its owner reads", [&](const std::string &f) { emptyFile(f + "/OK.TXT", 0600); }, false},
        {"a second name of another file",
         [&](const std::string &f) {
             emptyFile(f + "/other", 0644);
             longAgo(f + "/other");
             ASSERT_EQ(link((f + "/other").c_str(), (f + "/OK.TXT").c_str()), 0);
         },
         false},
        {"a link to another file",
         [&](const std::string &f) {
             emptyFile(f + "/other", 0644);
             longAgo(f + "/other");
             std::filesystem::create_symlink(f + "/other", f + "/OK.TXT");
         },
         false},
        {"a pipe nobody reads", [](const std::string &f) { ASSERT_EQ(mkfifo((f + "/OK.TXT").c_str(), 0644), 0); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file(std::to_string(&c - cases.data()));
        std::filesystem::create_directory(folder);
        c.prepare(folder);
        struct stat before{};
        ASSERT_EQ(lstat((folder + "/OK.TXT").c_str(), &before), 0);

        ASSERT_TRUE(deliverToFile(folder, "00042", GetParam()));

        struct stat after{};
        ASSERT_EQ(lstat((folder + "/OK.TXT").c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_mode & 07777, 0644u);
        EXPECT_EQ(after.st_size, 0);
        EXPECT_EQ(after.st_nlink, 1u);
        EXPECT_EQ(after.st_ino == before.st_ino, c.keptAndTouched);
        if (c.keptAndTouched) {
            EXPECT_GT(after.st_mtim.tv_sec, 0);
        }
        EXPECT_EQ(readFile(folder + "/PESO.TXT"), "00042\r\n");
        std::vector<std::string> expected = {"OK.TXT", "PESO.TXT"};
        if (std::filesystem::exists(folder + "/other")) {
            expected.push_back("other");
            struct stat other{};
            ASSERT_EQ(stat((folder + "/other").c_str(), &other), 0);
            EXPECT_EQ(other.st_size, 0);
            EXPECT_EQ(other.st_mtim.tv_sec, 0) << "the other file was touched";
        }
        EXPECT_EQ(listFolder(folder), expected);
    }
}

// A PESO.TXT that cannot be replaced: the delivery fails, leaves no staged
// file and writes no flag.
TEST_P(WeightDeliveryTest, FailureLeavesNothingBehind)
{
    std::filesystem::create_directories(dir.file("PESO.TXT") + "/in-the-way");
    const Outcome delivered = deliverToFile(dir.path(), "00042", GetParam());
    EXPECT_FALSE(delivered);
    EXPECT_NE(delivered.why().find("PESO.TXT"), std::string::npos) << delivered.why();
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"PESO.TXT"}));
}

TEST_P(WeightDeliveryTest, MissingFolderFails)
{
    const Outcome delivered = deliverToFile(dir.file("missing"), "00042", GetParam());
    EXPECT_FALSE(delivered);
    EXPECT_NE(delivered.why().find("No such file or directory"), std::string::npos) << delivered.why();
}

// What lies in the folder before a delivery, and whether it is still there
// after: only unlocked regular files with exactly a staged name of ours go.
TEST_P(WeightDeliveryTest, RemovesOnlyLeftoversNobodyHolds)
{
    const std::vector<std::string> leftovers = {".PESO.TXT.a1B2c3", ".OK.TXT.zzzzzz", ".PESO.TXT.000000"};
    const std::vector<std::string> others = {
        ".PESO.TXT.abc",      // too short for a staged name
        ".PESO.TXT.abcdefg",  // too long
        ".PESO.TXT.ab-c12",   // not a staged name's character
        "PESO.TXT.abc123",    // not hidden
        ".LEITOR.TXT.abc123", // another file's
        ".Z38.INI.abc123",    // another program's staged file
    };
    for (const std::string &name : leftovers)
        std::ofstream(dir.file(name)) << "0000";
    for (const std::string &name : others)
        std::ofstream(dir.file(name)) << "keep";
    std::filesystem::create_directory(dir.file(".PESO.TXT.dir123"));
    std::ofstream(dir.file("target")) << "keep";
    std::filesystem::create_symlink(dir.file("target"), dir.file(".PESO.TXT.lnk123"));
    // A living writer's staged file is locked: it stays.
    std::ofstream(dir.file(".PESO.TXT.held12")) << "0004";
    const int held = open(dir.file(".PESO.TXT.held12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    ASSERT_TRUE(deliverToFile(dir.path(), "00042", GetParam()));
    close(held);

    std::vector<std::string> expected = others;
    for (const char *kept : {".PESO.TXT.dir123", ".PESO.TXT.lnk123", ".PESO.TXT.held12", "target", "OK.TXT",
                             "PESO.TXT"})
        expected.push_back(kept);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFolder(dir.path()), expected);
    EXPECT_EQ(readFile(dir.file("target")), "keep");

    // Once its writer is gone, the next delivery clears it too.
    ASSERT_TRUE(deliverToFile(dir.path(), "00043", GetParam()));
    EXPECT_FALSE(fileExists(dir.file(".PESO.TXT.held12")));
}

// Which deliveries of a series look for leftovers: the first, the first
// into another folder, the one after a failure, and every interval-th.
TEST(LeftoverSweepTest, LooksAtTheStartAfterAChangeAfterAFailureAndAtEachInterval)
{
    struct Step {
        const char *folder;
        bool failedBefore;
        unsigned repeat;  // deliveries alike in a row
        unsigned looks;   // how many of them look
    };
    const Step series[] = {
        {"a", false, 1, 1},                             // the first delivery
        {"a", false, LeftoverSweep::interval - 1, 0},   // the rest of its interval
        {"a", false, 1, 1},                             // the interval-th after the last look
        {"a", false, 5, 0},
        {"b", false, 1, 1},                             // another folder
        {"a", false, 1, 1},                             // and back
        {"a", true, 1, 1},                              // after a failed delivery
        {"a", false, LeftoverSweep::interval * 3, 3},   // once an interval, however long it reads
    };
    LeftoverSweep sweep;
    for (const Step &step : series) {
        if (step.failedBefore)
            sweep.failed();
        unsigned looks = 0;
        for (unsigned i = 0; i < step.repeat; ++i)
            looks += sweep.next(step.folder) == Leftovers::Remove ? 1 : 0;
        EXPECT_EQ(looks, step.looks) << "folder " << step.folder << ", " << step.repeat << " deliveries";
    }
}

// A delivery told to keep leftovers lists nothing and removes nothing; the
// weight and its flag come as always.
TEST_P(WeightDeliveryTest, DeliveryThatKeepsLeftoversStillDelivers)
{
    std::ofstream(dir.file(".PESO.TXT.left12")) << "0004";
    ASSERT_TRUE(deliverToFile(dir.path(), "00042", GetParam(), Leftovers::Keep));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{".PESO.TXT.left12", "OK.TXT", "PESO.TXT"}));
    EXPECT_EQ(readFile(dir.file("PESO.TXT")), "00042\r\n");
    ASSERT_TRUE(deliverToFile(dir.path(), "00043", GetParam(), Leftovers::Remove));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"OK.TXT", "PESO.TXT"}));
}

// No room left: the delivery fails, the old PESO.TXT stays whole, and
// neither a staged file nor a flag appears.
TEST_P(WeightDeliveryTest, FullFileSystemKeepsTheOldWeight)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string folder = dir.file("full");
    std::filesystem::create_directory(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{folder};

    ASSERT_TRUE(deliverToFile(folder, "00001", GetParam()));
    std::filesystem::remove(folder + "/OK.TXT");
    {
        std::ofstream filler(folder + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    const Outcome delivered = deliverToFile(folder, "00002", GetParam());
    EXPECT_FALSE(delivered);
    EXPECT_NE(delivered.why().find("No space left on device"), std::string::npos) << delivered.why();
    EXPECT_EQ(readFile(folder + "/PESO.TXT"), "00001\r\n");
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"PESO.TXT", "filler"}));
}

struct stat statOf(const std::string &path)
{
    struct stat info{};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// A weight at rest: the same weight again leaves PESO.TXT as it is (the
// same file, never written again) and only moves its modification time;
// the flag comes with every delivery, taken or not.
TEST_P(WeightDeliveryTest, SameWeightAgainKeepsTheFileAndMovesItsTime)
{
    WrittenWeight written;
    ASSERT_TRUE(deliverToFile(dir.path(), "00500", GetParam(), Leftovers::Remove, &written));
    const struct stat first = statOf(dir.file("PESO.TXT"));
    for (int delivery = 0; delivery < 3; ++delivery) {
        ASSERT_EQ(unlink(dir.file("OK.TXT").c_str()), 0);  // a reader takes the flag
        // The next delivery comes at a later tick of the clock that stamps files.
        struct timespec now{};
        do
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
        while (now.tv_sec == first.st_mtim.tv_sec && now.tv_nsec <= first.st_mtim.tv_nsec);
        const struct stat before = statOf(dir.file("PESO.TXT"));
        ASSERT_TRUE(deliverToFile(dir.path(), "00500", GetParam(), Leftovers::Keep, &written));
        const struct stat after = statOf(dir.file("PESO.TXT"));
        EXPECT_EQ(after.st_ino, first.st_ino) << "written again";
        EXPECT_TRUE(after.st_mtim.tv_sec > before.st_mtim.tv_sec ||
                    (after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec > before.st_mtim.tv_nsec))
            << "modification time did not move";
        EXPECT_TRUE(fileExists(dir.file("OK.TXT")));
        EXPECT_EQ(readFile(dir.file("PESO.TXT")), "00500\r\n");
    }
    // Another weight, another folder string: written as always.
    ASSERT_TRUE(deliverToFile(dir.path(), "00501", GetParam(), Leftovers::Keep, &written));
    EXPECT_NE(statOf(dir.file("PESO.TXT")).st_ino, first.st_ino);
    EXPECT_EQ(readFile(dir.file("PESO.TXT")), "00501\r\n");
    const ino_t second = statOf(dir.file("PESO.TXT")).st_ino;
    ASSERT_TRUE(deliverToFile(dir.path() + "/", "00501", GetParam(), Leftovers::Keep, &written));
    EXPECT_NE(statOf(dir.file("PESO.TXT")).st_ino, second);
}

// Whatever someone else did to PESO.TXT between two deliveries of the same
// weight, the second puts a new whole file with that weight in its place.
TEST_P(WeightDeliveryTest, SameWeightAfterSomeoneTouchedTheFileWritesItAnew)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &peso)> interfere;
    };
    const Case cases[] = {
        {"replaced by another file with the same content",
         [](const std::string &peso) {
             std::ofstream(peso + ".other") << "00500\r\n";
             ASSERT_EQ(rename((peso + ".other").c_str(), peso.c_str()), 0);
         }},
        {"replaced by another weight", [](const std::string &peso) { std::ofstream(peso) << "00999\r\n"; }},
        {"changed in place, same size",
         [](const std::string &peso) {
             std::fstream file(peso, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(2);
             file << "7";
         }},
        {"rewritten in place with the same bytes",
         [](const std::string &peso) {
             std::fstream file(peso, std::ios::in | std::ios::out | std::ios::binary);
             file << "00500\r\n";
         }},
        {"truncated", [](const std::string &peso) { ASSERT_EQ(truncate(peso.c_str(), 3), 0); }},
        {"emptied", [](const std::string &peso) { ASSERT_EQ(truncate(peso.c_str(), 0), 0); }},
        {"grown", [](const std::string &peso) { std::ofstream(peso, std::ios::app) << "00001\r\n"; }},
        {"removed", [](const std::string &peso) { ASSERT_EQ(unlink(peso.c_str()), 0); }},
        {"made unreadable by others", [](const std::string &peso) { ASSERT_EQ(chmod(peso.c_str(), 0600), 0); }},
        {"given a second name", [](const std::string &peso) { ASSERT_EQ(link(peso.c_str(), (peso + ".2").c_str()), 0); }},
        {"replaced by a link to another file",
         [](const std::string &peso) {
             std::ofstream(peso + ".target") << "00500\r\n";
             ASSERT_EQ(unlink(peso.c_str()), 0);
             ASSERT_EQ(symlink((peso + ".target").c_str(), peso.c_str()), 0);
         }},
        {"touched", [](const std::string &peso) { ASSERT_EQ(utimensat(AT_FDCWD, peso.c_str(), nullptr, 0), 0); }},
    };
    for (const Case &c : cases) {
        TempDir folder;
        const std::string peso = folder.file("PESO.TXT");
        WrittenWeight written;
        ASSERT_TRUE(deliverToFile(folder.path(), "00500", GetParam(), Leftovers::Remove, &written)) << c.what;
        c.interfere(peso);
        if (::testing::Test::HasFatalFailure())
            return;
        struct stat before{};
        const bool present = lstat(peso.c_str(), &before) == 0;
        ASSERT_TRUE(deliverToFile(folder.path(), "00500", GetParam(), Leftovers::Keep, &written)) << c.what;
        const struct stat after = statOf(peso);
        EXPECT_TRUE(S_ISREG(after.st_mode)) << c.what;
        EXPECT_EQ(after.st_mode & 07777, 0644u) << c.what;
        EXPECT_EQ(after.st_nlink, 1u) << c.what;
        if (present) {
            EXPECT_NE(after.st_ino, before.st_ino) << c.what << ": not written anew";
        }
        EXPECT_EQ(readFile(peso), "00500\r\n") << c.what;
        EXPECT_TRUE(fileExists(folder.file("OK.TXT"))) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Stagings, WeightDeliveryTest, ::testing::Values(Staging::Unnamed, Staging::Named),
                         [](const auto &info) { return info.param == Staging::Unnamed ? "Unnamed" : "Named"; });

}  // namespace
