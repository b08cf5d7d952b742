// Stand-ins for what a window takes from the desktop besides its boxes: the
// notification area and the folder chooser, each recording what the window
// asked of it.
#pragma once

#include "platform/gui/FolderBrowseDialog.h"
#include "platform/gui/TrayIcon.h"

#include <QStringList>
#include <optional>
#include <utility>

namespace testsupport {

class FakeNotificationArea : public platform::NotificationArea {
public:
    bool available() const override { return availableAnswer; }
    void add(const QIcon &, const QString &tip, QMenu *menu) override
    {
        ++adds;
        shown = true;
        shownTip = tip;
        shownMenu = menu;
    }
    void remove() override
    {
        ++removes;
        shown = false;
    }
    // The operator double-clicks the icon.
    void doubleClick() { emit doubleClicked(); }

    bool availableAnswer = true;
    bool shown = false;
    int adds = 0;
    int removes = 0;
    QString shownTip;
    QMenu *shownMenu = nullptr;
};

class FakeFolderChooser : public platform::FolderChooser {
public:
    std::optional<QString> choose(QWidget *, const QString &title, const QString &caption,
                                  const QString &preselected) override
    {
        titles.push_back(title);
        captions.push_back(caption);
        preselections.push_back(preselected);
        return std::exchange(answer, std::nullopt);
    }

    // The operator's answer to the next opening, then cancel again;
    // nullopt: the operator cancels.
    std::optional<QString> answer;
    QStringList titles, captions, preselections;
};

}  // namespace testsupport
