// A stand-in for the program's boxes in window tests: records every box
// instead of showing it.
#pragma once

#include "platform/gui/Dialogs.h"

#include <QString>
#include <functional>
#include <vector>

namespace testsupport {

struct RecordedBox {
    platform::BoxIcon icon;
    QString caption;
    QString text;
};

class RecordingDialogs : public platform::Dialogs {
public:
    void show(platform::BoxIcon icon, const QString &caption, const QString &text) override
    {
        boxes.push_back({icon, caption, text});
        // Runs where the real box would run its nested event loop. A copy
        // runs, so the hook may replace or clear itself.
        if (whileOpen) {
            const std::function<void()> hook = whileOpen;
            hook();
        }
    }

    std::vector<RecordedBox> boxes;
    std::function<void()> whileOpen;
};

}  // namespace testsupport
