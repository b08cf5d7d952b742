// The exchange record of a COM port on Windows: a file of its own per port
// in %ProgramData%\Z38, a folder all users share (or the folder named by
// Z38_LOCK_DIR), read when the port is opened and written around each
// exchange while it is held. Kept through CRT descriptors, whose handles
// the record's reads and writes use.
#include "driver/PortRecord.h"
#include "driver/os/RecordFile.h"

#include "driver/os/win32/SharedFolder.h"
#include "driver/os/win32/Win32Error.h"

#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace z38driver {
namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// "z38-exchange-COM1" for \\.\COM1: every process names one port's record
// alike.
std::string recordName(const std::string &device)
{
    const std::size_t last = device.find_last_of("\\/:");
    std::string name = "z38-exchange-";
    for (const char c : device.substr(last == std::string::npos ? 0 : last + 1))
        name += (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? c : '_';
    return name;
}

bool writeAt0(HANDLE file, const unsigned char *bytes, DWORD size)
{
    OVERLAPPED at{};
    DWORD written = 0;
    return WriteFile(file, bytes, size, &written, &at) && written == size;
}

// Opens the record at `path`, or makes it whole under a name of its own and
// gives it its name in one step (a move that fails when the name is taken),
// so that no process ever reads a record half made. -1 on failure.
int openOrCreate(const std::wstring &path, DWORD &error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
            const std::wstring staged = path + L"." + std::to_wstring(GetCurrentProcessId());
            HANDLE made = CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (made == INVALID_HANDLE_VALUE) {
                error = GetLastError();
                return -1;
            }
            const ExchangeRecordBytes settled = encode(ExchangeMark{});
            const bool whole = writeAt0(made, settled.data(), static_cast<DWORD>(settled.size()));
            CloseHandle(made);
            if (!whole || !MoveFileExW(staged.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
                DeleteFileW(staged.c_str());
                continue;  // made by another process meanwhile, or not made: look again
            }
            continue;
        }
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            error = ERROR_TOO_MANY_OPEN_FILES;
            CloseHandle(file);
        }
        return fd;
    }
    error = ERROR_SHARING_VIOLATION;
    return -1;
}

}  // namespace

std::string recordFolder()
{
    if (const char *folder = std::getenv("Z38_LOCK_DIR"); folder != nullptr && folder[0] != '\0')
        return folder;
    const char *programData = std::getenv("ProgramData");
    const std::string base = programData != nullptr && programData[0] != '\0' ? programData : "C:\\ProgramData";
    const std::string folder = base + "\\Z38";
    makeSharedFolder(folder);  // every user's driver reads and writes each port's record
    return folder;
}

Outcome PortRecord::open(const std::string &folder, const std::string &device)
{
    close();
    const std::string path = folder + "\\" + recordName(device);
    DWORD error = ERROR_SUCCESS;
    const int fd = openOrCreate(widen(path), error);
    if (fd < 0)
        return win32Failure("cannot open the exchange record " + path, error);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(fd), &size) || size.QuadPart != static_cast<LONGLONG>(exchangeRecordSize)) {
        _close(fd);
        return Outcome::failure("the exchange record " + path + " is no file of its size");
    }
    fd_ = fd;
    path_ = path;
    return Outcome::success();
}

namespace os {

bool readRecordBytes(int fd, ExchangeRecordBytes &bytes)
{
    OVERLAPPED at{};
    DWORD count = 0;
    return ReadFile(handleOf(fd), bytes.data(), static_cast<DWORD>(bytes.size()), &count, &at) &&
           count == bytes.size();
}

bool writeRecordBytes(int fd, const ExchangeRecordBytes &bytes)
{
    return writeAt0(handleOf(fd), bytes.data(), static_cast<DWORD>(bytes.size()));
}

void closeRecordFile(int fd) { _close(fd); }

}  // namespace os

}  // namespace z38driver
