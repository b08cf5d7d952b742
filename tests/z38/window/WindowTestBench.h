// What the GoogleTest window tests build Z38's window with: the scripted
// driver, recorded boxes, a fake notification area and a program folder of
// their own.
#pragma once

#include "RecordingDialogs.h"
#include "ScriptedDriver.h"
#include "TestSupport.h"
#include "UPrincipal.h"
#include "WindowFakes.h"

#include <memory>

struct WindowTestBench {
    scripted::ScriptedDriver driver;
    testsupport::RecordingDialogs dialogs;
    testsupport::FakeNotificationArea area;
    platform::StartupShow startup = platform::StartupShow::Normal;
    testsupport::TempDir programFolder;

    // A window; `chooser` null: the real folder chooser.
    std::unique_ptr<TfrPrincipal> makeWindow(platform::FolderChooser *chooser = nullptr)
    {
        TfrPrincipalServices services;
        services.notificationArea = &area;
        services.folderChooser = chooser;
        services.programFolder = programFolder.path() + "/";
        return std::make_unique<TfrPrincipal>(driver, dialogs, startup, services);
    }
};
