// Tells at once when files of interest in one folder change, through the
// kernel's file notifications (inotify), so that the handshake runs when a
// flag arrives instead of waiting for the next poll.
#pragma once

#include <QObject>
#include <string>
#include <vector>

class QSocketNotifier;

namespace leitor {

// True when every change to a file system of this type (statfs f_type) is
// reported to local watchers. False for file systems that other machines or
// processes outside this kernel write to: network shares (NFS, SMB/CIFS, 9P,
// AFS, Ceph, ...), cluster file systems and FUSE.
bool changesAreNotified(unsigned long fileSystemType);

class FolderWatch : public QObject {
    Q_OBJECT
public:
    // `names`: the file names in the folder whose changes matter.
    explicit FolderWatch(std::vector<std::string> names, QObject *parent = nullptr);
    ~FolderWatch() override;

    // Watches `folder` from now on, in place of any earlier one. Returns
    // whether changes there will be reported: false without inotify, on a
    // file system where changes may go unreported, or when the folder cannot
    // be watched (missing, no permission, no watches left).
    bool watch(const std::string &folder);

    bool watching() const { return watch_ >= 0; }

signals:
    // One of the names was created, moved in or out, deleted, closed after
    // writing or had its attributes changed; or notifications were lost; or
    // the watch ended because the folder went away (watching() is then false).
    void changed();

private:
    bool openNotifications();
    void endWatch();
    void closeNotifications();
    void readEvents();
    bool isOfInterest(const char *name) const;

    std::vector<std::string> names_;
    int notifications_ = -1;  // the inotify descriptor
    int watch_ = -1;          // the folder's watch on it
    QSocketNotifier *notifier_ = nullptr;
};

}  // namespace leitor
