// The staged replace on Windows: the staged file is open without sharing
// while it is written (it cannot be deleted), and its name carries its
// writer's process number, so a staged file is a leftover only when its
// writer is gone, never while its writer is between its close and its move.
#include "platform/os/StagedFile.h"

#include "platform/os/win32/Win32Text.h"

#include <atomic>
#include <cstdio>
#include <windows.h>

namespace platform::os {
namespace {

constexpr DWORD moveRetryMilliseconds = 10;

FileOutcome lastFailure(std::string what) { return FileOutcome::failure(std::move(what), GetLastError()); }

bool endsWithSeparator(const std::string &folder)
{
    const char last = folder.back();
    return last == '\\' || last == '/' || last == ':';
}

std::string stagedPrefix(std::string_view name)
{
    std::string prefix(1, '.');
    prefix.append(name).push_back('.');
    return prefix;
}

// A staged name no other writer of this machine uses at the same time.
std::string stagedName(const std::string &name)
{
    static std::atomic<unsigned> counter{0};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08lX%04X", static_cast<unsigned long>(GetCurrentProcessId()),
                  counter.fetch_add(1) & 0xFFFFu);
    return stagedPrefix(name) + suffix;
}

// Closes a handle when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (valid())
            CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes it now, telling whether the close went well.
    bool close()
    {
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

// Writes `content` into the new file `path` and makes it whole on disk.
FileOutcome writeWhole(const std::wstring &path, const std::string &shownPath, std::string_view content)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return lastFailure("cannot create " + shownPath);
    while (!content.empty()) {
        DWORD written = 0;
        if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr))
            return lastFailure("cannot write " + shownPath);
        if (written == 0)
            return FileOutcome::failure("cannot write " + shownPath, ERROR_WRITE_FAULT);
        content.remove_prefix(written);
    }
    if (!FlushFileBuffers(file.get()))
        return lastFailure("cannot flush " + shownPath);
    if (!file.close())
        return lastFailure("cannot close " + shownPath);
    return FileOutcome::success();
}

bool gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool momentary(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

FileOutcome moveIntoPlace(const std::wstring &staged, const std::wstring &target, const std::string &shownTarget,
                          int attempts)
{
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            Sleep(moveRetryMilliseconds);
        if (MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return FileOutcome::success();
        error = GetLastError();
        if (!momentary(error))
            break;
    }
    return FileOutcome::failure("cannot put " + shownTarget + " in place", error);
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

// Deletes the staged files of `name` in `folder` whose writer is gone (one
// still open is refused by its share mode all the same).
void removeLeftoversOf(const std::string &folder, std::string_view name)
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

std::uint64_t joined(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

FileState stateOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    FileState state;
    state.volume = info.dwVolumeSerialNumber;
    state.index = joined(info.nFileIndexHigh, info.nFileIndexLow);
    state.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
    state.attributes = info.dwFileAttributes;
    state.modified = static_cast<std::int64_t>(joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    state.plain = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                  info.nNumberOfLinks == 1;
    return state;
}

// Opens `path` itself (a link is not followed) to look at it and move its
// times, sharing everything, so no reader is disturbed.
HANDLE openToTouch(const std::wstring &path, DWORD access)
{
    return CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool currentState(HANDLE file, FileState &state)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return false;
    state = stateOf(info);
    return true;
}

bool touch(HANDLE file)
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return SetFileTime(file, nullptr, nullptr, &now) != 0;
}

}  // namespace

std::string FileOutcome::message() const { return what_ + ": " + win32ErrorText(static_cast<DWORD>(error_)); }

bool FileOutcome::missing() const { return gone(static_cast<DWORD>(error_)); }

std::string pathInFolder(const std::string &folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    return endsWithSeparator(folder) ? folder + std::string(name) : folder + "\\" + std::string(name);
}

Folder::~Folder() = default;

// Files are named by path on Windows: a handle on the folder would keep it
// from being renamed or deleted for as long as it is held.
FileOutcome Folder::open(const std::string &path)
{
    path_ = path;
    return FileOutcome::success();
}

FileOutcome Folder::replace(const std::string &name, std::string_view content, const ReplaceOptions &options,
                            FileState *placed)
{
    const std::string target = pathInFolder(path_, name);
    const std::string staged = pathInFolder(path_, stagedName(name));
    const std::wstring stagedWide = widen(staged);
    FileOutcome outcome = writeWhole(stagedWide, staged, content);
    if (outcome)
        outcome = moveIntoPlace(stagedWide, widen(target), target, options.moveAttempts);
    if (!outcome) {
        DeleteFileW(stagedWide.c_str());
        return outcome;
    }
    if (placed != nullptr) {
        const Handle file(openToTouch(widen(target), 0));
        if (!file.valid() || !currentState(file.get(), *placed))
            *placed = FileState{};
    }
    return outcome;
}

void Folder::removeLeftovers(std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        removeLeftoversOf(path_, name);
}

FileOutcome Folder::flush() { return FileOutcome::success(); }

FileOutcome Folder::lock() { return FileOutcome::failure("cannot lock " + path_, ERROR_NOT_SUPPORTED); }

bool Folder::touchIfUnchanged(const std::string &name, const FileState &expected, std::string_view content,
                              FileState &now)
{
    const Handle file(openToTouch(widen(pathInFolder(path_, name)), GENERIC_READ));
    FileState found;
    if (!file.valid() || !currentState(file.get(), found) || !(found == expected) || !expected.plain)
        return false;
    // The times would miss a change made within their granularity: the
    // content itself is compared (a few bytes).
    char buffer[64];
    DWORD read = 0;
    if (content.size() >= sizeof buffer || !ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) ||
        std::string_view(buffer, read) != content)
        return false;
    return touch(file.get()) && currentState(file.get(), now);
}

FileOutcome Folder::placeEmpty(const std::string &name, bool &placed)
{
    const std::string path = pathInFolder(path_, name);
    const std::wstring wide = widen(path);
    placed = true;
    Handle created(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (created.valid())
        return FileOutcome::success();
    if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
        return FileOutcome::failure("cannot create " + path, error);
    const Handle existing(openToTouch(wide, 0));
    FileState found;
    if (existing.valid() && currentState(existing.get(), found) && found.plain && found.size == 0 &&
        (found.attributes & FILE_ATTRIBUTE_READONLY) == 0 && touch(existing.get()))
        return FileOutcome::success();
    placed = false;
    return FileOutcome::success();
}

FileOutcome Folder::removePlainFile(const std::string &name)
{
    const std::string path = pathInFolder(path_, name);
    const std::wstring wide = widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return gone(error) ? FileOutcome::success() : FileOutcome::failure("cannot look at " + path, error);
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return FileOutcome::success();
    if (!DeleteFileW(wide.c_str())) {
        const DWORD error = GetLastError();
        if (!gone(error))
            return FileOutcome::failure("cannot remove " + path, error);
    }
    return FileOutcome::success();
}

}  // namespace platform::os
