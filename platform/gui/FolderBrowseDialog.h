// The folder chooser: a modal dialog with a caption line above a tree of the
// file system's folders, rooted at "/", with OK and Cancel. Folders are
// passed in and out as the lossless local text of their paths (LocalText.h),
// so a name that is not valid UTF-8 comes back as its bytes.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QTreeView;
class QWidget;

namespace platform {

class FolderTreeModel;

// The folder a confirmed choice yields for a path: the path without its
// trailing "/", except the root, which stays "/".
QString chosenFolderText(const QString &path);

class FolderBrowseDialog : public QDialog {
    Q_OBJECT

public:
    FolderBrowseDialog(const QString &title, const QString &caption, QWidget *parent = nullptr);

    // Makes `folder` the highlighted folder, its parents unfolded and it
    // scrolled into view; an empty or vanished folder leaves the highlight
    // where it is.
    void preselect(const QString &folder);

    // The highlighted folder by chosenFolderText.
    QString currentFolder() const;

    QLabel *captionLabel() const { return caption_; }
    QTreeView *tree() const { return tree_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *caption_;
    FolderTreeModel *model_;
    QTreeView *tree_;
};

// Opens a folder chooser: std::nullopt when the operator cancels or closes
// it, the chosen folder when the operator confirms one. A seam so that
// windows can be tested without a modal dialog.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual std::optional<QString> choose(QWidget *owner, const QString &title, const QString &caption,
                                          const QString &preselected) = 0;
};

// The real chooser: a FolderBrowseDialog, modal to `owner`.
class DialogFolderChooser final : public FolderChooser {
public:
    std::optional<QString> choose(QWidget *owner, const QString &title, const QString &caption,
                                  const QString &preselected) override;
};

// The chooser as a window holds it: its title and caption, and the folder
// confirmed last, which the next opening preselects.
class FolderBrowser {
public:
    explicit FolderBrowser(FolderChooser &chooser) : chooser_(chooser) {}

    QString captionTitle;
    QString caption;
    // The folder confirmed last; empty before the first confirmation. A
    // cancelled or closed dialog leaves it as it was.
    QString selectedFolder;

    // Opens the chooser modal to `owner`; true when a folder was confirmed.
    bool execute(QWidget *owner);

private:
    FolderChooser &chooser_;
};

}  // namespace platform
