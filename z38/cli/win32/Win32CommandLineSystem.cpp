// Z38's command line on Windows: the arguments split from the process's own
// command line, the boxes as native message boxes. The window needs Qt for
// Windows, which this build has not: without arguments Z38 says so.
#include "z38/cli/CommandLineSystem.h"

#include "platform/core/IntegerConversion.h"
#include "platform/core/ProgramInfo.h"
#include "z38/common/WindowLibrary.h"

#include <windows.h>

namespace z38 {
namespace {

constexpr const wchar_t *noWindowText =
    L"Esta vers\u00E3o do Z38 n\u00E3o tem janela: use-a pela linha de comando,\n"
    L"Z38 PORTA BAUD BITS PARIDADE MODO [PASTA].";

std::wstring programTitle()
{
    try {
        const std::string title = platform::programTitle();
        return std::wstring(title.begin(), title.end());
    } catch (const std::exception &) {
        return L"Z38";
    }
}

class Win32CommandLineSystem final : public CommandLineSystem {
public:
    // Split by Z38's own rules, not by the C runtime's (which treats
    // backslashes before a quote otherwise), from the line as the caller
    // wrote it; the program's name comes first.
    CommandLine arguments() const override
    {
        std::vector<std::string> all = splitCommandLine(GetCommandLineA());
        if (!all.empty())
            all.erase(all.begin());
        return CommandLine(std::move(all));
    }

    int runWithoutArguments(Driver &) override
    {
        MessageBoxW(nullptr, noWindowText, programTitle().c_str(), MB_OK | MB_ICONINFORMATION);
        return 1;
    }

    // The stop box, task-modal, with no owner window.
    void showApplicationError(const std::string &text) override
    {
        MessageBoxA(nullptr, text.c_str(), applicationErrorCaption, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    }

    uintptr_t conversionSite() const override
    {
        const auto site = reinterpret_cast<uintptr_t>(&platform::tryStrToInt);
        const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
        return base != 0 && site > base ? site - base : site;
    }
};

}  // namespace

std::unique_ptr<CommandLineSystem> thisSystem(int, char **)
{
    return std::make_unique<Win32CommandLineSystem>();
}

}  // namespace z38
