// PESO.TXT and OK.TXT on Windows: staged beside the target under a hidden
// name that carries its writer's process number, made whole on disk, then
// moved over the target. A staged file is a leftover only when its writer
// is gone: while it is written it is open with no sharing (it cannot be
// deleted), and between its close and its move its writer still lives.
#include "driver/os/win32/FileDelivery.h"

#include "driver/os/win32/Win32Error.h"

#include <atomic>
#include <cstdio>
#include <windows.h>

namespace z38driver {
namespace {

// A reader that holds the target open without delete sharing makes the
// move fail for that moment; it is tried again this many times.
constexpr int moveAttempts = 20;
constexpr DWORD moveRetryMilliseconds = 10;

bool endsWithSeparator(const std::string &folder)
{
    const char last = folder.back();
    return last == '\\' || last == '/' || last == ':';
}

std::string stagedPrefix(const std::string &name) { return "." + name + "."; }

// A staged name no other writer of this machine uses at the same time.
std::string stagedName(const std::string &name)
{
    static std::atomic<unsigned> counter{0};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08lX%04X", static_cast<unsigned long>(GetCurrentProcessId()),
                  counter.fetch_add(1) & 0xFFFFu);
    return stagedPrefix(name) + suffix;
}

// Writes `content` into the new file `path` and makes it whole on disk.
Outcome writeWhole(const std::wstring &path, const std::string &shownPath, std::string_view content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return win32Failure("cannot create " + shownPath, GetLastError(), Reason::DeliveryFailed);
    Outcome outcome = Outcome::success();
    while (outcome && !content.empty()) {
        DWORD written = 0;
        if (!WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) || written == 0)
            outcome = win32Failure("cannot write " + shownPath, GetLastError(), Reason::DeliveryFailed);
        content.remove_prefix(written);
    }
    if (outcome && !FlushFileBuffers(file))
        outcome = win32Failure("cannot flush " + shownPath, GetLastError(), Reason::DeliveryFailed);
    if (!CloseHandle(file) && outcome)
        outcome = win32Failure("cannot close " + shownPath, GetLastError(), Reason::DeliveryFailed);
    return outcome;
}

bool gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool momentary(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

Outcome moveIntoPlace(const std::wstring &staged, const std::wstring &target, const std::string &shownTarget)
{
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < moveAttempts; ++attempt) {
        if (MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return Outcome::success();
        error = GetLastError();
        if (!momentary(error))
            break;
        Sleep(moveRetryMilliseconds);
    }
    return win32Failure("cannot put " + shownTarget + " in place", error, Reason::DeliveryFailed);
}

// Whether the process numbered `processId` is running.
bool running(DWORD processId)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's: it exists
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

// The writer's process number in a staged name's suffix, if it has one.
bool writerOf(const std::wstring &suffix, DWORD &processId)
{
    if (suffix.size() < 8)
        return false;
    processId = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const wchar_t c = suffix[i];
        const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
        if (digit < 0)
            return false;
        processId = processId * 16 + static_cast<DWORD>(digit);
    }
    return true;
}

// Deletes the staged files of `name` whose writer is gone (one still open is
// refused by its share mode all the same).
void removeLeftovers(const std::string &folder, const std::string &name)
{
    const std::wstring prefix = widen(stagedPrefix(name));
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(widen(pathInFolder(folder, stagedPrefix(name) + "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const std::wstring folderPrefix = widen(pathInFolder(folder, ""));
    do {
        const std::wstring file = found.cFileName;
        DWORD writer = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || file.size() <= prefix.size() ||
            (writerOf(file.substr(prefix.size()), writer) && running(writer)))
            continue;
        DeleteFileW((folderPrefix + file).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::string pathInFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return endsWithSeparator(folder) ? folder + name : folder + "\\" + name;
}

Outcome replaceFile(const std::string &folder, const std::string &name, std::string_view content)
{
    const std::string target = pathInFolder(folder, name);
    const std::string staged = pathInFolder(folder, stagedName(name));
    const std::wstring stagedWide = widen(staged);
    if (Outcome written = writeWhole(stagedWide, staged, content); !written) {
        DeleteFileW(stagedWide.c_str());
        return written;
    }
    Outcome moved = moveIntoPlace(stagedWide, widen(target), target);
    if (!moved)
        DeleteFileW(stagedWide.c_str());
    return moved;
}

Outcome deliverToFile(const std::string &folder, std::string_view weight)
{
    removeLeftovers(folder, weightFileName);
    removeLeftovers(folder, flagFileName);
    if (Outcome weightFile = replaceFile(folder, weightFileName, std::string(weight) + "\r\n"); !weightFile)
        return weightFile;
    return replaceFile(folder, flagFileName, {});
}

Outcome withdrawFlag(const std::string &folder)
{
    const std::string flag = pathInFolder(folder, flagFileName);
    const std::wstring flagWide = widen(flag);
    const DWORD attributes = GetFileAttributesW(flagWide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return gone(error) ? Outcome::success()
                           : win32Failure("cannot look at " + flag, error, Reason::DeliveryFailed);
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return Outcome::success();
    // Deleting a name never follows it, whatever replaced the file meanwhile.
    if (!DeleteFileW(flagWide.c_str())) {
        const DWORD error = GetLastError();
        if (!gone(error))
            return win32Failure("cannot remove the untaken " + flag, error, Reason::DeliveryFailed);
    }
    return Outcome::success();
}

}  // namespace z38driver
