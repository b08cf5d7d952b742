// One handshake step against a real folder, with a writer stepping in
// between the step's own file operations.
#include "tests/leitor/FolderFiles.h"
#include "leitor/HandshakeFolder.h"
#include "tests/support/TestSupport.h"

#include "tests/leitor/FileModesEnforced.h"
#include "platform/core/LineSplit.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using leitortest::deliverFile;
using leitortest::leasesWorkIn;
using leitortest::present;
using leitortest::touchFile;
using leitortest::writeFile;

// Gives 0 when the file cannot be looked up, so a test comparing inodes should first rule out 0.
// The tests use it to tell a file that stayed in place from another one renamed over its name.
ino_t inodeOf(const std::string &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}


// Runs single steps on a temporary folder and records the line each one shows. The recorded value
// is not reset between steps, so after a step that shows nothing it still holds the earlier line.
class HandshakeStep : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Ends with a slash because file names are appended to it directly. It is initialised from
    // dir, which therefore has to be declared first.
    std::string folder = dir.path() + "/";
    std::optional<std::string> shown;

    // Passes on the result of the step. In these tests true means that a flag was left in place
    // for a newer weight, so another step is due; false covers both a finished handshake and no
    // flag at all.
    bool step(const leitor::HandshakeFolder &files)
    {
        return leitor::handshakeStep(files, [this](const std::string &line1) { shown = line1; });
    }
    std::string path(std::string_view name) const { return folder + std::string(name); }
};

// A writer that puts the flag down right after the step has looked for it.
class FlagLandsAfterCheck : public leitor::HandshakeFolder {
public:
    using HandshakeFolder::HandshakeFolder;
    std::optional<leitor::FileIdentity> identify(std::string_view name) const override
    {
        // Looks before writing, so the step is told that there is no flag although one is on disk
        // by the time it gets the answer.
        const auto found = HandshakeFolder::identify(name);
        if (name == leitor::flagFileName && !found && !landed_) {
            writeFile(pathOf(leitor::flagFileName), "");
            landed_ = true;
        }
        return found;
    }

private:
    // Limits the writer to one flag; otherwise a later look would bring the flag back after the
    // step had consumed it. Mutable because the overridden method is const.
    mutable bool landed_ = false;
};

TEST_F(HandshakeStep, FlagArrivingAfterTheCheckIsKeptForTheNextStep)
{
    writeFile(dir.file("PESO.TXT"), "01234\r\n");
    const FlagLandsAfterCheck files(folder);

    EXPECT_FALSE(step(files));
    EXPECT_TRUE(present(dir.file("OK.TXT"))) << "the step deleted a flag it never saw";
    EXPECT_FALSE(shown);

    // The second look finds the flag: the weight is shown without its line ending and the flag is
    // removed.
    EXPECT_FALSE(step(files));
    EXPECT_EQ(shown, "01234");
    EXPECT_FALSE(present(dir.file("OK.TXT")));
}

// The weight file was a regular file when checked and is a FIFO by the time
// it is opened: the read must not wait for a writer that never comes.
class WeightFileLooksRegular : public leitor::HandshakeFolder {
public:
    using HandshakeFolder::HandshakeFolder;
    std::optional<leitor::FileIdentity> identify(std::string_view name) const override
    {
        // Answers without looking at the disk, so the step goes on to open what is really a FIFO.
        if (name == leitor::weightFileName)
            return leitor::FileIdentity{};
        return HandshakeFolder::identify(name);
    }
};

TEST_F(HandshakeStep, WeightFileTurnedIntoAFifoIsRefusedWithoutWaiting)
{
    // A FIFO without a writer blocks a plain open for reading, so a step that opened it that way
    // would hang here rather than fail.
    ASSERT_EQ(::mkfifo(dir.file("PESO.TXT").c_str(), 0644), 0);
    writeFile(dir.file("OK.TXT"), "");
    const WeightFileLooksRegular files(folder);

    try {
        step(files);
        FAIL() << "a FIFO was read as the weight file";
    } catch (const leitor::FileError &error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file " + dir.file("PESO.TXT"));
    }
    // A failed read leaves the flag where it is, so the weight can still be picked up by a later
    // step.
    EXPECT_TRUE(present(dir.file("OK.TXT")));
    EXPECT_FALSE(shown);
}

// A writer that delivers while the step is between reading PESO.TXT and
// claiming the flag.
class DeliveryBeforeTheClaim : public leitor::HandshakeFolder {
public:
    DeliveryBeforeTheClaim(std::string folder, std::function<void()> deliver)
        : HandshakeFolder(std::move(folder)), deliver_(std::move(deliver))
    {
    }
    bool claimFlag(const leitor::FileIdentity &seen, const leitor::WeightFile *weightRead) const override
    {
        // Emptied before it is called, so the delivery happens at the first claim and later claims
        // go through undisturbed.
        if (deliver_)
            std::exchange(deliver_, nullptr)();
        return HandshakeFolder::claimFlag(seen, weightRead);
    }

private:
    mutable std::function<void()> deliver_;
};

// One way for a newer weight to arrive too late for the step that is running. Each case delivers
// 00200 after the step has read the folder.
struct LateDelivery {
    const char *name;
    bool weightFileAtFirst;  // PESO.TXT there when the step begins
    // What the writer does between the read and the claim, in the folder.
    std::function<void(const std::string &folder)> deliver;
    bool flagComesLater;  // the writer puts its flag down after the first step
};

void PrintTo(const LateDelivery &c, std::ostream *out) { *out << c.name; }

class NewerWeightBeforeTheClaim : public HandshakeStep, public ::testing::WithParamInterface<LateDelivery> {};

TEST_P(NewerWeightBeforeTheClaim, IsShownByTheNextStepAndItsFlagKeptUntilThen)
{
    const LateDelivery &delivery = GetParam();
    if (delivery.weightFileAtFirst)
        writeFile(path("PESO.TXT"), "00100\r\n");
    writeFile(path("OK.TXT"), "");
    // The lambda refers to the case and to the fixture's folder, both of which outlive this
    // object.
    const DeliveryBeforeTheClaim files(folder, [&] { delivery.deliver(folder); });

    EXPECT_TRUE(step(files)) << "a flag must be left for the newer weight";
    // The first step shows what it read before the delivery: 00100, or nothing when there was no
    // weight file. The newer weight must not slip in here.
    EXPECT_EQ(shown, delivery.weightFileAtFirst ? std::optional<std::string>("00100") : std::nullopt);
    EXPECT_TRUE(present(path("OK.TXT")));
    EXPECT_FALSE(present(path(leitor::claimedFlagName)));

    EXPECT_FALSE(step(files));
    EXPECT_EQ(shown, "00200");
    EXPECT_FALSE(present(path("OK.TXT")));
    // Here the second step already used up the old flag for 00200. The writer's own flag then
    // arrives and shows the same weight once more, which also has to end with the flag removed.
    if (delivery.flagComesLater) {
        deliverFile(path("OK.TXT"), "");
        EXPECT_FALSE(step(files));
        EXPECT_EQ(shown, "00200");
        EXPECT_FALSE(present(path("OK.TXT")));
    }
    EXPECT_FALSE(present(path(leitor::claimedFlagName)));
    EXPECT_EQ(testsupport::readFile(path("PESO.TXT")), "00200\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewerWeightBeforeTheClaim,
    ::testing::Values(
        LateDelivery{"BothRenamedIntoPlace", true,
                     [](const std::string &f) {
                         // Weight first, flag last, in all cases that deliver both: the flag
                         // announces a weight that is already complete.
                         deliverFile(f + "PESO.TXT", "00200\r\n");
                         deliverFile(f + "OK.TXT", "");
                     },
                     false},
        LateDelivery{"FlagTouchedInPlace", true,
                     [](const std::string &f) {
                         deliverFile(f + "PESO.TXT", "00200\r\n");
                         // The flag keeps its inode, so a comparison of inodes alone would take it
                         // for the flag already seen.
                         touchFile(f + "OK.TXT");
                     },
                     false},
        LateDelivery{"FlagWrittenInPlace", true,
                     [](const std::string &f) {
                         deliverFile(f + "PESO.TXT", "00200\r\n");
                         // Opening with truncation reuses the existing file, so here too the inode
                         // stays the same and so does the size of zero.
                         writeFile(f + "OK.TXT", "");
                     },
                     false},
        LateDelivery{"FlagStillToCome", true, [](const std::string &f) { deliverFile(f + "PESO.TXT", "00200\r\n"); },
                     true},
        LateDelivery{"WeightFileWhereThereWasNone", false,
                     [](const std::string &f) {
                         deliverFile(f + "PESO.TXT", "00200\r\n");
                         deliverFile(f + "OK.TXT", "");
                     },
                     false}),
    [](const ::testing::TestParamInfo<LateDelivery> &info) { return std::string(info.param.name); });

// A delivery lands while the claimed flag is being checked: the flag taken
// is a newer one, and an even newer one is already back in place.
class DeliveriesDuringTheClaim : public leitor::HandshakeFolder {
public:
    using HandshakeFolder::HandshakeFolder;
    bool claimFlag(const leitor::FileIdentity &seen, const leitor::WeightFile *weightRead) const override
    {
        // Arms one delivery for each of the first two claims. The third claim finds the count at 2
        // and runs undisturbed, which lets the test come to an end.
        armed_ = deliveries_ < 2;
        return HandshakeFolder::claimFlag(seen, weightRead);
    }
    // Once the flag is claimed, the step first looks at what it took.
    std::optional<leitor::FileIdentity> identify(std::string_view name) const override
    {
        // Disarmed by the first look at the claimed name, so further looks within the same claim
        // deliver nothing. The new flag lands under the free name while the claimed one still
        // exists.
        if (name == leitor::claimedFlagName && std::exchange(armed_, false)) {
            ++deliveries_;
            deliverFile(pathOf("PESO.TXT"), deliveries_ == 1 ? "00200\r\n" : "00300\r\n");
            deliverFile(pathOf("OK.TXT"), "");
        }
        return HandshakeFolder::identify(name);
    }

private:
    mutable int deliveries_ = 0;
    mutable bool armed_ = false;
};

TEST_F(HandshakeStep, FlagPutBackNeverReplacesANewerOne)
{
    writeFile(path("PESO.TXT"), "00100\r\n");
    writeFile(path("OK.TXT"), "");
    const DeliveriesDuringTheClaim files(folder);

    EXPECT_TRUE(step(files));
    EXPECT_EQ(shown, "00100");
    EXPECT_FALSE(present(path(leitor::claimedFlagName)));
    // This is the flag that came with 00200. Its inode is kept to recognise it after the next
    // step.
    const ino_t newest = inodeOf(path("OK.TXT"));
    ASSERT_NE(newest, 0u);

    // The second step claims the flag of 00200, which 00300 replaces meanwhile.
    EXPECT_TRUE(step(files));
    EXPECT_EQ(shown, "00200");
    EXPECT_FALSE(present(path(leitor::claimedFlagName)));
    // The flag in place must be the one of 00300, not the claimed one put back over it. The older
    // flag still existed under its claimed name when the newer was created, so the two cannot
    // share an inode number.
    EXPECT_NE(inodeOf(path("OK.TXT")), newest);

    EXPECT_FALSE(step(files));
    EXPECT_EQ(shown, "00300");
    EXPECT_FALSE(present(path("OK.TXT")));
}

TEST_F(HandshakeStep, WeightFileStaysClosedToWritersUntilItsFlagIsClaimed)
{
    // A file system that grants no leases cannot keep writers out, so there would be nothing to
    // check.
    if (!leasesWorkIn(folder))
        GTEST_SKIP() << "no leases on the file system of " << folder;
    writeFile(path("PESO.TXT"), "00100\r\n");
    writeFile(path("OK.TXT"), "");
    int writerErrno = 0;
    const DeliveryBeforeTheClaim files(folder, [&] {
        // A writer's open would wait for the lease; this one asks not to.
        const int fd = ::open(path("PESO.TXT").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // Taken right after the open, before another call can change errno. It stays 0 if the open
        // succeeds, which fails the check below.
        writerErrno = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
    });

    // The refused open changed nothing in the file, so the claim succeeds and no flag is left
    // over.
    EXPECT_FALSE(step(files));
    EXPECT_EQ(writerErrno, EWOULDBLOCK);
    EXPECT_EQ(shown, "00100");
    const int fd = ::open(path("PESO.TXT").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "the lease outlived the step";
    ::close(fd);
}

TEST_F(HandshakeStep, WeightFileHeldOpenForWritingIsRefusedUntilTheWriterCloses)
{
    if (!leasesWorkIn(folder))
        GTEST_SKIP() << "no leases on the file system of " << folder;
    writeFile(path("PESO.TXT"), "001");
    writeFile(path("OK.TXT"), "");
    const leitor::HandshakeFolder files(folder);
    // Opens the file without truncating it, so the unfinished "001" stays readable. A read lease
    // is refused while a file is open for writing, and that is how the writer can be noticed.
    leitortest::WriterHoldingFile writer(path("PESO.TXT"));

    // Repeated to show that a refusal leaves nothing behind that would let a later attempt through
    // while the writer is still there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            step(files);
            FAIL() << "a weight file still being written was read";
        } catch (const leitor::FileError &error) {
            EXPECT_EQ(std::string(error.what()), "Cannot open file " + path("PESO.TXT"));
        }
    }
    EXPECT_TRUE(present(path("OK.TXT")));
    EXPECT_FALSE(shown);

    // This helper closes its own descriptor, but the other process still holds the file open until
    // it is released.
    writeFile(path("PESO.TXT"), "00100\r\n");  // what the writer meant to write
    // Returns after the process has ended, so its descriptor is surely closed before the next step
    // asks for a lease.
    writer.release();
    EXPECT_FALSE(step(files));
    EXPECT_EQ(shown, "00100");
    EXPECT_FALSE(present(path("OK.TXT")));
}

// Where no lease can be had for another reason than a writer (here another
// user's file, with CAP_LEASE lowered), the file is read without one.
TEST_F(HandshakeStep, WeightFileWithoutALeaseIsReadAsAnyReaderWould)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the file to another user needs root";
    writeFile(path("PESO.TXT"), "00100\r\n");
    ASSERT_EQ(::chown(path("PESO.TXT").c_str(), 65534, 65534), 0);
    writeFile(path("OK.TXT"), "");
    const leitor::HandshakeFolder files(folder);
    // With a writer present, a step that could ask for a lease would refuse the file, as in the
    // test above. Here the lease fails over ownership instead, and that must not count as a
    // writer.
    leitortest::WriterHoldingFile writer(path("PESO.TXT"));
    {
        // Root could otherwise lease the file despite its owner. The block ends the restriction
        // before the final checks.
        const LeasesOnlyOnOwnFiles noLease;
        {
            // Held in a block of its own, so this reading is closed before the step opens the file
            // again.
            const auto weight = files.openWeightFile();
            EXPECT_FALSE(weight->leased());
        }
        EXPECT_FALSE(step(files));
    }
    EXPECT_EQ(shown, "00100");
    EXPECT_FALSE(present(path("OK.TXT")));
}

TEST_F(HandshakeStep, LineOneLongerThanTheCapShowsItsFirstBytes)
{
    // The first line runs 5000 bytes past the cap. The result must be exactly the cap's length,
    // with neither the rest of that line nor the 00100 of the second line.
    writeFile(path("PESO.TXT"), std::string(leitor::lineOneCap + 5000, 'W') + "\r\n00100\r\n");
    writeFile(path("OK.TXT"), "");
    EXPECT_FALSE(step(leitor::HandshakeFolder(folder)));
    EXPECT_EQ(shown, std::string(leitor::lineOneCap, 'W'));
    EXPECT_FALSE(present(path("OK.TXT")));
}

TEST_F(HandshakeStep, ClaimLeftByAnEndedRunIsAFlagAgain)
{
    writeFile(path("PESO.TXT"), "00100\r\n");
    // A claimed flag without OK.TXT is what remains when a run ends between claiming the flag and
    // removing it.
    writeFile(path(leitor::claimedFlagName), "");
    const leitor::HandshakeFolder files(folder);
    files.recoverClaimedFlag();

    EXPECT_TRUE(present(path("OK.TXT")));
    EXPECT_FALSE(present(path(leitor::claimedFlagName)));
    EXPECT_FALSE(step(files));
    EXPECT_EQ(shown, "00100");
    // The whole folder is compared, so a leftover claim or temporary file would also fail the
    // test.
    EXPECT_EQ(testsupport::listFolder(dir.path()), std::vector<std::string>{"PESO.TXT"});
}

TEST_F(HandshakeStep, FolderBearingTheClaimNameIsLeftAlone)
{
    // A folder can be renamed as easily as a file, so without a check of its kind it would turn up
    // as OK.TXT.
    ASSERT_EQ(::mkdir(path(leitor::claimedFlagName).c_str(), 0755), 0);
    leitor::HandshakeFolder(folder).recoverClaimedFlag();
    EXPECT_FALSE(present(path("OK.TXT")));
    EXPECT_TRUE(present(path(leitor::claimedFlagName)));
}

TEST_F(HandshakeStep, ClaimLeftBesideANewerFlagIsDropped)
{
    writeFile(path("OK.TXT"), "");
    // Taken before the recovery: a claim renamed over the flag would bring its own inode along,
    // though both files are empty and look alike.
    const ino_t newer = inodeOf(path("OK.TXT"));
    writeFile(path(leitor::claimedFlagName), "");
    leitor::HandshakeFolder(folder).recoverClaimedFlag();

    EXPECT_FALSE(present(path(leitor::claimedFlagName)));
    EXPECT_EQ(inodeOf(path("OK.TXT")), newer);
}

}  // namespace
