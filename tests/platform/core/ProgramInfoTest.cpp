/*
 * Checks how a program's path is cut into folder, file name and title. A table of paths covers the
 * title; fixed strings and the running test program's own path cover the split. The split loses
 * nothing: folder plus file name gives the path back, so the folder keeps its closing separator
 * and is empty when the path has none.
 */
#include "platform/core/ProgramInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct TitleCase {
    const char *path;
    const char *title;
};

class ProgramTitle : public testing::TestWithParam<TitleCase> {};

// The first letter keeps its case: "LEITOR" gives "Leitor", but "amostra" stays "amostra". A name
// that begins with its dot leaves an empty title.
TEST_P(ProgramTitle, IsFileNameCutAtFirstDotWithTheRestLowerCased)
{
    EXPECT_EQ(platform::programTitleFromPath(GetParam().path), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramTitle,
                         testing::Values(TitleCase{"/opt/balanca/Z38", "Z38"},
                                         TitleCase{"/opt/balanca/LEITOR", "Leitor"},
                                         TitleCase{"/usr/bin/amostra", "amostra"},
                                         TitleCase{"/x/Z38.exe", "Z38"},
                                         TitleCase{"/x/MEU.PROG.BIN", "Meu"},
                                         TitleCase{"/x.y/Leitor", "Leitor"},  // dots in folders do not count
                                         TitleCase{"Z38", "Z38"},
                                         TitleCase{"/x/.hidden", ""}));

TEST(ProgramInfo, ExecutableFolderEndsWithSeparatorAndHoldsThisProgram)
{
    const std::string folder = platform::executableFolder();
    // Must stop the test here, since back() on an empty string is undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder + platform::fileNameOf(platform::executablePath()), platform::executablePath());
}

TEST(ProgramInfo, FolderAndFileNameSplitAtLastSeparator)
{
    EXPECT_EQ(platform::folderOf("/a/b/c"), "/a/b/");
    EXPECT_EQ(platform::fileNameOf("/a/b/c"), "c");
    EXPECT_EQ(platform::folderOf("c"), "");
    EXPECT_EQ(platform::fileNameOf("c"), "c");
    EXPECT_EQ(platform::folderOf("/"), "/");
}

TEST(ProgramInfo, WindowsFolderEndsAtLastBackslashOrColon)
{
    // Either character ends a folder, whichever comes last: "C:Z38.EXE" splits after the colon,
    // while in "C:\pasta:fluxo\Z38.exe" the later backslash wins.
    const std::string_view windows = "\\:";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"C:\\Z38\\Z38.EXE", "C:\\Z38\\"},
        {"C:Z38.EXE", "C:"},
        {"\\\\caixa\\balanca\\Z38.exe", "\\\\caixa\\balanca\\"},
        {"C:\\pasta:fluxo\\Z38.exe", "C:\\pasta:fluxo\\"},
        {"C:\\Z38/Z38.exe", "C:\\"},  // a slash is no separator there
        {"Z38.exe", ""},
    };
    for (const auto &[path, folder] : rows) {
        EXPECT_EQ(platform::folderOf(path, windows), folder) << path;
        EXPECT_EQ(folder + platform::fileNameOf(path, windows), path) << path;
    }
}

}  // namespace
