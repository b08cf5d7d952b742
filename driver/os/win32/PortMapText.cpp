#include "driver/os/PortMapText.h"

#include "driver/PortMap.h"
#include "driver/os/win32/Win32Error.h"

#include <windows.h>

namespace z38driver {

const char *const absoluteDeviceWanted = "an absolute path such as \\\\.\\COM3 or C:\\...";

bool isAbsoluteDevice(std::string_view device)
{
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (device.size() >= 3 && separator(device[0]) && separator(device[1]))
        return true;  // \\.\COM3, \\?\..., \\server\share\...
    const char drive = static_cast<char>(device.empty() ? 0 : device[0] | 0x20);
    return device.size() >= 3 && drive >= 'a' && drive <= 'z' && device[1] == ':' && separator(device[2]);
}

std::string systemDeviceOfPort(int32_t port) { return "\\\\.\\COM" + std::to_string(port); }

namespace {

// An open file closed on every way out.
class OpenFile {
public:
    explicit OpenFile(HANDLE handle) : handle_(handle) {}
    ~OpenFile()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Why the open file may not be read as a port map; empty when it may. No
// owner is asked for: the folder's permissions say who may put one there.
std::string refusalOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info))
        return "is not a regular file";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "is a symbolic link";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return "is not a regular file";
    return {};
}

// The whole content of the open file into `text`; the problem, or empty.
std::string readWhole(HANDLE file, const std::string &path, std::string &text)
{
    char buffer[4096];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr))
            return "cannot read " + path + ": " + win32ErrorText(GetLastError());
        if (count == 0)
            return {};
        text.append(buffer, count);
        if (text.size() > portMapMaxSize)
            return path + " is larger than " + std::to_string(portMapMaxSize / 1024) + " KiB: not read";
    }
}

}  // namespace

PortMapText readPortMapText(const std::string &path)
{
    PortMapText result;
    // A link in the file's place is opened as itself, never followed; a
    // writer replacing the file (scale-probe --map) is not held up.
    const OpenFile file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return result;
        result.found = true;
        result.problem = "cannot read " + path + ": " + win32ErrorText(error);
        return result;
    }
    result.found = true;
    if (const std::string refusal = refusalOf(file.get()); !refusal.empty())
        result.problem = path + " " + refusal + ": not read";
    else
        result.problem = readWhole(file.get(), path, result.text);
    if (!result.problem.empty())
        result.text.clear();
    return result;
}

}  // namespace z38driver
