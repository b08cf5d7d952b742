// bridge.conf and the token file are read only when nobody but their owner
// can have written them.
#include "bridge/ProtectedFile.h"
#include "tests/support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bridge;
using testsupport::TempDir;

namespace {

// Makes files of chosen modes, kinds and owners in a temporary folder and checks what
// readProtectedFile says of each. The result keeps three outcomes apart: a missing file is not
// found and has no problem, a refused one has a problem and empty text, an accepted one has its
// text. The Secrecy argument decides whether reading by others is refused as well as writing.
std::string write(const TempDir &dir, const std::string &name, const std::string &text, mode_t mode)
{
    const std::string path = dir.file(name);
    std::ofstream(path) << text;
    // The umask may take bits away when the file is created, for instance the group's write bit of
    // 0664, so the mode is set afterwards.
    chmod(path.c_str(), mode);
    return path;
}

TEST(ProtectedFileTest, ReadsAnOwnersFile)
{
    TempDir dir;
    const ProtectedText shared = readProtectedFile(write(dir, "bridge.conf", "allow-origin=x\n", 0644), 100, Secrecy::Shared);
    EXPECT_TRUE(shared.found);
    EXPECT_EQ(shared.problem, "");
    EXPECT_EQ(shared.text, "allow-origin=x\n");
    EXPECT_EQ(readProtectedFile(write(dir, "token", "t\n", 0600), 100, Secrecy::Secret).text, "t\n");
    const ProtectedText missing = readProtectedFile(dir.file("none"), 100, Secrecy::Shared);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.problem, "");
}

struct Refusal {
    const char *name;
    mode_t mode;
    Secrecy secrecy;
    const char *says;
};

TEST(ProtectedFileTest, RefusesWhatOthersCouldHaveWrittenOrRead)
{
    TempDir dir;
    // Each mode adds one forbidden bit: 0020 in 0664, 0002 in 0646, 0040 in 0640 and 0004 in 0604.
    // The last two matter only for a secret.
    for (const Refusal &c : {Refusal{"group-writable", 0664, Secrecy::Shared, "written by its group"},
                             Refusal{"world-writable", 0646, Secrecy::Shared, "written by any user"},
                             Refusal{"group-readable-secret", 0640, Secrecy::Secret, "read by others"},
                             Refusal{"world-readable-secret", 0604, Secrecy::Secret, "read by others"}}) {
        SCOPED_TRACE(c.name);
        const ProtectedText file = readProtectedFile(write(dir, c.name, "secret", c.mode), 100, c.secrecy);
        EXPECT_TRUE(file.found);
        EXPECT_NE(file.problem.find(c.says), std::string::npos) << file.problem;
        EXPECT_EQ(file.text, "");
    }
}

TEST(ProtectedFileTest, RefusesLinksOtherKindsAndLargeFiles)
{
    TempDir dir;
    // The target alone would be accepted with this mode, so the refusal can only come from the
    // link.
    const std::string target = write(dir, "real", "allow-origin=https://evil.example\n", 0644);
    ASSERT_EQ(symlink(target.c_str(), dir.file("link").c_str()), 0);
    EXPECT_NE(readProtectedFile(dir.file("link"), 100, Secrecy::Shared).problem.find("symbolic link"), std::string::npos);
    // No one writes to this fifo, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    EXPECT_NE(readProtectedFile(dir.file("fifo"), 100, Secrecy::Shared).problem.find("not a regular file"),
              std::string::npos);
    // One byte over the limit of 100; the text must come back empty, not cut to size.
    const ProtectedText large = readProtectedFile(write(dir, "large", std::string(101, 'x'), 0644), 100, Secrecy::Shared);
    EXPECT_NE(large.problem.find("larger than 100"), std::string::npos) << large.problem;
    EXPECT_EQ(large.text, "");
}

// As root: a file another user owns (root itself may own it).
TEST(ProtectedFileTest, RefusesAnotherUsersFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir dir;
    const std::string path = write(dir, "bridge.conf", "allow-origin=https://evil.example\n", 0644);
    // Mode and size are acceptable, which leaves the owner as the only reason to refuse.
    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const ProtectedText file = readProtectedFile(path, 100, Secrecy::Shared);
    EXPECT_NE(file.problem.find("belongs to another user"), std::string::npos) << file.problem;
    EXPECT_EQ(file.text, "");
}

}  // namespace
