// A folder every user of the machine shares, such as the one of the ports'
// exchange records in %ProgramData%: each may add files and read and write
// every file's data, none may delete or rename another's, nor shut the
// others out.
#pragma once

#include <string>

namespace z38driver {

// The folder's permissions in SDDL. Not inherited from above (P):
//  - SYSTEM and Administrators: full control, passed on;
//  - authenticated users (AU): on the folder, list it and add files, but
//    neither delete nor rename another's nor make subfolders (0x1200AB);
//    on each file made in it, read and write its data (FRFW), no delete;
//  - a file's creator (CO) may delete it, so a file staged under a name of
//    its own can take its final name;
//  - the owner's implicit right to change permissions is withdrawn (OWNER
//    RIGHTS, S-1-3-4: the owner gets what the entry says and no more), so
//    no user can shut the others out of a folder or a file they made.
inline constexpr const wchar_t *sharedFolderDescriptor = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
                                                         L"(A;;0x1200AB;;;AU)(A;OIIO;FRFW;;;AU)(A;OIIO;SD;;;CO)"
                                                         L"(A;;0x1200AB;;;S-1-3-4)(A;OIIO;FRFW;;;S-1-3-4)";

// Makes `folder` with those permissions. One made earlier without them,
// still under the permissions inherited from above, is given them too, with
// its files (where this user may: its owner or an administrator); one with
// permissions of its own (ours, or an administrator's) is left as it is.
// Whether the folder then serves is for its first use to tell.
void makeSharedFolder(const std::string &folder);

}  // namespace z38driver
