// What every window test gives Z38's main window in place of the desktop and
// the driver: a scripted driver, recorded boxes, a fake notification area and
// folder chooser, and a program folder of the case's own (where Z38.INI is).
#pragma once

#include "tests/support/RecordingDialogs.h"
#include "tests/support/ScriptedDriver.h"
#include "tests/support/TestSupport.h"
#include "z38/window/UPrincipal.h"
#include "tests/support/WindowFakes.h"

#include <QFile>
#include <QString>

#include <memory>
#include <string>

struct WindowFixture {
    scripted::ScriptedDriver driver;
    testsupport::RecordingDialogs dialogs;
    testsupport::FakeNotificationArea area;
    testsupport::FakeFolderChooser chooser;
    platform::StartupShow startup = platform::StartupShow::Normal;
    std::unique_ptr<testsupport::TempDir> folder;

    // Everything as new for the next case, in a new program folder.
    void resetFixture()
    {
        driver = scripted::ScriptedDriver();
        dialogs = testsupport::RecordingDialogs();
        area.availableAnswer = true;
        area.shown = false;
        area.adds = area.removes = 0;
        area.shownTip.clear();
        area.shownMenu = nullptr;
        chooser.answer.reset();
        chooser.titles.clear();
        chooser.captions.clear();
        chooser.preselections.clear();
        startup = platform::StartupShow::Normal;
        folder = std::make_unique<testsupport::TempDir>();
    }

    // The case's program folder, ending with "/", as the window takes it.
    std::string programFolderBytes() const { return folder->path() + "/"; }
    QString programFolderPath() const { return QFile::decodeName(QByteArray::fromStdString(programFolderBytes())); }

    // The driver called on the window's thread: each call is over, and its
    // result shown, before the click or tick that asked for it returns.
    std::unique_ptr<TfrPrincipal> makeWindow()
    {
        return makeWindow(TfrPrincipalServices::DriverThread::WindowThread);
    }

    std::unique_ptr<TfrPrincipal> makeWindow(TfrPrincipalServices::DriverThread driverThread)
    {
        return std::make_unique<TfrPrincipal>(
            driver, dialogs, startup, TfrPrincipalServices{&area, &chooser, programFolderBytes(), driverThread});
    }
};
