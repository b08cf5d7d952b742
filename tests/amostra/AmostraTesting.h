// Shared by Amostra's window tests: the window with its boxes recorded
// instead of shown, and clicks on its buttons by their names.
#pragma once

#include "tests/support/RecordingDialogs.h"
#include "amostra/Uexemplo.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace amostra_testing {

// A shown window whose boxes are recorded.
struct ShownWindow {
    testsupport::RecordingDialogs dialogs;
    // lbPeso's text while each box was open.
    std::vector<QString> labelsWhileOpen;
    TForm1 window{dialogs};

    ShownWindow()
    {
        dialogs.whileOpen = [this] { labelsWhileOpen.push_back(label()->text()); };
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
        for (const testsupport::RecordedBox &box : dialogs.boxes)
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
