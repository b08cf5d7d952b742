// Z38.exe on Windows: the one-shot command-line capture. The window needs
// Qt for Windows, which this build has not: without arguments Z38 says so in
// a message box.
#include "z38/cli/CommandLine.h"
#include "platform/core/IntegerConversion.h"
#include "z38/cli/LastChance.h"
#include "z38/cli/LinkedDriver.h"
#include "z38/cli/ModoLinhaComando.h"
#include "platform/core/ProgramInfo.h"
#include "z38/common/WindowLibrary.h"

#include <windows.h>

namespace {

constexpr const wchar_t *noWindowText =
    L"Esta vers\u00E3o do Z38 n\u00E3o tem janela: use-a pela linha de comando,\n"
    L"Z38 PORTA BAUD BITS PARIDADE MODO [PASTA].";

// The program's file name without its folder.
std::string moduleName()
{
    try {
        return platform::fileNameOf(platform::executablePath());
    } catch (const std::exception &) {
        return "Z38.exe";
    }
}

// A stable indication of where the conversion error arose: the converter's
// offset within the program file.
uintptr_t conversionSite()
{
    const auto site = reinterpret_cast<uintptr_t>(&platform::tryStrToInt);
    const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
    return base != 0 && site > base ? site - base : site;
}

// The last chance: the stop box, task-modal, with no owner window.
void reportApplicationError(const std::string &text)
{
    MessageBoxA(nullptr, text.c_str(), z38::applicationErrorCaption, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

std::wstring programTitle()
{
    try {
        const std::string title = platform::programTitle();
        return std::wstring(title.begin(), title.end());
    } catch (const std::exception &) {
        return L"Z38";
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::vector<std::string> all = z38::splitCommandLine(GetCommandLineA());
    if (!all.empty())
        all.erase(all.begin());  // the program's name
    const z38::CommandLine arguments(std::move(all));
    if (arguments.count() == 0) {
        MessageBoxW(nullptr, noWindowText, programTitle().c_str(), MB_OK | MB_ICONINFORMATION);
        return 1;
    }
    z38::LinkedDriver driver;
    try {
        z38::ModoLinhaComando(arguments, driver, [] { return platform::executableFolder(); });
    } catch (const platform::EConvertError &error) {
        reportApplicationError(z38::applicationErrorText(platform::EConvertError::className, moduleName(),
                                                         conversionSite(), error.what()));
        return 1;
    } catch (const std::exception &error) {
        reportApplicationError(z38::applicationErrorText("Exception", moduleName(), 0, error.what()));
        return 1;
    }
    return 0;
}
