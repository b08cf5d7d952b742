// The folders of the chooser's tree: what is listed, in what order, and the
// paths of its items as bytes.
#include "FolderTreeModel.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void makeFolder(const std::string &path)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

std::vector<std::string> sortedSubfolders(const std::string &folder)
{
    std::vector<std::string> names = platform::listSubfolders(folder);
    platform::sortFolderNames(names);
    return names;
}

// Folders, links to folders, and names in any bytes are listed; files,
// hidden folders and links to nothing are not.
TEST(FolderTreeModel, ListsFoldersOnly)
{
    const testsupport::TempDir temporary;
    makeFolder(temporary.file("pesos"));
    makeFolder(temporary.file("caf\xe9"));
    makeFolder(temporary.file(".oculta"));
    std::ofstream(temporary.file("leia-me.txt")) << "x";
    ASSERT_EQ(symlink("pesos", temporary.file("atalho").c_str()), 0);
    ASSERT_EQ(symlink("leia-me.txt", temporary.file("atalho-arquivo").c_str()), 0);
    ASSERT_EQ(symlink("sumiu", temporary.file("atalho-quebrado").c_str()), 0);

    EXPECT_EQ(sortedSubfolders(temporary.path()), (std::vector<std::string>{"atalho", "caf\xe9", "pesos"}));
    EXPECT_TRUE(platform::listSubfolders(temporary.file("sumiu")).empty());
    EXPECT_TRUE(platform::listSubfolders(temporary.file("leia-me.txt")).empty());
}

TEST(FolderTreeModel, SortsAsTheOperatorReads)
{
    std::vector<std::string> names{"pasta10", "Pasta2", "b", "A", "pasta1", "a"};
    platform::sortFolderNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "pasta1", "Pasta2", "pasta10"}));
}

// A stray byte shows as U+FFFD and nothing else changes.
TEST(FolderTreeModel, NameText)
{
    EXPECT_EQ(platform::folderNameText("Balança"), QStringLiteral("Balança"));
    EXPECT_EQ(platform::folderNameText("caf\xe9"), QStringLiteral("caf\uFFFD"));
    EXPECT_EQ(platform::folderNameText("\xff\xfe"), QStringLiteral("\uFFFD\uFFFD"));
    EXPECT_EQ(platform::folderNameText("\xf0\x9f\x98\x80"), QString::fromUtf8("\xf0\x9f\x98\x80"));
}

// Paths to items and back, byte for byte.
TEST(FolderTreeModel, PathsOfItems)
{
    const testsupport::TempDir temporary;
    const std::string odd = temporary.file("caf\xe9");
    makeFolder(odd);
    makeFolder(odd + "/pesos");
    std::ofstream(temporary.file("leia-me.txt")) << "x";

    platform::FolderTreeModel model;
    EXPECT_EQ(model.pathOf(model.rootFolder()), "/");
    EXPECT_EQ(model.indexOfPath("/"), model.rootFolder());
    EXPECT_EQ(model.data(model.rootFolder()).toString(), QStringLiteral("/"));

    const QModelIndex pesos = model.indexOfPath(odd + "/pesos");
    ASSERT_TRUE(pesos.isValid());
    EXPECT_EQ(model.pathOf(pesos), odd + "/pesos");
    EXPECT_EQ(model.pathOf(pesos.parent()), odd);
    EXPECT_EQ(model.data(pesos.parent()).toString(), QStringLiteral("caf\uFFFD"));
    EXPECT_EQ(model.indexOfPath(odd + "//pesos/"), pesos);

    for (const std::string &missing : {temporary.file("sumiu"), temporary.file("leia-me.txt"),
                                       odd + "/../" + "caf\xe9", std::string("tmp"), std::string()})
        EXPECT_FALSE(model.indexOfPath(missing).isValid()) << missing;
    EXPECT_EQ(model.pathOf(QModelIndex()), "");
}

// A folder is listed when it is unfolded, in one go.
TEST(FolderTreeModel, ListsOnDemand)
{
    const testsupport::TempDir temporary;
    makeFolder(temporary.file("vazia"));
    makeFolder(temporary.file("cheia"));
    makeFolder(temporary.file("cheia/a"));
    makeFolder(temporary.file("cheia/b"));

    platform::FolderTreeModel model;
    const QModelIndex vazia = model.indexOfPath(temporary.file("vazia"));
    const QModelIndex cheia = model.indexOfPath(temporary.file("cheia"));
    for (const QModelIndex &folder : {vazia, cheia}) {
        EXPECT_TRUE(model.hasChildren(folder));  // not known before it is listed
        EXPECT_TRUE(model.canFetchMore(folder));
        EXPECT_EQ(model.rowCount(folder), 0);
        model.fetchMore(folder);
        EXPECT_FALSE(model.canFetchMore(folder));
    }
    EXPECT_FALSE(model.hasChildren(vazia));
    EXPECT_EQ(model.rowCount(cheia), 2);
    EXPECT_EQ(model.pathOf(model.index(1, 0, cheia)), temporary.file("cheia/b"));
}

}  // namespace
