// Shared by Amostra's window tests: boxes recorded instead of shown, and
// clicks on the window's buttons by their names.
#pragma once

#include "Dialogs.h"
#include "Uexemplo.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace amostra_testing {

struct Box {
    platform::BoxIcon icon;
    QString caption;
    QString text;
    QString labelWhileOpen;  // lbPeso's text while the box was open
};

// Records every box, with the weight label as it was while the box was open.
class RecordingDialogs final : public platform::Dialogs {
public:
    void show(platform::BoxIcon icon, const QString &caption, const QString &text) override
    {
        boxes.push_back({icon, caption, text, watchedLabel != nullptr ? watchedLabel->text() : QString()});
    }

    std::vector<Box> boxes;
    const QLabel *watchedLabel = nullptr;
};

// A shown window whose boxes are recorded.
struct ShownWindow {
    RecordingDialogs dialogs;
    TForm1 window{dialogs};

    ShownWindow()
    {
        dialogs.watchedLabel = label();
        window.show();
    }

    QLabel *label() const { return window.findChild<QLabel *>(QStringLiteral("lbPeso")); }

    void click(const char *buttonName)
    {
        auto *button = window.findChild<QPushButton *>(QString::fromLatin1(buttonName));
        ASSERT_NE(button, nullptr) << buttonName;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::vector<QString> boxTexts() const
    {
        std::vector<QString> texts;
        for (const Box &box : dialogs.boxes)
            texts.push_back(box.text);
        return texts;
    }
};

// The file of the shared library that holds `address`.
inline std::string libraryOf(const void *address)
{
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "<none>";
    return info.dli_fname;
}

}  // namespace amostra_testing

// Readable QStrings in GoogleTest messages.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
