// The weight on the Windows clipboard, as text in the system's code page,
// marked as ours so that a failed reading can take it back.
#include "driver/os/Clipboard.h"

#include "driver/os/win32/Win32Error.h"

#include <cstring>
#include <string>
#include <windows.h>

namespace z38driver::os {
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

// The private format that marks a weight as put there by this driver: every
// copy by another program empties the clipboard first, which takes the
// mark away with our text.
UINT weightMark() { return RegisterClipboardFormatW(L"Z38.Peso"); }

// Opens the clipboard for the owner window; fails when either cannot be had.
Outcome openOwned(const OwnerWindow &owner)
{
    if (owner.get() == nullptr)
        return win32Failure("cannot make a window to own the clipboard", GetLastError(), Reason::ClipboardFailed);
    if (!openClipboard(owner.get()))
        return win32Failure("cannot open the clipboard", GetLastError(), Reason::ClipboardFailed);
    return Outcome::success();
}

// Puts `text` on the open clipboard as `format`, which then owns it.
Outcome putText(UINT format, std::string_view text)
{
    HGLOBAL memory = globalText(text);
    if (memory == nullptr)
        return win32Failure("cannot hold the weight for the clipboard", GetLastError(), Reason::ClipboardFailed);
    if (SetClipboardData(format, memory) == nullptr) {
        const DWORD error = GetLastError();
        GlobalFree(memory);
        return win32Failure("cannot put the weight on the clipboard", error, Reason::ClipboardFailed);
    }
    return Outcome::success();
}

// Empties the open clipboard and puts the weight there as text and as our
// mark; a weight without its mark could never be taken back, so it goes too.
Outcome putMarkedWeight(std::string_view weight)
{
    if (!EmptyClipboard())
        return win32Failure("cannot empty the clipboard", GetLastError(), Reason::ClipboardFailed);
    const UINT mark = weightMark();
    if (mark == 0)
        return win32Failure("cannot register the weight's clipboard format", GetLastError(), Reason::ClipboardFailed);
    Outcome outcome = putText(CF_TEXT, weight);
    if (outcome)
        outcome = putText(mark, weight);
    if (!outcome)
        EmptyClipboard();
    return outcome;
}

// The text the open clipboard holds as `format`; empty when none.
std::string textHeld(UINT format)
{
    HANDLE data = GetClipboardData(format);
    const char *bytes = data != nullptr ? static_cast<const char *>(GlobalLock(data)) : nullptr;
    if (bytes == nullptr)
        return {};
    std::string text(bytes, strnlen(bytes, GlobalSize(data)));
    GlobalUnlock(data);
    return text;
}

}  // namespace

Outcome putWeightOnClipboard(std::string_view weight)
{
    const OwnerWindow owner;
    if (Outcome opened = openOwned(owner); !opened)
        return opened;
    Outcome outcome = putMarkedWeight(weight);
    CloseClipboard();
    return outcome;
}

Outcome takeOurWeightOffClipboard()
{
    const UINT mark = weightMark();
    if (mark == 0 || !IsClipboardFormatAvailable(mark))
        return Outcome::success();
    const OwnerWindow owner;
    if (Outcome opened = openOwned(owner); !opened)
        return opened;
    Outcome outcome = Outcome::success();
    const std::string marked = textHeld(mark);
    if (!marked.empty() && marked == textHeld(CF_TEXT) && !EmptyClipboard())
        outcome = win32Failure("cannot take the earlier weight off the clipboard", GetLastError(),
                               Reason::ClipboardFailed);
    CloseClipboard();
    return outcome;
}

}  // namespace z38driver::os
