// Held while ports.conf in a folder is read, changed and replaced, so that
// runs of scale-probe --map at once each keep the others' mappings. POSIX:
// an exclusive lock on the folder itself (posix/); Windows, which cannot
// lock a folder: a named mutex of the folder's path, machine-wide (win32/).
#pragma once

#include "platform/os/StagedFile.h"

#include <string>

namespace scaleprobe {

class PortMapLock {
public:
    // `folder` is open on `path`; waits for the lock.
    PortMapLock(platform::os::Folder &folder, const std::string &path);
    ~PortMapLock();
    PortMapLock(const PortMapLock &) = delete;
    PortMapLock &operator=(const PortMapLock &) = delete;

    // Why the lock is not held, or empty.
    const std::string &problem() const { return problem_; }

private:
    void *mutex_ = nullptr;  // Windows: the mutex held
    std::string problem_;
};

}  // namespace scaleprobe
