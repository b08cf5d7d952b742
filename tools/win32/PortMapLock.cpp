#include "tools/PortMapLock.h"

#include <algorithm>
#include <cwctype>
#include <windows.h>

namespace scaleprobe {
namespace {

// "Global\Z38-ports.conf-c:/z38/": one name for one folder in every session
// (paths compare without case; a backslash cannot follow the namespace).
std::wstring mutexName(const std::string &path)
{
    std::wstring name = L"Global\\Z38-ports.conf-";
    for (const unsigned char c : path)
        name += c == '\\' ? L'/' : static_cast<wchar_t>(std::towlower(c));
    return name.substr(0, MAX_PATH - 1);
}

}  // namespace

PortMapLock::PortMapLock(platform::os::Folder &, const std::string &path)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName(path).c_str());
    if (mutex == nullptr) {
        problem_ = "cannot lock " + path + ": error " + std::to_string(GetLastError());
        return;
    }
    // An owner that died holding it leaves the file whole (it is replaced in
    // one step), so an abandoned mutex is taken like a free one.
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        problem_ = "cannot lock " + path + ": error " + std::to_string(GetLastError());
        CloseHandle(mutex);
        return;
    }
    mutex_ = mutex;
}

PortMapLock::~PortMapLock()
{
    if (mutex_ != nullptr) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}

}  // namespace scaleprobe
