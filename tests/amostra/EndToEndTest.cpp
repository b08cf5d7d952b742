// Amostra's window with the real driver and the simulated scale on COM1. The
// window's dlopen("libz38.so") finds the driver in the build's bin folder
// through this test's RUNPATH; nothing of the driver is linked in.
#include "tests/amostra/AmostraTesting.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>

using amostra_testing::ShownWindow;

namespace {

class AmostraEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        // PESO.TXT goes to the current folder: Amostra names no folder.
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        ASSERT_EQ(setenv("Z38_COM1", scale.device().c_str(), 1), 0);
    }

    void TearDown() override
    {
        unsetenv("Z38_COM1");
        std::filesystem::current_path(previousFolder);
    }

    testsupport::TempDir folder;
    testsupport::ScaleSim scale{{"--weight", "01234"}};
    std::filesystem::path previousFolder;
};

TEST_F(AmostraEndToEnd, OpensWeighsIntoTheCurrentFolderAndCloses)
{
    ShownWindow shown;
    ASSERT_EQ(amostra_testing::libraryOf(reinterpret_cast<const void *>(pAbrePorta)),
              testsupport::binDir() + "/libz38.so");

    shown.click("btnAbrir");
    shown.click("btnPesar");
    EXPECT_EQ(shown.label()->text(), QStringLiteral("01234"));
    ASSERT_TRUE(testsupport::fileExists(folder.file("PESO.TXT")));
    EXPECT_EQ(testsupport::readFile(folder.file("PESO.TXT")).substr(0, 5), "01234");

    scale.command("status motion");  // the scale is not stable: the driver fails
    shown.click("btnPesar");
    EXPECT_EQ(shown.label()->text(), QStringLiteral("ERRO!"));

    shown.click("btnFecharPorta");
    EXPECT_EQ(shown.boxTexts(), (std::vector<QString>{"Abriu!", "Fechou!"}));
    EXPECT_EQ(shown.label()->text(), QString());
}

// Amostra knows nothing of the scale's protocol: the port's line names it
// (here Z38_COM1, in the same form as ports.conf) and the weight reads the
// same whatever the scale speaks.
class AmostraProtocols : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        const std::string port = scale.device() + " protocol=" + GetParam();
        ASSERT_EQ(setenv("Z38_COM1", port.c_str(), 1), 0);
    }

    void TearDown() override
    {
        unsetenv("Z38_COM1");
        std::filesystem::current_path(previousFolder);
    }

    testsupport::TempDir folder;
    testsupport::ScaleSim scale{{"--protocol", GetParam(), "--weight", "1.234 kg"}};
    std::filesystem::path previousFolder;
};

TEST_P(AmostraProtocols, WeighsWhateverTheScaleSpeaks)
{
    ShownWindow shown;
    shown.click("btnAbrir");
    shown.click("btnPesar");
    EXPECT_EQ(shown.label()->text(), QStringLiteral("01234"));
    EXPECT_EQ(testsupport::readFile(folder.file("PESO.TXT")), "01234\r\n");
    shown.click("btnFecharPorta");
}

INSTANTIATE_TEST_SUITE_P(Scales, AmostraProtocols,
                         testing::Values("w-poll", "w-cr-status", "s-si", "stream", "enq-ack-dc1"),
                         [](const auto &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
