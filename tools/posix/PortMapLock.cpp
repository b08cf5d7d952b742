#include "tools/PortMapLock.h"

namespace scaleprobe {

// The lock goes with the folder's descriptor when the folder is closed.
PortMapLock::PortMapLock(platform::os::Folder &folder, const std::string &)
{
    if (const platform::os::FileOutcome locked = folder.lock(); !locked)
        problem_ = locked.message();
}

PortMapLock::~PortMapLock() = default;

}  // namespace scaleprobe
