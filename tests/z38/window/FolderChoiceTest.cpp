// The weight folder chosen in the real folder chooser, as the operator
// chooses it, down to the bytes Z38.INI keeps.
#include "platform/gui/FolderBrowseDialog.h"
#include "platform/gui/FolderTreeModel.h"
#include "platform/gui/LocalText.h"
#include "tests/support/TestSupport.h"
#include "tests/z38/window/WindowControls.h"
#include "tests/z38/window/WindowFixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <sys/stat.h>

namespace {

constexpr int hangGuardMs = 10000;

// While it lives, runs `operate` on the folder chooser once it is open; a
// chooser still open after the hang guard is cancelled, so that a test fails
// instead of hanging.
class ChooserOperator {
public:
    explicit ChooserOperator(std::function<void(platform::FolderBrowseDialog &)> operate)
        : operate_(std::move(operate))
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            platform::FolderBrowseDialog *dialog = openChooser();
            if (dialog == nullptr || !dialog->isVisible())
                return;
            poll_.stop();
            operate_(*dialog);
        });
        poll_.start(10);
        guard_.setSingleShot(true);
        QObject::connect(&guard_, &QTimer::timeout, [] {
            if (platform::FolderBrowseDialog *dialog = openChooser()) {
                ADD_FAILURE() << "the folder chooser was left open";
                dialog->reject();
            }
        });
        guard_.start(hangGuardMs);
    }

private:
    static platform::FolderBrowseDialog *openChooser()
    {
        return qobject_cast<platform::FolderBrowseDialog *>(QApplication::activeModalWidget());
    }

    std::function<void(platform::FolderBrowseDialog &)> operate_;
    QTimer poll_;
    QTimer guard_;
};

// The operator clicks the folder at `path` (bytes), unfolding its parents.
void clickFolder(platform::FolderBrowseDialog &dialog, const std::string &path)
{
    QTreeView *tree = dialog.tree();
    auto *model = qobject_cast<platform::FolderTreeModel *>(tree->model());
    const QModelIndex item = model->indexOfPath(path);
    ASSERT_TRUE(item.isValid()) << path;
    for (QModelIndex parent = item.parent(); parent.isValid(); parent = parent.parent())
        tree->expand(parent);
    tree->scrollTo(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(item).center());
}

void clickOk(platform::FolderBrowseDialog &dialog)
{
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

// The window with the real folder chooser.
class FolderChoice : public ::testing::Test, protected WindowFixture {
protected:
    void SetUp() override { resetFixture(); }

    std::unique_ptr<TfrPrincipal> makeWindowWithChooser() { return makeWindowWithChooserIn(programFolderBytes()); }

    // The window of a program in `programFolder` (bytes, ending with "/").
    std::unique_ptr<TfrPrincipal> makeWindowWithChooserIn(const std::string &programFolder)
    {
        return std::make_unique<TfrPrincipal>(driver, dialogs, startup,
                                              TfrPrincipalServices{&area, nullptr, programFolder});
    }
};

// Installed, Z38's own folder, its default weight folder, is under a hidden
// one (~/.local/opt/z38/): the chooser opens on it, highlighted, and OK
// keeps it.
TEST_F(FolderChoice, ChooserOpensOnTheFieldsFolderUnderAHiddenFolder)
{
    const std::string installed = folder->file(".local/opt/z38");
    std::filesystem::create_directories(installed);
    auto window = makeWindowWithChooserIn(installed + "/");
    const WindowControls c(*window);
    ASSERT_EQ(platform::toLocalBytes(c.edDir->text()), installed + "/");

    std::string opened;
    {
        const ChooserOperator confirm([&](platform::FolderBrowseDialog &dialog) {
            opened = platform::toLocalBytes(dialog.currentFolder());
            clickOk(dialog);
        });
        c.btnDir->click();
    }
    EXPECT_EQ(opened, installed);
    EXPECT_EQ(platform::toLocalBytes(c.edDir->text()), installed);
}

// A folder named in another code page goes from the chooser to the folder
// field, to Z38.INI byte for byte, and is preselected at the next opening.
TEST_F(FolderChoice, FolderNotInUtf8ReachesTheSettingsAsItsBytes)
{
    const testsupport::TempDir weights;
    const std::string odd = weights.file("balan\xe7" "a \xff");
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);

    auto window = makeWindowWithChooser();
    const WindowControls c(*window);
    {
        const ChooserOperator choose([&](platform::FolderBrowseDialog &dialog) {
            clickFolder(dialog, odd);
            clickOk(dialog);
        });
        c.btnDir->click();
    }
    EXPECT_EQ(platform::toLocalBytes(c.edDir->text()), odd);
    EXPECT_EQ(c.edDir->toolTip(), c.edDir->text());

    std::string preselected;
    {
        const ChooserOperator cancel([&](platform::FolderBrowseDialog &dialog) {
            preselected = platform::toLocalBytes(dialog.currentFolder());
            dialog.reject();
        });
        c.btnDir->click();
    }
    EXPECT_EQ(preselected, odd);
    EXPECT_EQ(platform::toLocalBytes(c.edDir->text()), odd);  // cancelled: unchanged

    window.reset();  // saves Z38.INI
    const std::string settings = testsupport::readFile(folder->file("Z38.INI"));
    EXPECT_NE(settings.find("\r\nDirPeso=" + odd + "\r\n"), std::string::npos) << settings;
}

}  // namespace
