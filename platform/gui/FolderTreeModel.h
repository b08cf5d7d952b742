// The folders of the file system as a tree for the folder chooser, rooted at
// "/". Names are kept as the bytes the file system gives, so a folder whose
// name is not valid UTF-8 is listed like any other and its path comes back
// unchanged.
//
// A folder is listed the first time its children are asked for (unfolding it
// in a view), at once and in full: a view never works on a half-listed
// folder, so the keyboard's type-ahead only ever sees folders that exist
// under what is unfolded.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The names of the folders in `folder` (bytes, absolute): "." and "..",
// hidden names (starting with ".") and everything that is not a folder or a
// link to one left out, in no particular order. A folder that cannot be read
// yields none.
std::vector<std::string> listSubfolders(const std::string &folder);

// How the chooser shows a name: UTF-8 as such, each byte outside a valid
// UTF-8 sequence as U+FFFD.
QString folderNameText(const std::string &name);

// `names` in the order the chooser shows them: by their text, case ignored
// and digit runs by value; equal texts by their bytes.
void sortFolderNames(std::vector<std::string> &names);

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit FolderTreeModel(QObject *parent = nullptr);
    ~FolderTreeModel() override;

    // The one top-level item, "/".
    QModelIndex rootFolder() const;

    // The item of `path` (bytes, absolute; repeated and trailing "/"
    // ignored), listing the folders on the way; a hidden folder on the way
    // is added to its parent's items from then on. Invalid when the path is
    // not absolute or one of its names is not a folder (vanished, a file,
    // "." or "..").
    QModelIndex indexOfPath(const std::string &path);

    // The path of an item as bytes: "/" for the root, else without a
    // trailing "/". Empty for an invalid index.
    std::string pathOf(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // An unlisted folder may have children; a listed one has them when it has.
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    // Lists the folder at once.
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Node;

    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;
    void list(Node *node);
    Node *showHiddenFolder(Node *parent, const std::string &name);

    std::unique_ptr<Node> top_;  // invisible; its one child is "/"
    QIcon folderIcon_;
};

}  // namespace platform
