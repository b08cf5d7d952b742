// Leitor as installed, on an X server, under the faults a shop counter meets:
// deliveries back to back, huge weight files, a writer still holding
// PESO.TXT, a failure that lasts while the operator wants to close the
// window. What Leitor does is seen from outside through the folder's
// notifications: when PESO.TXT landed (renamed into place, or closed after
// writing), when Leitor opened it, and when the flag came and went.
#include "tests/leitor/BackgroundProgram.h"
#include "tests/leitor/FolderFiles.h"
#include "leitor/HandshakeFolder.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string claimedFlag(leitor::claimedFlagName);

// The folder's story as its notifications tell it, in the order things
// happened: whether a flag (or a flag being claimed) is there, and how often
// PESO.TXT was opened since it last landed. Only Leitor opens PESO.TXT
// after it has landed: the writers here never read it.
class FolderEvents {
public:
    explicit FolderEvents(const std::string &folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        constexpr uint32_t events = IN_OPEN | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), events) < 0)
            throw std::runtime_error("inotify: " + std::string(std::strerror(errno)));
        flag_ = testsupport::fileExists(folder + "/OK.TXT");
        claim_ = testsupport::fileExists(folder + "/" + claimedFlag);
    }
    ~FolderEvents() { ::close(fd_); }
    FolderEvents(const FolderEvents &) = delete;
    FolderEvents &operator=(const FolderEvents &) = delete;

    // Takes in what happened, or waits up to `guard` until `condition`
    // holds; returns whether it does. `guard` is a hang guard only.
    bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds guard = 30s)
    {
        const auto deadline = Clock::now() + guard;
        for (;;) {
            readEvents();
            if (condition())
                return true;
            if (Clock::now() >= deadline)
                return false;
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, 50);
        }
    }

    // No flag is there, and none is being claimed: once the writer has
    // stopped, nothing changes any more. Each state told by the events was
    // true at some moment, and Leitor never brings a flag back from nothing.
    // A rename comes as two events, the name left and then the name taken,
    // and a read may end between them: until the second has come, the
    // folder is in neither state (claiming the flag would otherwise look
    // like no flag and no claim).
    bool settled() const { return !flag_ && !claim_ && renamesUnderway_.empty(); }
    bool flagPresent() const { return flag_; }
    int opensSinceLanding() const { return opensSinceLanding_; }
    bool overflowed() const { return overflowed_; }

private:
    void readEvents()
    {
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0)
                return;
            for (const char *at = buffer; at < buffer + count;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(at);
                at += sizeof(struct inotify_event) + event->len;
                take(event->mask, event->cookie, event->len > 0 ? event->name : "");
            }
        }
    }

    void take(uint32_t mask, uint32_t cookie, const std::string &name)
    {
        if (mask & IN_Q_OVERFLOW)
            overflowed_ = true;
        // Every rename here stays inside the folder: its two halves pair up.
        if (mask & IN_MOVED_FROM)
            renamesUnderway_.insert(cookie);
        if (mask & IN_MOVED_TO)
            renamesUnderway_.erase(cookie);
        const bool arrives = mask & (IN_CREATE | IN_MOVED_TO);
        const bool leaves = mask & (IN_DELETE | IN_MOVED_FROM);
        if (name == "OK.TXT" && (arrives || leaves))
            flag_ = arrives;
        if (name == claimedFlag && (arrives || leaves))
            claim_ = arrives;
        if (name == "PESO.TXT" && (mask & (IN_MOVED_TO | IN_CLOSE_WRITE)))
            opensSinceLanding_ = 0;
        if (name == "PESO.TXT" && (mask & IN_OPEN))
            ++opensSinceLanding_;
    }

    int fd_;
    bool flag_ = false;
    bool claim_ = false;
    int opensSinceLanding_ = 0;
    bool overflowed_ = false;
    std::set<uint32_t> renamesUnderway_;  // cookies of renames half told
};

// Leitor's program file copied into a folder of its own and started from
// another folder, with the folder's notifications watched from before.
class LeitorUnderFaults : public ::testing::Test {
protected:
    testsupport::TempDir installed;
    testsupport::TempDir elsewhere;
    const std::string folder = installed.path() + "/";
    std::unique_ptr<FolderEvents> events;
    std::unique_ptr<BackgroundProgram> leitor;

    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/support/with-x11.sh";
        testsupport::copyFile(testsupport::binDir() + "/Leitor", installed.file("Leitor"));
        events = std::make_unique<FolderEvents>(installed.path());
        leitor = std::make_unique<BackgroundProgram>(installed.file("Leitor"), elsewhere.path());
    }

    std::string path(const std::string &name) const { return folder + name; }

    // Waits until Leitor has taken every flag; true when it read PESO.TXT
    // after PESO.TXT last landed, so that the label shows its line 1.
    bool takenAndShown()
    {
        if (!events->waitUntil([&] { return events->settled(); }))
            return false;
        return events->opensSinceLanding() > 0;
    }

    // Both files as the driver delivers them.
    void deliver(const std::string &content)
    {
        leitortest::deliverFile(path("PESO.TXT"), content);
        leitortest::deliverFile(path("OK.TXT"), "");
    }
};

// X windows of the display by their exact title, visible ones only.
std::vector<std::string> windowsNamed(const std::string &title)
{
    const testsupport::ProcessResult found =
        testsupport::runProcess({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

const std::string mainWindowTitle = "Mardel Velbric - Z38_Z38A: Leitura do arquivo gravado pela DLL - V. 1.13";
const std::string boxTitle = "Leitor";  // the program title

// The operator presses Enter on a box: its OK.
void pressOk(const std::string &box)
{
    testsupport::runProcess({"xdotool", "windowfocus", "--sync", box, "key", "Return"});
}

// What a window manager sends when the operator clicks a window's close box.
void askToClose(const std::string &window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const auto atom = [&](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(std::stoul(window));
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so that the server has taken the request before the
    // connection ends: a request still in flight at the end may be dropped.
    const xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char *>(&message));
    xcb_generic_error_t *error = xcb_request_check(connection, sent);
    EXPECT_EQ(error, nullptr) << "the close request was refused";
    std::free(error);
    xcb_disconnect(connection);
}

struct WriterStyle {
    const char *name;
    void (*deliver)(const std::string &folder, const std::string &weight);
};

void PrintTo(const WriterStyle &style, std::ostream *out) { *out << style.name; }

class BackToBackPairs : public LeitorUnderFaults, public ::testing::WithParamInterface<WriterStyle> {};

// Two deliveries back to back, 500 times: after each pair, once Leitor has
// taken the flags, it must have read PESO.TXT after the second weight landed.
TEST_P(BackToBackPairs, NeverLoseTheNewestWeight)
{
    constexpr int pairs = 500;
    int lost = 0, untaken = 0;
    for (int pair = 0; pair < pairs && untaken == 0; ++pair) {
        char weights[2][8];
        std::snprintf(weights[0], sizeof weights[0], "%05d", 2 * pair);
        std::snprintf(weights[1], sizeof weights[1], "%05d", 2 * pair + 1);
        GetParam().deliver(folder, weights[0]);
        GetParam().deliver(folder, weights[1]);
        if (!events->waitUntil([&] { return events->settled(); }))
            ++untaken;
        else if (events->opensSinceLanding() == 0)
            ++lost;
    }
    ASSERT_FALSE(events->overflowed()) << "notifications were lost: the count proves nothing";
    EXPECT_EQ(untaken, 0) << "a flag was never taken";
    EXPECT_EQ(lost, 0) << "pairs whose newest weight Leitor never read after it landed";
    EXPECT_TRUE(leitor->running());
    EXPECT_EQ(testsupport::listFolder(installed.path()), (std::vector<std::string>{"Leitor", "PESO.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, BackToBackPairs,
    ::testing::Values(WriterStyle{"RenamedIntoPlace",
                                  [](const std::string &folder, const std::string &weight) {
                                      leitortest::deliverFile(folder + "PESO.TXT", weight + "\r\n");
                                      leitortest::deliverFile(folder + "OK.TXT", "");
                                  }},
                      // Writing in place meets Leitor's lease (the writer waits)
                      // and Leitor meets the writer ("Cannot open file", retried).
                      WriterStyle{"WrittenInPlace",
                                  [](const std::string &folder, const std::string &weight) {
                                      leitortest::writeFile(folder + "PESO.TXT", weight + "\r\n");
                                      leitortest::writeFile(folder + "OK.TXT", "");
                                  }}),
    [](const ::testing::TestParamInfo<WriterStyle> &info) { return std::string(info.param.name); });

// A 1 GiB PESO.TXT: one line (128 KiB of text, then a hole up to 1 GiB), and
// 1 GiB of weight lines. Each is taken like any weight file (a failed read
// would keep the flag) with Leitor's memory far below the file's size, and
// the next ordinary weight is taken as ever.
TEST_F(LeitorUnderFaults, HugeWeightFilesAreTakenWithoutReadingThemWhole)
{
    deliver("00100\r\n");
    ASSERT_TRUE(takenAndShown());
    const long baselineKiB = leitor->peakResidentKiB();
    ASSERT_GT(baselineKiB, 0);
    constexpr off_t gibibyte = off_t(1) << 30;
    const std::string huge = path(".huge");

    {
        const std::string line(128 * 1024, 'W');
        leitortest::writeFile(huge, line);
        ASSERT_EQ(::truncate(huge.c_str(), gibibyte), 0);
        ASSERT_EQ(::rename(huge.c_str(), path("PESO.TXT").c_str()), 0);
        leitortest::deliverFile(path("OK.TXT"), "");
        EXPECT_TRUE(takenAndShown()) << "one 1 GiB line";
    }
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        std::string block;
        while (block.size() + 7 <= (1u << 20))
            block += "01234\r\n";
        for (off_t written = 0; written < gibibyte; written += static_cast<off_t>(block.size()))
            ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        ::close(fd);
        ASSERT_EQ(::rename(huge.c_str(), path("PESO.TXT").c_str()), 0);
        leitortest::deliverFile(path("OK.TXT"), "");
        EXPECT_TRUE(takenAndShown()) << "1 GiB of lines";
    }
    deliver("00200\r\n");
    EXPECT_TRUE(takenAndShown());
    ASSERT_TRUE(leitor->running());
    const long grownKiB = leitor->peakResidentKiB() - baselineKiB;
    RecordProperty("peakGrowthKiB", std::to_string(grownKiB));
    // A tenth of either file; a few MiB in fact (a 64 KiB label), but room
    // for builds whose allocator keeps freed memory aside (sanitizers).
    EXPECT_LT(grownKiB, 100 * 1024) << "Leitor's peak memory grew by " << grownKiB << " KiB";
}

// A writer holds PESO.TXT open while its flag is down: Leitor refuses the
// file ("Cannot open file", one box however often it retries), keeps the
// flag, and takes the weight once the writer closes.
TEST_F(LeitorUnderFaults, WeightFileHeldByAWriterIsTakenOnceTheWriterCloses)
{
    deliver("00100\r\n");
    ASSERT_TRUE(takenAndShown());
    ASSERT_TRUE(windowsNamed(boxTitle).empty());

    const int writer = ::open(path("PESO.TXT").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "003", 3), 3);
    leitortest::deliverFile(path("OK.TXT"), "");
    // Twenty refused reads, then the box.
    EXPECT_TRUE(events->waitUntil([&] { return events->opensSinceLanding() > 20; }));
    EXPECT_TRUE(events->flagPresent());
    std::vector<std::string> boxes;
    EXPECT_TRUE(events->waitUntil([&] { return !(boxes = windowsNamed(boxTitle)).empty(); }));
    EXPECT_TRUE(events->waitUntil([&] { return events->opensSinceLanding() > 40; }));
    EXPECT_EQ(windowsNamed(boxTitle).size(), 1u) << "one failure, one box";

    ASSERT_EQ(::write(writer, "00\r\n", 4), 4);
    ::close(writer);
    EXPECT_TRUE(takenAndShown());
    EXPECT_TRUE(leitor->running());
    EXPECT_EQ(testsupport::readFile(path("PESO.TXT")), "00300\r\n");
}

// A failure that lasts (an empty PESO.TXT under its flag) is reported once;
// once the operator has dismissed the box no other comes, and the window
// closes as usual, ending Leitor.
TEST_F(LeitorUnderFaults, LastingFailureLetsTheOperatorCloseTheWindow)
{
    deliver("");
    std::vector<std::string> boxes;
    ASSERT_TRUE(events->waitUntil([&] { return !(boxes = windowsNamed(boxTitle)).empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    pressOk(boxes[0]);
    ASSERT_TRUE(events->waitUntil([&] { return windowsNamed(boxTitle).empty(); }));

    const int before = events->opensSinceLanding();
    ASSERT_TRUE(events->waitUntil([&] { return events->opensSinceLanding() > before + 50; }))
        << "Leitor stopped retrying";
    EXPECT_TRUE(windowsNamed(boxTitle).empty()) << "the lasting failure came back in a box";
    EXPECT_TRUE(events->flagPresent());

    const std::vector<std::string> windows = windowsNamed(mainWindowTitle);
    ASSERT_EQ(windows.size(), 1u);
    askToClose(windows[0]);
    EXPECT_EQ(leitor->waitForEnd(30s), 0);
    EXPECT_TRUE(testsupport::fileExists(path("OK.TXT"))) << "the flag of a failed read stays";
}

}  // namespace
