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

bool openClipboard()
{
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        if (OpenClipboard(nullptr))
            return true;
        Sleep(openRetryMilliseconds);
    }
    return false;
}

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
    if (!openClipboard()) {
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
