// Texts between the Win32 calls and ours.
#pragma once

#include <string>
#include <windows.h>

namespace platform::os {

// The system's text for `error`, without its trailing line break.
std::string win32ErrorText(DWORD error);

// `text` in the system's code page (how every 8-bit text of ours arrives)
// as UTF-16, for the wide calls that take long paths.
std::wstring widen(const std::string &text);

}  // namespace platform::os
