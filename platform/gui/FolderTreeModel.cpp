/*
 * Builds a tree of the file system's folders on demand and serves it to item views. Reading a
 * folder, sorting its names and inserting them as nodes happen in one step, triggered either by a
 * view through fetchMore or by indexOfPath walking down a path. Model indexes carry raw node
 * pointers, and nodeOf and indexOf translate between the two, with the invisible top node standing
 * for the invalid index. Lookups and paths use the names' bytes; the text made from them serves
 * display and sorting.
 */
#include "platform/gui/FolderTreeModel.h"

#include "platform/gui/LocalText.h"

#include <QCollator>
#include <QFileIconProvider>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace {

// Closes the listing on every path.
struct FolderListing {
    DIR *dir = nullptr;
    ~FolderListing()
    {
        if (dir != nullptr)
            closedir(dir);
    }
};

bool isHidden(const char *name)
{
    // This also covers "." and "..", which readdir returns among the entries.
    return name[0] == '.';
}

// A link, or an entry the file system does not type, is a folder when what
// it leads to is one.
bool isFolder(DIR *dir, const dirent &entry)
{
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    // Flags of 0 make fstatat follow links, so a link to a folder counts as one. A dangling link
    // makes the call fail and is left out.
    struct stat status {};
    return fstatat(dirfd(dir), entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::vector<std::string> listSubfolders(const std::string &folder)
{
    FolderListing listing;
    do {
        // An open interrupted by a signal is tried again; other failures leave the list empty.
        listing.dir = opendir(folder.c_str());
    } while (listing.dir == nullptr && errno == EINTR);
    std::vector<std::string> names;
    if (listing.dir == nullptr)
        return names;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(listing.dir);
        if (entry == nullptr)
            break;  // the end, or a folder that went away while listed: what was read stands
        if (!isHidden(entry->d_name) && isFolder(listing.dir, *entry))
            names.emplace_back(entry->d_name);
    }
    return names;
}

QString folderNameText(const std::string &name)
{
    // The lossless form carries a stray byte as a lone surrogate, which is
    // no character to draw.
    QString text = fromLocalBytes(name);
    // A valid pair is stepped over as a whole, so its halves are not mistaken for lone ones. The
    // byte 0xFF arrives as U+DCFF and is shown as U+FFFD.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

void sortFolderNames(std::vector<std::string> &names)
{
    // The C locale's collation takes neither numbers by value nor case
    // settings: a neutral one stands in for it.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Digit runs compare as numbers, so "disk2" comes before "disk10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Keyed {
        QString text;
        std::string name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (std::string &name : names)
        keyed.push_back({folderNameText(name), std::move(name)});
    std::sort(keyed.begin(), keyed.end(), [&collator](const Keyed &a, const Keyed &b) {
        const int order = collator.compare(a.text, b.text);
        // "Data" and "data" compare equal here, so their bytes decide. That gives distinct names
        // one fixed order, which showHiddenFolder relies on to find a row.
        return order != 0 ? order < 0 : a.name < b.name;
    });
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].name);
}

// One folder of the tree, owned by its parent. Children are held by pointer so that a node keeps
// its address when the vector grows or shifts, because model indexes point straight at nodes.
// `listed` tells a folder not read yet from one that has no subfolders.
struct FolderTreeModel::Node {
    std::string name;  // bytes; "/" for the root
    QString text;
    Node *parent = nullptr;
    int row = 0;
    bool listed = false;
    std::vector<std::unique_ptr<Node>> children;

    Node *addChild(std::string childName) { return insertChild(static_cast<int>(children.size()), std::move(childName)); }

    Node *insertChild(int row, std::string childName)
    {
        auto child = std::make_unique<Node>();
        child->text = folderNameText(childName);
        child->name = std::move(childName);
        child->parent = this;
        Node *inserted = children.insert(children.begin() + row, std::move(child))->get();
        // Rows from the insertion point on are renumbered, since indexOf trusts the stored row. An
        // insertion at row 1 of three children turns the old rows 1 and 2 into 2 and 3.
        for (std::size_t i = static_cast<std::size_t>(row); i < children.size(); ++i)
            children[i]->row = static_cast<int>(i);
        return inserted;
    }

    Node *childNamed(const std::string &childName) const
    {
        // Bytes are compared rather than text, because different invalid names can look the same
        // once shown.
        for (const auto &child : children) {
            if (child->name == childName)
                return child.get();
        }
        return nullptr;
    }
};

FolderTreeModel::FolderTreeModel(QObject *parent)
    : QAbstractItemModel(parent), top_(std::make_unique<Node>()),
      folderIcon_(QFileIconProvider().icon(QFileIconProvider::Folder))
{
    // The top node is no real folder, so it is marked as listed and never read from disk.
    top_->listed = true;
    top_->addChild("/");
}

FolderTreeModel::~FolderTreeModel() = default;

QModelIndex FolderTreeModel::rootFolder() const
{
    return indexOf(top_->children.front().get());
}

QModelIndex FolderTreeModel::indexOfPath(const std::string &path)
{
    if (path.empty() || path.front() != '/')
        return {};
    Node *node = top_->children.front().get();
    std::size_t start = 0;
    // Takes the path piece by piece and skips empty pieces: "/srv//data/" yields "srv" and "data",
    // and "/" yields none, which leaves the root.
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            // Children must be there before the lookup. A folder listed earlier is not read again,
            // so an ordinary folder created in it since then is not found.
            if (!node->listed)
                list(node);
            const std::string name = path.substr(start, end - start);
            Node *child = node->childNamed(name);
            if (child == nullptr && isHidden(name.c_str()))
                child = showHiddenFolder(node, name);
            if (child == nullptr)
                return {};
            node = child;
        }
        start = end + 1;
    }
    return indexOf(node);
}

std::string FolderTreeModel::pathOf(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (node == top_.get())
        return {};
    std::vector<const std::string *> names;
    // Collects names upwards and stops before the "/" node, whose parent is the top node. For
    // "/srv/data" that gives "data", "srv", joined in reverse below; for the root it gives
    // nothing.
    for (; node->parent != top_.get(); node = node->parent)
        names.push_back(&node->name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path += '/' + **it;
    return path.empty() ? std::string("/") : path;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    // For "/" the parent is the top node, which indexOf turns into the invalid index that marks a
    // top-level item.
    return indexOf(nodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return nodeOf(index)->text;
    if (role == Qt::DecorationRole)
        return folderIcon_;
    return {};
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return false;
    const Node *node = nodeOf(parent);
    // An unlisted folder claims children so that the view offers to unfold it without the disk
    // being read first.
    return !node->listed || !node->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    return parent.isValid() && parent.column() == 0 && !nodeOf(parent)->listed;
}

void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        list(nodeOf(parent));
}

FolderTreeModel::Node *FolderTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : top_.get();
}

QModelIndex FolderTreeModel::indexOf(const Node *node) const
{
    if (node == nullptr || node == top_.get())
        return {};
    // The index stores the node's address and current row, so it is valid only while the node
    // lives and the row is up to date.
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

// A hidden folder is listed only on the way to a folder asked for by path
// (the install folder under ~/.local), in its place among the others.
FolderTreeModel::Node *FolderTreeModel::showHiddenFolder(Node *parent, const std::string &name)
{
    // Both names pass isHidden and would pass the folder test below, adding an item that repeats
    // the parent or its own parent.
    if (name == "." || name == "..")
        return nullptr;
    struct stat status {};
    // The root's path already ends in "/", so the separator is added only for the others.
    std::string path = pathOf(indexOf(parent));
    if (path.back() != '/')
        path += '/';
    path += name;
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return nullptr;
    std::vector<std::string> names;
    for (const auto &child : parent->children)
        names.push_back(child->name);
    names.push_back(name);
    // The children are already in this order, so sorting their names together with the new one
    // gives its row. The caller has found no child of that name, so the search hits the new entry.
    sortFolderNames(names);
    const int row = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    beginInsertRows(indexOf(parent), row, row);
    Node *shown = parent->insertChild(row, name);
    endInsertRows();
    return shown;
}

void FolderTreeModel::list(Node *node)
{
    // Read before any row is announced, because beginInsertRows needs the final count.
    std::vector<std::string> names = listSubfolders(pathOf(indexOf(node)));
    sortFolderNames(names);
    // Set before the signals, since views may query the model in response and must not start a
    // second listing. An unreadable folder also ends up listed, with no children, and is not tried
    // again.
    node->listed = true;
    if (names.empty()) {
        // No unfold mark any more.
        const QModelIndex index = indexOf(node);
        emit dataChanged(index, index);
        return;
    }
    // The node has no children yet, as hidden ones are added only to listed folders. Three names
    // therefore take rows 0 to 2.
    beginInsertRows(indexOf(node), 0, static_cast<int>(names.size()) - 1);
    for (std::string &name : names)
        node->addChild(std::move(name));
    endInsertRows();
}

}  // namespace platform
