// The folders of the chooser's tree: what is listed, in what order, and the
// paths of its items as bytes.
#include "platform/gui/FolderTreeModel.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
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

// The names of the items under `parent`, as the tree shows them.
std::vector<std::string> shownNames(const platform::FolderTreeModel &model, const QModelIndex &parent)
{
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const std::string path = model.pathOf(model.index(row, 0, parent));
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
}

// The installed folder lives under ~/.local: a hidden folder on the way to a
// folder asked for by path is shown, in its place among the others, and from
// then on; other hidden folders and names that are no folder are not.
TEST(FolderTreeModel, HiddenFolderOnTheWayIsShown)
{
    const testsupport::TempDir temporary;
    for (const char *name : {"a", "z", "z/dentro", ".local", ".local/opt", ".local/opt/z38", ".outra"})
        makeFolder(temporary.file(name));
    std::ofstream(temporary.file(".arquivo")) << "x";

    platform::FolderTreeModel model;
    const QModelIndex home = model.indexOfPath(temporary.path());
    ASSERT_TRUE(home.isValid());
    model.fetchMore(home);
    EXPECT_EQ(shownNames(model, home), (std::vector<std::string>{"a", "z"}));
    const QModelIndex dentro = model.indexOfPath(temporary.file("z/dentro"));

    const QModelIndex installed = model.indexOfPath(temporary.file(".local/opt/z38/"));
    ASSERT_TRUE(installed.isValid());
    EXPECT_EQ(model.pathOf(installed), temporary.file(".local/opt/z38"));
    EXPECT_EQ(installed.parent().parent().parent(), home);
    std::vector<std::string> expected{"a", "z", ".local"};
    platform::sortFolderNames(expected);
    EXPECT_EQ(shownNames(model, home), expected);
    // The folders after it moved down a row, their items with them.
    EXPECT_EQ(model.pathOf(dentro.parent()), temporary.file("z"));
    EXPECT_EQ(model.indexOfPath(temporary.file("z/dentro")).parent().row(),
              static_cast<int>(std::find(expected.begin(), expected.end(), "z") - expected.begin()));

    EXPECT_EQ(model.indexOfPath(temporary.file(".local")), installed.parent().parent());  // shown once
    for (const std::string &notAFolder : {temporary.file(".arquivo"), temporary.file(".sumiu"), temporary.file("./a"),
                                          temporary.file(".local/../a")})
        EXPECT_FALSE(model.indexOfPath(notAFolder).isValid()) << notAFolder;
    EXPECT_EQ(shownNames(model, home), expected);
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
