#include "driver/os/win32/SharedFolder.h"

#include "driver/os/win32/Win32Error.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace z38driver {
namespace {

// Whether the folder at `path` has permissions of its own rather than those
// inherited from above; true when that cannot be told, so it is left alone.
bool hasOwnPermissions(const std::wstring &path)
{
    PSECURITY_DESCRIPTOR current = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &current) != ERROR_SUCCESS)
        return true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool own = !GetSecurityDescriptorControl(current, &control, &revision) || (control & SE_DACL_PROTECTED);
    LocalFree(current);
    return own;
}

}  // namespace

void makeSharedFolder(const std::string &folder)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sharedFolderDescriptor, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return;
    std::wstring path = widen(folder);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    CreateDirectoryW(path.c_str(), &attributes);  // made now with them, or there already
    BOOL present = FALSE, defaulted = FALSE;
    PACL shared = nullptr;
    if (!hasOwnPermissions(path) && GetSecurityDescriptorDacl(descriptor, &present, &shared, &defaulted) && present)
        SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              shared, nullptr);
    LocalFree(descriptor);
}

}  // namespace z38driver
