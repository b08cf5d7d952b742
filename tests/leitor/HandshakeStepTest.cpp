// One handshake step against a real folder, with a writer stepping in
// between the step's own file operations.
#include "FolderFiles.h"
#include "HandshakeFolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

using leitortest::present;
using leitortest::writeFile;

class HandshakeStep : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string folder = dir.path() + "/";
    std::optional<std::string> shown;

    bool step(const leitor::HandshakeFolder &files)
    {
        return leitor::handshakeStep(files, [this](const std::string &line1) { shown = line1; });
    }
};

// A writer that puts the flag down right after the step has looked for it.
class FlagLandsAfterCheck : public leitor::HandshakeFolder {
public:
    using HandshakeFolder::HandshakeFolder;
    bool isFile(std::string_view name) const override
    {
        const bool found = HandshakeFolder::isFile(name);
        if (name == leitor::flagFileName && !found && !landed_) {
            writeFile(pathOf(leitor::flagFileName), "");
            landed_ = true;
        }
        return found;
    }

private:
    mutable bool landed_ = false;
};

TEST_F(HandshakeStep, FlagArrivingAfterTheCheckIsKeptForTheNextStep)
{
    writeFile(dir.file("PESO.TXT"), "01234\r\n");
    const FlagLandsAfterCheck files(folder);

    EXPECT_FALSE(step(files));
    EXPECT_TRUE(present(dir.file("OK.TXT"))) << "the step deleted a flag it never saw";
    EXPECT_FALSE(shown);

    EXPECT_FALSE(step(files));
    EXPECT_EQ(shown, "01234");
    EXPECT_FALSE(present(dir.file("OK.TXT")));
}

// The weight file was a regular file when checked and is a FIFO by the time
// it is opened: the read must not wait for a writer that never comes.
class WeightFileLooksRegular : public leitor::HandshakeFolder {
public:
    using HandshakeFolder::HandshakeFolder;
    bool isFile(std::string_view name) const override
    {
        return name == leitor::weightFileName || HandshakeFolder::isFile(name);
    }
};

TEST_F(HandshakeStep, WeightFileTurnedIntoAFifoIsRefusedWithoutWaiting)
{
    ASSERT_EQ(::mkfifo(dir.file("PESO.TXT").c_str(), 0644), 0);
    writeFile(dir.file("OK.TXT"), "");
    const WeightFileLooksRegular files(folder);

    try {
        step(files);
        FAIL() << "a FIFO was read as the weight file";
    } catch (const leitor::FileError &error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file " + dir.file("PESO.TXT"));
    }
    EXPECT_TRUE(present(dir.file("OK.TXT")));
    EXPECT_FALSE(shown);
}

}  // namespace
