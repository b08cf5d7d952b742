// One user's records between the driver's runs: kept only in a folder of
// that user's alone, read back only from a regular file of a sane size.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/TestSupport.h"
#include "driver/os/posix/UserState.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace z38driver;
using drivertest::ScopedEnv;
using testsupport::TempDir;

namespace {

TEST(UserStateTest, KeptInAPrivateFolderOfTheRuntimeDirectory)
{
    const TempDir runtime;
    const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
    EXPECT_FALSE(readUserState("record").has_value());
    ASSERT_TRUE(writeUserState("record", "00123"));
    EXPECT_EQ(readUserState("record"), "00123");
    struct stat info{};
    ASSERT_EQ(stat(runtime.file("z38").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserStateTest, HomeCacheWithoutARuntimeDirectory)
{
    const TempDir home;
    const ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
    const ScopedEnv homeVariable("HOME", home.path().c_str());
    ASSERT_TRUE(writeUserState("record", "x"));
    EXPECT_EQ(testsupport::readFile(home.file(".cache/z38/record")), "x");
}

TEST(UserStateTest, FirstTimeForEachValue)
{
    const TempDir runtime;
    const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
    EXPECT_TRUE(firstTimeFor("told", "version 1"));
    EXPECT_FALSE(firstTimeFor("told", "version 1"));
    EXPECT_TRUE(firstTimeFor("told", "version 2"));
    EXPECT_TRUE(firstTimeFor("told", "version 1"));
    chmod(runtime.file("z38").c_str(), 0777);  // no record can be trusted: every time is the first
    EXPECT_TRUE(firstTimeFor("told", "version 1"));
    EXPECT_TRUE(firstTimeFor("told", "version 1"));
}

struct UnusableCase {
    const char *name;
    void (*spoil)(const std::string &folder);  // the folder the records go in
};

void PrintTo(const UnusableCase &c, std::ostream *out) { *out << c.name; }

class UnusableStateTest : public ::testing::TestWithParam<UnusableCase> {};

// A folder others may enter or write, or a record that is no regular file
// of a sane size: nothing is read (and nothing written into such a folder).
TEST_P(UnusableStateTest, NothingIsTaken)
{
    const TempDir runtime;
    const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
    ASSERT_TRUE(writeUserState("record", "00123"));
    GetParam().spoil(runtime.file("z38"));
    EXPECT_FALSE(readUserState("record").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, UnusableStateTest,
    ::testing::Values(
        UnusableCase{"FolderOpenToOthers", [](const std::string &folder) { chmod(folder.c_str(), 0755); }},
        UnusableCase{"FolderIsALink",
                     [](const std::string &folder) {
                         std::filesystem::rename(folder, folder + ".real");
                         std::filesystem::create_directory_symlink(folder + ".real", folder);
                     }},
        UnusableCase{"RecordIsALink",
                     [](const std::string &folder) {
                         std::filesystem::rename(folder + "/record", folder + "/real");
                         std::filesystem::create_symlink(folder + "/real", folder + "/record");
                     }},
        UnusableCase{"RecordTooLarge",
                     [](const std::string &folder) {
                         std::ofstream(folder + "/record") << std::string(maxUserStateSize + 1, '0');
                     }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
