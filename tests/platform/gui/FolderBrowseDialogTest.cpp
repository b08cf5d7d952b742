// The folder chooser as the operator meets it: where it opens, what typing
// does right after unfolding a folder, and folders whose names are not UTF-8.
#include "platform/gui/FolderBrowseDialog.h"
#include "platform/gui/FolderTreeModel.h"
#include "platform/gui/LocalText.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int hangGuardMs = 10000;

void makeFolder(const std::string &path)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

QString textOf(const std::string &path)
{
    return platform::fromLocalBytes(path);
}

class FolderBrowseDialogTest : public ::testing::Test {
protected:
    testsupport::TempDir temporary;
    platform::FolderBrowseDialog dialog{"Diretório", "Selecine o caminho onde será gravado o arquivo PESO.TXT:"};

    void TearDown() override { dialog.reject(); }

    void show()
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // The highlighted item is the current one, selected, and wholly in view.
    bool highlightedInView() const
    {
        QTreeView *tree = dialog.tree();
        const QModelIndex current = tree->currentIndex();
        return current.isValid() && tree->selectionModel()->isSelected(current) &&
               tree->viewport()->rect().contains(tree->visualRect(current));
    }

    // The item under `parent` whose folder is `path`, as the tree holds it.
    QModelIndex itemOf(const QModelIndex &parent, const std::string &path) const
    {
        const auto *model = qobject_cast<const platform::FolderTreeModel *>(dialog.tree()->model());
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex item = model->index(row, 0, parent);
            if (model->pathOf(item) == path)
                return item;
        }
        return {};
    }
};

// The preselected folder opens highlighted and scrolled into view, wherever
// it sits among many.
TEST_F(FolderBrowseDialogTest, PreselectedFolderIsHighlightedInView)
{
    for (int i = 0; i < 80; ++i)
        makeFolder(temporary.file("pasta-" + std::to_string(100 + i)));
    const std::string preselected = temporary.file("pasta-170");
    makeFolder(preselected + "/pesos");

    dialog.preselect(textOf(preselected) + "/");
    show();
    QTreeView *tree = dialog.tree();
    const QModelIndex folder = tree->currentIndex().parent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(folder) == 80; }, hangGuardMs));  // listed
    QCoreApplication::processEvents();
    EXPECT_TRUE(highlightedInView());
    EXPECT_EQ(dialog.currentFolder(), textOf(preselected));
    EXPECT_FALSE(dialog.tree()->isExpanded(dialog.tree()->currentIndex()));  // its own folders stay folded
}

// Unfolding a folder and typing at once goes to what was typed under it,
// never to a folder elsewhere that starts alike.
TEST_F(FolderBrowseDialogTest, TypingRightAfterUnfoldingStaysUnderTheFolder)
{
    makeFolder(temporary.file("pai"));
    makeFolder(temporary.file("pai/pesos"));
    makeFolder(temporary.file("pai/pesquisa"));
    makeFolder(temporary.file("pesos-antigos"));  // beside "pai", in view

    // Unfolded by key or by a click on the folder's unfold mark.
    const std::function<void(QTreeView *)> unfolds[] = {
        [](QTreeView *tree) { QTest::keyClick(tree, Qt::Key_Right); },
        [](QTreeView *tree) {
            const QRect item = tree->visualRect(tree->currentIndex());
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              QPoint(item.left() - tree->indentation() / 2, item.center().y()));
        },
    };
    for (const auto &unfold : unfolds) {
        platform::FolderBrowseDialog chooser("Diretório", "");
        chooser.preselect(textOf(temporary.file("pai")));
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        unfold(chooser.tree());
        QTest::keyClicks(chooser.tree(), "pesq");
        EXPECT_EQ(chooser.currentFolder(), textOf(temporary.file("pai/pesquisa")));
        chooser.reject();
    }
}

// A folder named in another code page is listed, chosen as its bytes, and
// preselected again from them.
TEST_F(FolderBrowseDialogTest, FolderNotInUtf8IsListedAndChosenAsItsBytes)
{
    const std::string odd = temporary.file("balan\xe7" "a-\xff");
    makeFolder(odd);
    makeFolder(temporary.file("pesos"));

    dialog.preselect(textOf(temporary.path()));
    show();
    const QModelIndex folder = dialog.tree()->currentIndex();
    dialog.tree()->expand(folder);
    ASSERT_EQ(dialog.tree()->model()->rowCount(folder), 2);
    const QModelIndex item = itemOf(folder, odd);
    ASSERT_TRUE(item.isValid());
    EXPECT_EQ(item.data().toString(), QStringLiteral("balan\uFFFDa-\uFFFD"));

    dialog.tree()->scrollTo(item);
    QTest::mouseClick(dialog.tree()->viewport(), Qt::LeftButton, {}, dialog.tree()->visualRect(item).center());
    EXPECT_EQ(platform::toLocalBytes(dialog.currentFolder()), odd);

    platform::FolderBrowseDialog again("Diretório", "");
    again.preselect(dialog.currentFolder());
    EXPECT_EQ(platform::toLocalBytes(again.currentFolder()), odd);
}

}  // namespace
