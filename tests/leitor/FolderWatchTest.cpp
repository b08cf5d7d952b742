// Change notifications for the handshake files.
#include "tests/leitor/FolderFiles.h"
#include "leitor/FolderWatch.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using leitortest::deliverFile;
using leitortest::writeFile;

// Upper bound for a notification to arrive. The wait ends at the first signal, so a passing test
// does not spend these ten seconds.
constexpr int deadlineMs = 10000;

class FolderWatchTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Declared before the spy, which takes its address: members are built in this order and
    // destroyed in reverse.
    leitor::FolderWatch watch{{"OK.TXT", "PESO.TXT"}};
    QSignalSpy changes{&watch, &leitor::FolderWatch::changed};
};

TEST_F(FolderWatchTest, ReportsAFlagRenamedIntoPlaceOnceAndNothingElse)
{
    // The watch must be running before the writes below, or there would be no change to report.
    ASSERT_TRUE(watch.watch(dir.path() + "/"));
    writeFile(dir.file("Z38.INI"), "[CFG]\n");
    deliverFile(dir.file("OK.TXT"), "");  // its temporary name is of no interest either

    ASSERT_TRUE(changes.wait(deadlineMs));
    // The wait returns at the first signal. Handling the events still pending lets a second signal
    // show up before the count is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(FolderWatchTest, ReportsTheWeightFileWrittenInPlace)
{
    // The file exists before the watch starts, so the write below truncates and fills the same
    // file, with no creation or rename to notice.
    writeFile(dir.file("PESO.TXT"), "");
    ASSERT_TRUE(watch.watch(dir.path() + "/"));
    writeFile(dir.file("PESO.TXT"), "01234");
    EXPECT_TRUE(changes.wait(deadlineMs));
}

TEST_F(FolderWatchTest, ReportsTheEndOfTheWatchWhenTheFolderGoes)
{
    const std::string folder = dir.file("watched");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(watch.watch(folder + "/"));
    ASSERT_EQ(::rmdir(folder.c_str()), 0);

    ASSERT_TRUE(changes.wait(deadlineMs));
    EXPECT_FALSE(watch.watching());
    // Watching a missing folder is refused with false, and the refusal must not spoil the object:
    // the same one watches the path again once it is recreated.
    EXPECT_FALSE(watch.watch(folder + "/"));

    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_TRUE(watch.watch(folder + "/"));
}

TEST_F(FolderWatchTest, ReportsTheEndOfTheWatchWhenTheFolderIsMovedAway)
{
    const std::string folder = dir.file("watched");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(watch.watch(folder + "/"));
    // Unlike the removal above, the folder lives on under another name. The watch must end all the
    // same, since its path no longer leads there.
    ASSERT_EQ(std::rename(folder.c_str(), dir.file("elsewhere").c_str()), 0);

    ASSERT_TRUE(changes.wait(deadlineMs));
    EXPECT_FALSE(watch.watching());
}

struct FileSystemCase {
    // Also becomes the suffix of the test name, so it has to be unique and made of letters and
    // digits.
    const char *name;
    unsigned long type;
    bool notified;
};

// Lets GoogleTest print the case by name in its messages instead of dumping the bytes of the
// struct.
void PrintTo(const FileSystemCase &c, std::ostream *out) { *out << c.name; }

class FileSystemTypes : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(FileSystemTypes, ChangesAreNotifiedOnlyWhereThisKernelSeesEveryWrite)
{
    EXPECT_EQ(leitor::changesAreNotified(GetParam().type), GetParam().notified);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSystemTypes,
                         ::testing::Values(FileSystemCase{"Ext4", 0xef53, true},
                                           FileSystemCase{"Tmpfs", 0x01021994, true},
                                           FileSystemCase{"Btrfs", 0x9123683e, true},
                                           FileSystemCase{"Xfs", 0x58465342, true},
                                           FileSystemCase{"Overlay", 0x794c7630, true},
                                           FileSystemCase{"Nfs", 0x6969, false},
                                           FileSystemCase{"Cifs", 0xff534d42, false},
                                           FileSystemCase{"Smb2", 0xfe534d42, false},
                                           FileSystemCase{"Fuse", 0x65735546, false},
                                           FileSystemCase{"NineP", 0x01021997, false}),
                         [](const ::testing::TestParamInfo<FileSystemCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
