#include "RuntimeFolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::optional<std::string> variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setVariable(const char *name, const std::optional<std::string> &value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// Each case runs with its own XDG_RUNTIME_DIR and a TMPDIR of its own, and
// gives the process its environment back.
class RuntimeFolderTest : public testing::Test {
protected:
    void SetUp() override { ::setenv("TMPDIR", tmp_.c_str(), 1); }

    void TearDown() override
    {
        setVariable("XDG_RUNTIME_DIR", savedRuntime_);
        setVariable("TMPDIR", savedTmp_);
    }

    bool tmpIsEmpty() const { return fs::is_empty(tmp_); }

private:
    std::optional<std::string> savedRuntime_ = variable("XDG_RUNTIME_DIR");
    std::optional<std::string> savedTmp_ = variable("TMPDIR");
    const testsupport::TempDir tmpFolder_;  // made in the TMPDIR of the test run

protected:
    const std::string tmp_ = tmpFolder_.path();
};

// Without a session's folder (unset, or set to nothing): a new private one
// in TMPDIR, the user's, mode 0700, named in XDG_RUNTIME_DIR while the object
// lives; then removed with what was put in it, and the variable as before.
TEST_F(RuntimeFolderTest, MadePrivateWhenTheSessionNamesNone)
{
    for (const std::optional<std::string> &before : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(before ? "set to nothing" : "unset");
        setVariable("XDG_RUNTIME_DIR", before);
        std::string path;
        {
            const platform::RuntimeFolder folder;
            path = folder.privatePath();
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(variable("XDG_RUNTIME_DIR"), path);
            EXPECT_EQ(fs::path(path).parent_path(), fs::path(tmp_));

            struct stat info {};
            ASSERT_EQ(::lstat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_EQ(info.st_uid, ::geteuid());

            std::ofstream(path + "/left-behind") << "x";
            fs::create_directory(path + "/sub");
            fs::create_directory_symlink(tmp_, path + "/link-out");  // removed, never followed
        }
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(tmpIsEmpty());
        EXPECT_EQ(variable("XDG_RUNTIME_DIR"), before);
    }
}

// Two programs at once each get their own.
TEST_F(RuntimeFolderTest, EachRunGetsItsOwn)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    const platform::RuntimeFolder first;
    ::unsetenv("XDG_RUNTIME_DIR");
    const platform::RuntimeFolder second;
    ASSERT_FALSE(first.privatePath().empty());
    ASSERT_FALSE(second.privatePath().empty());
    EXPECT_NE(first.privatePath(), second.privatePath());
}

// The session's own folder is used as it is, whatever it holds.
TEST_F(RuntimeFolderTest, SessionFolderKept)
{
    const std::string session = tmp_ + "/session";
    fs::create_directory(session);
    ::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
    {
        const platform::RuntimeFolder folder;
        EXPECT_TRUE(folder.privatePath().empty());
        EXPECT_EQ(variable("XDG_RUNTIME_DIR"), session);
    }
    EXPECT_EQ(variable("XDG_RUNTIME_DIR"), session);
    EXPECT_TRUE(fs::is_directory(session));
}

// No folder can be made (TMPDIR names a folder that is not there): nothing
// changes and nothing is thrown; Qt then speaks for itself.
TEST_F(RuntimeFolderTest, NoFolderPossibleChangesNothing)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string missing = tmp_ + "/missing";
    ::setenv("TMPDIR", missing.c_str(), 1);
    {
        const platform::RuntimeFolder folder;
        EXPECT_TRUE(folder.privatePath().empty());
        EXPECT_EQ(variable("XDG_RUNTIME_DIR"), std::nullopt);
    }
    EXPECT_EQ(variable("XDG_RUNTIME_DIR"), std::nullopt);
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
