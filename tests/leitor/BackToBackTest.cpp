// Two deliveries back to back, over and over, into the folder of a window
// that polls on its own: whenever the writer stops, the label must show the
// second weight of the two, with no flag left. A writer thread delivers
// while the test's thread runs the window's event loop.
#include "tests/leitor/FolderFiles.h"
#include "leitor/HandshakeFolder.h"
#include "tests/support/TestSupport.h"
#include "leitor/ULeitor.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int pairs = 500;

// Boxes are dismissed at once: a writer writing in place may be met while
// it has the file open ("Cannot open file"), which is reported and retried.
class DismissedBoxes : public platform::Dialogs {
public:
    void show(platform::BoxIcon, const QString &, const QString &) override {}
};

struct WriterStyle {
    const char *name;
    void (*deliver)(const std::string &folder, const std::string &weight);
};

void PrintTo(const WriterStyle &style, std::ostream *out) { *out << style.name; }

// As the driver delivers: each file written beside its name and renamed
// into place.
void renamedIntoPlace(const std::string &folder, const std::string &weight)
{
    leitortest::deliverFile(folder + "PESO.TXT", weight + "\r\n");
    leitortest::deliverFile(folder + "OK.TXT", "");
}

// Each file opened, truncated and written under its own name.
void writtenInPlace(const std::string &folder, const std::string &weight)
{
    leitortest::writeFile(folder + "PESO.TXT", weight + "\r\n");
    leitortest::writeFile(folder + "OK.TXT", "");
}

std::string weightNumber(int number)
{
    char text[8];
    std::snprintf(text, sizeof text, "%05d", number % 100000);
    return text;
}

class BackToBack : public ::testing::TestWithParam<WriterStyle> {};

TEST_P(BackToBack, NewestWeightIsNeverLost)
{
    testsupport::TempDir dir;
    const std::string folder = dir.path() + "/";
    DismissedBoxes dialogs;
    TForm1 form(folder, dialogs);
    const auto *label = form.findChild<QLabel *>(QStringLiteral("lbPeso"));

    // The window's state between two ticks: its label once nothing is left
    // to take (no flag, none being claimed), as nothing changes it then.
    const auto settledLabel = [&]() -> std::optional<QString> {
        if (testsupport::fileExists(folder + "OK.TXT") ||
            testsupport::fileExists(folder + std::string(leitor::claimedFlagName)))
            return std::nullopt;
        return label->text();
    };

    int lost = 0, unsettled = 0;
    std::atomic<bool> writerDone = false;
    QEventLoop loop;
    std::thread writer([&] {
        for (int pair = 0; pair < pairs && unsettled == 0; ++pair) {
            const std::string newest = weightNumber(2 * pair + 1);
            GetParam().deliver(folder, weightNumber(2 * pair));
            GetParam().deliver(folder, newest);
            std::optional<QString> shown;
            for (const auto deadline = Clock::now() + 20s; !shown && Clock::now() < deadline;) {
                QMetaObject::invokeMethod(&form, settledLabel, Qt::BlockingQueuedConnection, &shown);
                if (!shown)
                    std::this_thread::sleep_for(200us);
            }
            if (!shown)
                ++unsettled;
            else if (shown->toStdString() != newest)
                ++lost;
        }
        writerDone = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(10min, &loop, &QEventLoop::quit);  // a hang guard only
    loop.exec();
    if (!writerDone)
        std::abort();  // the writer thread still uses the window: no way to end cleanly
    writer.join();

    EXPECT_EQ(unsettled, 0) << "a flag was never taken";
    EXPECT_EQ(lost, 0) << "pairs whose second weight the label never showed";
    EXPECT_EQ(testsupport::listFolder(dir.path()), std::vector<std::string>{"PESO.TXT"});
}

INSTANTIATE_TEST_SUITE_P(Writers, BackToBack,
                         ::testing::Values(WriterStyle{"RenamedIntoPlace", renamedIntoPlace},
                                           WriterStyle{"WrittenInPlace", writtenInPlace}),
                         [](const ::testing::TestParamInfo<WriterStyle> &info) { return std::string(info.param.name); });

}  // namespace
