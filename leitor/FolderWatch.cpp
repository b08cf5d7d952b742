#include "leitor/FolderWatch.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace leitor {

bool changesAreNotified(unsigned long fileSystemType)
{
    // statfs magic numbers (linux/magic.h and the file systems' own headers).
    static constexpr unsigned long unnotified[] = {
        0x6969,      // NFS
        0x517b,      // SMB
        0xff534d42,  // CIFS
        0xfe534d42,  // SMB2
        0x01021997,  // 9P (virtual machine and WSL shares)
        0x65735546,  // FUSE (sshfs, virtiofs, ...)
        0x5346414f,  // AFS
        0x6b414653,  // kAFS
        0x00c36400,  // Ceph
        0x0bd00bd0,  // Lustre
        0x01161970,  // GFS2
        0x7461636f,  // OCFS2
        0x73757245,  // Coda
        0x564c,      // NCP
        0x786f4256,  // VirtualBox shared folders
    };
    return std::find(std::begin(unnotified), std::end(unnotified), fileSystemType) == std::end(unnotified);
}

FolderWatch::FolderWatch(std::vector<std::string> names, QObject *parent)
    : QObject(parent), names_(std::move(names))
{
}

FolderWatch::~FolderWatch()
{
    delete notifier_;
    if (notifications_ >= 0)
        ::close(notifications_);
}

bool FolderWatch::openNotifications()
{
    if (notifications_ >= 0)
        return true;
    notifications_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifications_ < 0)
        return false;  // e.g. the per-user limit of instances is reached
    notifier_ = new QSocketNotifier(notifications_, QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &FolderWatch::readEvents);
    return true;
}

bool FolderWatch::watch(const std::string &folder)
{
    endWatch();
    struct statfs fileSystem {};
    if (::statfs(folder.c_str(), &fileSystem) != 0 ||
        !changesAreNotified(static_cast<unsigned long>(fileSystem.f_type)))
        return false;
    if (!openNotifications())
        return false;
    constexpr uint32_t events = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    watch_ = ::inotify_add_watch(notifications_, folder.c_str(), events);
    return watch_ >= 0;
}

void FolderWatch::closeNotifications()
{
    endWatch();
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();  // may be running its own signal right now
        notifier_ = nullptr;
    }
    ::close(notifications_);
    notifications_ = -1;
}

void FolderWatch::endWatch()
{
    if (watch_ >= 0)
        ::inotify_rm_watch(notifications_, watch_);  // fails harmlessly when the kernel already ended it
    watch_ = -1;
}

bool FolderWatch::isOfInterest(const char *name) const
{
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void FolderWatch::readEvents()
{
    bool relevant = false;
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(notifications_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            break;
        if (count <= 0) {
            // The descriptor failed: nothing more will be reported through it.
            closeNotifications();
            relevant = true;
            break;
        }
        for (const char *at = buffer; at < buffer + count;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(at);
            at += sizeof(struct inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = true;  // events were dropped: look anyway
            } else if (event->wd != watch_) {
                // left over from an earlier watch
            } else if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // The folder was removed, moved away or unmounted: the watch no
                // longer sees what lies at the folder's path.
                endWatch();
                relevant = true;
            } else if (event->len > 0 && isOfInterest(event->name)) {
                relevant = true;
            }
        }
    }
    if (relevant)
        emit changed();
}

}  // namespace leitor
