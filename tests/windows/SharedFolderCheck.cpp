// The permissions of the folder every user shares (the ports' exchange
// records), read back through the Win32 security API as Windows would apply
// them: what another user may and may not do there. Wine keeps no
// permissions of its own, so the descriptor itself is what is checked, and
// that making the folder, new or there already, leaves it usable.
//
//   shared-folder-check FOLDER    (FOLDER must not exist yet)
//
// Prints "ok - ..." or "not ok - ..." per check, then "N problems".
#include "driver/os/win32/SharedFolder.h"

#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>
#include <sddl.h>

namespace {

// Failed checks so far; any at all makes main return 1.
int problems = 0;

void check(bool good, const char *what)
{
    std::printf("%s - %s\n", good ? "ok" : "not ok", what);
    problems += good ? 0 : 1;
}

// One access control entry, copied out of the descriptor into values that can be compared, so it
// does not depend on the descriptor's memory.
struct Ace {
    std::string sid;  // "S-1-5-11"
    DWORD mask = 0;
    BYTE flags = 0;
};

// A null DACL gives an empty list, and an entry that GetAce cannot deliver is left out. Order is
// kept.
std::vector<Ace> acesOf(PACL dacl)
{
    std::vector<Ace> aces;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void *raw = nullptr;
        if (!GetAce(dacl, i, &raw))
            continue;
        // The SID has a variable length and sits at the end of the entry: SidStart is merely its
        // first DWORD, and its address serves as the SID pointer below.
        const auto *ace = static_cast<ACCESS_ALLOWED_ACE *>(raw);
        char *sid = nullptr;
        Ace entry;
        // On success the API allocates the string, which LocalFree must release after the copy. On
        // failure the SID stays empty, which matches none of the accepted names and so fails the
        // "no one else" check.
        if (ConvertSidToStringSidA(const_cast<DWORD *>(&ace->SidStart), &sid)) {
            entry.sid = sid;
            LocalFree(sid);
        }
        // An entry of another type grants nothing here but stays in the list, so its SID is still
        // looked at.
        entry.mask = ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? ace->Mask : 0;
        entry.flags = ace->Header.AceFlags;
        aces.push_back(entry);
    }
    return aces;
}

// What one SID may do: on the folder itself, and on a file made in it.
struct Rights {
    DWORD folder = 0, file = 0;
};

// Joins the masks of all entries for one SID. An entry without inheritance flags counts for the
// folder alone, one with OBJECT_INHERIT_ACE for both, and one that also has INHERIT_ONLY_ACE for
// files alone.
Rights rightsOf(const std::vector<Ace> &aces, const std::string &sid)
{
    Rights rights;
    for (const Ace &ace : aces) {
        if (ace.sid != sid)
            continue;
        if (!(ace.flags & INHERIT_ONLY_ACE))
            rights.folder |= ace.mask;
        if (ace.flags & OBJECT_INHERIT_ACE)
            rights.file |= ace.mask;
    }
    return rights;
}

// has wants every bit asked for, lacks wants none of them. With two bits asked and one present
// both are false, so neither is the negation of the other.
bool has(DWORD mask, DWORD rights) { return (mask & rights) == rights; }
bool lacks(DWORD mask, DWORD rights) { return (mask & rights) == 0; }

// Whoever may rewrite the permissions or become the owner could grant himself all the rest, so
// these two are refused together.
constexpr DWORD takeOver = WRITE_DAC | WRITE_OWNER;
const std::string authenticatedUsers = "S-1-5-11", ownerRights = "S-1-3-4", creatorOwner = "S-1-3-0";

// Judges the descriptor string by itself; no folder is touched.
void checkDescriptor()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool parsed = ConvertStringSecurityDescriptorToSecurityDescriptorW(z38driver::sharedFolderDescriptor,
                                                                             SDDL_REVISION_1, &descriptor, nullptr);
    check(parsed, "the shared folder's permissions are a valid descriptor");
    if (!parsed)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // A protected DACL does not take in the inheritable entries of the parent folder, so the
    // entries listed below are the complete set.
    check(control & SE_DACL_PROTECTED, "nothing is inherited from the folder above");
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const std::vector<Ace> aces = acesOf(dacl);

    const Rights users = rightsOf(aces, authenticatedUsers);
    check(has(users.folder, FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE),
          "every user may list the folder and add a record");
    // FILE_DELETE_CHILD on the folder would allow deleting any record whatever the record's own
    // permissions say, so refusing DELETE on files is not enough.
    check(lacks(users.folder, DELETE | FILE_DELETE_CHILD | FILE_ADD_SUBDIRECTORY | takeOver),
          "... but not delete or rename another's, make subfolders or change the folder's permissions");
    check(has(users.file, FILE_READ_DATA | FILE_WRITE_DATA), "every user may read and write each record's data");
    check(lacks(users.file, DELETE | takeOver), "... but not delete it or change its permissions");
    // Windows gives an owner the right to change permissions unless an entry for this SID says
    // otherwise. Hence the masks must be non-zero: with no entry at all, the lacks test would pass
    // while that built-in right remained.
    const Rights owner = rightsOf(aces, ownerRights);
    check(owner.folder != 0 && owner.file != 0 && lacks(owner.folder | owner.file, DELETE | FILE_DELETE_CHILD | takeOver),
          "the owner of the folder or of a record has no more than every user");
    // This SID is a placeholder that Windows replaces by the creator's own when a file inherits
    // the entry. Renaming a file needs DELETE, and the mask must be exactly that, with nothing on
    // the folder itself.
    const Rights creator = rightsOf(aces, creatorOwner);
    check(creator.folder == 0 && creator.file == DELETE, "a record's creator may delete it, to give it its name");
    // Beside the three SIDs above, the local system account (S-1-5-18) and the Administrators
    // group (S-1-5-32-544) may appear. One other SID turns the result false for good.
    bool nobodyElse = true;
    for (const Ace &ace : aces)
        nobodyElse = nobodyElse && (ace.sid == authenticatedUsers || ace.sid == ownerRights || ace.sid == creatorOwner ||
                                    ace.sid == "S-1-5-18" || ace.sid == "S-1-5-32-544");
    check(nobodyElse, "no one else is named (not Everyone, not guests)");
    // Frees the DACL too, since dacl points into this block; aces holds copies.
    LocalFree(descriptor);
}

// The steps build on each other: make the folder, put a record in it, make the folder again, and
// look for the record. CREATE_NEW needs a folder without that record, so a folder left by an
// earlier run fails the second check.
void checkMaking(const std::string &folder)
{
    z38driver::makeSharedFolder(folder);
    const DWORD made = GetFileAttributesA(folder.c_str());
    check(made != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_DIRECTORY), "the folder is made");
    const std::string record = folder + "\\z38-exchange-COM1";
    HANDLE file = CreateFileA(record.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    check(file != INVALID_HANDLE_VALUE, "... and a record can be made in it");
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    z38driver::makeSharedFolder(folder);
    const DWORD again = GetFileAttributesA(record.c_str());
    check(again != INVALID_FILE_ATTRIBUTES, "making it again keeps what is in it");
}

}  // namespace

int main(int argc, char **argv)
{
    // Wrong usage returns 2, apart from the 1 that means failed checks.
    if (argc != 2) {
        std::fprintf(stderr, "usage: shared-folder-check FOLDER\n");
        return 2;
    }
    checkDescriptor();
    checkMaking(argv[1]);
    std::printf("%d problems\n", problems);
    return problems == 0 ? 0 : 1;
}
