// The folder lock that keeps two updates of one file apart, and the sweep
// that tells a dead writer's staged file from a living one's, by name.
#include "tests/support/TestSupport.h"
#include "platform/os/StagedFile.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace testsupport;
using platform::os::Folder;

namespace {

// Whether another open of `path` could take an exclusive lock now.
bool lockableFromElsewhere(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return taken;
}

TEST(StagedFileTest, FolderLockIsHeldUntilTheFolderCloses)
{
    TempDir dir;
    {
        Folder folder;
        ASSERT_TRUE(folder.open(dir.path()));
        ASSERT_TRUE(folder.lock());
        EXPECT_FALSE(lockableFromElsewhere(dir.path()));
        // The folder's own files are replaced meanwhile as ever.
        EXPECT_TRUE(folder.replace("ports.conf", "COM1=/dev/ttyS0\n", {}));
    }
    EXPECT_TRUE(lockableFromElsewhere(dir.path()));
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"ports.conf"});
}

TEST(StagedFileTest, OpeningAMissingFolderSaysWhichAndThatItIsMissing)
{
    TempDir dir;
    Folder folder;
    const auto opened = folder.open(dir.file("nao-existe"));
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.missing());
    EXPECT_EQ(opened.message(), "cannot open folder '" + dir.file("nao-existe") + "': No such file or directory");
}

// Only unlocked regular files with exactly a staged name of one of the
// names asked for go.
TEST(StagedFileTest, LeftoversOfTheNamedFilesWhoseWriterIsGoneAreSwept)
{
    TempDir dir;
    const std::vector<std::string> swept{".A.TXT.abc123", ".B.TXT.ZZZZZZ"};
    const std::vector<std::string> kept{
        ".A.TXT.held01",    // a living writer's: locked
        ".C.TXT.abc123",    // another file's
        ".A.TXT.abc12",     // not a staged name: one character short
        ".A.TXT.abc-23",    // nor this: a character no suffix has
        "A.TXT",
    };
    for (const auto &names : {swept, kept})
        for (const auto &name : names)
            std::ofstream(dir.file(name)) << "x";
    const int held = ::open(dir.file(".A.TXT.held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Folder folder;
    ASSERT_TRUE(folder.open(dir.path()));
    folder.removeLeftovers({"A.TXT", "B.TXT"});
    ::close(held);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFolder(dir.path()), expected);
}

}  // namespace
