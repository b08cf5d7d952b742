// The weight on the Windows clipboard, as text in the system's code page.
#include "ClipboardDelivery.h"

#include "Win32Error.h"

#include <cstring>
#include <windows.h>

namespace z38driver {
namespace {

// Another program may have the clipboard open for a moment.
constexpr int openAttempts = 50;
constexpr DWORD openRetryMilliseconds = 10;

bool openClipboard(HWND owner)
{
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        if (OpenClipboard(owner))
            return true;
        Sleep(openRetryMilliseconds);
    }
    return false;
}

// The clipboard's owner while the weight is put there: a hidden message-only
// window of this thread. The clipboard opened without a window would have no
// owner after EmptyClipboard, and Windows may then refuse SetClipboardData.
class OwnerWindow {
public:
    OwnerWindow()
        : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr))
    {
    }
    ~OwnerWindow()
    {
        if (window_ != nullptr)
            DestroyWindow(window_);
    }
    OwnerWindow(const OwnerWindow &) = delete;
    OwnerWindow &operator=(const OwnerWindow &) = delete;
    HWND get() const { return window_; }

private:
    HWND window_;
};

// The text with its NUL in movable global memory, as the clipboard takes it.
HGLOBAL globalText(std::string_view text)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (memory == nullptr)
        return nullptr;
    auto *bytes = static_cast<char *>(GlobalLock(memory));
    if (bytes == nullptr) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    GlobalUnlock(memory);
    return memory;
}

}  // namespace

Outcome deliverToClipboard(std::string_view weight)
{
    HGLOBAL memory = globalText(weight);
    if (memory == nullptr)
        return win32Failure("cannot hold the weight for the clipboard", GetLastError(), Reason::ClipboardFailed);
    const OwnerWindow owner;
    if (owner.get() == nullptr) {
        const DWORD error = GetLastError();
        GlobalFree(memory);
        return win32Failure("cannot make a window to own the clipboard", error, Reason::ClipboardFailed);
    }
    if (!openClipboard(owner.get())) {
        const DWORD error = GetLastError();
        GlobalFree(memory);
        return win32Failure("cannot open the clipboard", error, Reason::ClipboardFailed);
    }
    Outcome outcome = Outcome::success();
    if (!EmptyClipboard())
        outcome = win32Failure("cannot empty the clipboard", GetLastError(), Reason::ClipboardFailed);
    else if (SetClipboardData(CF_TEXT, memory) == nullptr)
        outcome = win32Failure("cannot put the weight on the clipboard", GetLastError(), Reason::ClipboardFailed);
    else
        memory = nullptr;  // the clipboard owns it now
    CloseClipboard();
    if (memory != nullptr)
        GlobalFree(memory);
    return outcome;
}

}  // namespace z38driver
