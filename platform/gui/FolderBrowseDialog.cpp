/*
 * Shows the folder tree in a modal dialog and hands back the folder highlighted when OK is
 * pressed. FolderBrowser::execute passes its remembered folder to the chooser, which builds a
 * dialog, preselects that folder, runs it and reads the highlight only after acceptance. Paths are
 * text here and bytes in the model, so they are converted on the way in and on the way out.
 */
#include "platform/gui/FolderBrowseDialog.h"

#include "platform/gui/FolderTreeModel.h"
#include "platform/gui/LocalText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace platform {
QString chosenFolderText(const QString &path)
{
    QString folder = path;
    // "/srv/data//" becomes "/srv/data". The size test stops "/" and "//" from shrinking to an
    // empty text.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

FolderBrowseDialog::FolderBrowseDialog(const QString &title, const QString &caption, QWidget *parent)
    : QDialog(parent), caption_(new QLabel(caption, this)), model_(new FolderTreeModel(this)),
      tree_(new QTreeView(this))
{
    setWindowTitle(title);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    caption_->setWordWrap(true);

    // Folders only: whatever is highlighted can be confirmed.
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The root is still unlisted here but reports children, so the view can expand it and has the
    // model list it.
    const QModelIndex root = model_->rootFolder();
    tree_->setCurrentIndex(root);
    tree_->expand(root);

    // OK is available from the start: the root is highlighted until the
    // operator picks another folder.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(tree_, 1);
    layout->addWidget(buttons);
    resize(340, 400);
}

void FolderBrowseDialog::preselect(const QString &folder)
{
    if (folder.isEmpty())
        return;
    // This lists the folders on the way, so the index and its parents exist before the view is
    // asked to expand them.
    const QModelIndex index = model_->indexOfPath(toLocalBytes(folder));
    if (!index.isValid())
        return;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        tree_->expand(parent);
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
}

QString FolderBrowseDialog::currentFolder() const
{
    const QModelIndex index = tree_->currentIndex();
    return chosenFolderText(index.isValid() ? fromLocalBytes(model_->pathOf(index)) : QStringLiteral("/"));
}

// Centred in the screen's available area (the screen less panels and docks).
void FolderBrowseDialog::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, as when a minimised window is restored.
    // Centring on those would undo a move made by the operator.
    if (!event->spontaneous()) {
        const QRect area = screen()->availableGeometry();
        const QSize outer = frameGeometry().size();
        // With an area starting at x = 64 and 1920 wide, a frame 340 wide goes to 64 + 790 = 854.
        move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    }
    QDialog::showEvent(event);
}

std::optional<QString> DialogFolderChooser::choose(QWidget *owner, const QString &title, const QString &caption,
                                                   const QString &preselected)
{
    FolderBrowseDialog dialog(title, caption, owner);
    dialog.preselect(preselected);
    // Closing the window rejects the dialog just as Cancel does, so both give no folder.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.currentFolder();
}

bool FolderBrowser::execute(QWidget *owner)
{
    const std::optional<QString> chosen = chooser_.choose(owner, captionTitle, caption, selectedFolder);
    if (!chosen)
        return false;
    // Assigned only after a confirmation, so the next opening preselects this folder.
    selectedFolder = *chosen;
    return true;
}

}  // namespace platform
