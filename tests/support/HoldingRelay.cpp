/*
 * Passes what one terminal device sends on to a pseudo-terminal, each chunk no sooner than a fixed
 * time after it was read. The constructor opens both ends, makes them raw and last of all starts a
 * worker thread, which reads the source, queues each chunk with its due time and writes it out
 * when that time comes. Nothing is carried the other way. The destructor wakes the worker through
 * a pipe and joins it before closing the descriptors; chunks still held then are dropped.
 */
#include "tests/support/HoldingRelay.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Reports errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error("holding relay: " + what + ": " + std::strerror(errno));
}

void makeRaw(int fd, const std::string &what)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        fail("cannot read the settings of " + what);
    cfmakeraw(&settings);
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        fail("cannot make " + what + " raw");
}

void writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;  // the far end is gone: nothing left to pass on
        done += static_cast<std::size_t>(wrote);
    }
}

// Each chunk is held for the same time, so the queue is in order of due time and its front is the
// next to go.
struct Held {
    Clock::time_point due;
    std::string bytes;
};

}  // namespace

HoldingRelay::HoldingRelay(const std::string &fromDevice, std::chrono::milliseconds hold) : hold_(hold)
{
    source_ = open(fromDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (source_ < 0)
        fail("cannot open " + fromDevice);
    makeRaw(source_, fromDevice);
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        fail("cannot make a pseudo-terminal");
    device_ = ptsname(master_);
    // Keeps the far end open, so that the pair does not hang up while no reader has it open.
    keepOpen_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keepOpen_ < 0)
        fail("cannot open " + device_);
    makeRaw(keepOpen_, device_);
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0)
        fail("cannot make a pipe");
    stopRead_ = stop[0];
    stopWrite_ = stop[1];
    worker_ = std::thread(&HoldingRelay::relay, this);
}

HoldingRelay::~HoldingRelay()
{
    const char stop = 's';
    while (::write(stopWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    worker_.join();
    for (int fd : {source_, master_, keepOpen_, stopRead_, stopWrite_})
        close(fd);
}

void HoldingRelay::relay()
{
    std::deque<Held> held;
    for (;;) {
        int waitMs = -1;
        if (!held.empty()) {
            // Rounded up, so that 0.4 ms left waits 1 ms; rounded down to 0, poll would return at
            // once and the loop would spin until the chunk was due.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(held.front().due - Clock::now());
            waitMs = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd watched[] = {{source_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
        if (poll(watched, 2, waitMs) < 0 && errno != EINTR)
            return;
        // A hang-up reported together with readable data does not count yet: that data is read
        // first.
        const bool hungUp = watched[0].revents != 0 && (watched[0].revents & POLLIN) == 0;
        if (watched[1].revents != 0 || hungUp)
            return;  // stopped, or the device behind is gone
        if (watched[0].revents & POLLIN) {
            char buffer[4096];
            const ssize_t got = ::read(source_, buffer, sizeof buffer);
            if (got > 0)
                held.push_back({Clock::now() + hold_, std::string(buffer, static_cast<std::size_t>(got))});
        }
        while (!held.empty() && held.front().due <= Clock::now()) {
            writeAll(master_, held.front().bytes);
            held.pop_front();
        }
    }
}

}  // namespace testsupport
