#include "driver/SerialPort.h"

#include "driver/os/posix/DeviceAccess.h"
#include "driver/SystemCall.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

namespace z38driver {
namespace {

// Milliseconds left until `deadline`, rounded up so a wait never ends early.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

}  // namespace

bool SerialPort::isPseudoTerminal() const
{
    struct stat info{};
    if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    return isPseudoTerminalMajor(major(info.st_rdev));
}

Outcome SerialPort::openFailure(int error) const
{
    std::string what = "cannot open " + device_;
    switch (error) {
    case EACCES:
    case EPERM: {
        Outcome denied = Outcome::systemFailure(what, error, Reason::PermissionDenied);
        if (const std::string advice = permissionAdviceFor(device_); !advice.empty())
            return Outcome::failure(denied.why() + "; " + advice, Reason::PermissionDenied);
        return denied;
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return Outcome::systemFailure(what, error, Reason::DeviceMissing);
    case EBUSY:
        // Another program holds it in exclusive mode.
        return Outcome::systemFailure(what, error, Reason::DeviceBusy);
    default:
        return Outcome::systemFailure(what, error);
    }
}

Outcome SerialPort::changeSettings(SerialSettings settings)
{
    settings_ = settings;
    if (fd_ < 0)
        return Outcome::failure(device_ + " is not open");
    tcflush(fd_, TCIOFLUSH);
    return configure();
}

SerialPort::SerialPort(std::string device, SerialSettings settings)
    : device_(std::move(device)), settings_(settings)
{
}

SerialPort::~SerialPort() { close(); }

Outcome SerialPort::open()
{
    close();
    const int fd =
        retryInterrupted([&] { return ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0)
        return openFailure(errno);
    fd_ = fd;

    // Until the lock is ours the device may be another program's scale:
    // a loser touches nothing (a flush or TIOCNXCL here would spoil the
    // owner's reading), it only closes its descriptor.
    if (!isatty(fd_)) {
        abandon();
        return Outcome::failure("cannot use " + device_ + ": not a serial device", Reason::NotSerial);
    }
    // TIOCEXCL alone does not keep out a second program running as root;
    // the lock does, and both together keep out everyone else.
    const int locked = retryInterrupted([&] { return flock(fd_, LOCK_EX | LOCK_NB); });
    if (locked != 0) {
        const int error = errno;
        abandon();
        if (error == EWOULDBLOCK)
            return Outcome::failure("cannot open " + device_ + ": busy, another program has it open",
                                    Reason::DeviceBusy);
        return Outcome::systemFailure("cannot lock " + device_, error);
    }
    // Ours now. What we change is put back by close(), as a terminal
    // program does: the device may be a console someone types on later.
    if (tcgetattr(fd_, &found_) != 0) {
        const int error = errno;
        abandon();
        return Outcome::systemFailure("cannot read the settings of " + device_, error);
    }
    int exclusive = 0;
    foundExclusive_ = ioctl(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    if (ioctl(fd_, TIOCEXCL) != 0) {
        const int error = errno;
        abandon();
        return Outcome::systemFailure("cannot take " + device_ + " exclusively", error);
    }
    if (Outcome configured = configure(); !configured) {
        close();
        return configured;
    }
    return Outcome::success();
}

Outcome SerialPort::configure()
{
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return Outcome::systemFailure("cannot read the settings of " + device_, errno);
    // A pseudo-terminal has no line to frame: the kernel keeps it at 8 bits
    // without parity and the C library reports any other request as an
    // error. Only its speed is set there.
    SerialSettings wanted = settings_;
    if (isPseudoTerminal()) {
        wanted.characterSize = CS8;
        wanted.parity = 0;
    }
    applySettings(t, wanted);
    if (tcsetattr(fd_, TCSANOW, &t) != 0)
        return Outcome::systemFailure("cannot set the line of " + device_, errno, Reason::LineRefused);
    // tcsetattr succeeds when any part of the request was taken: check that
    // the device really runs at the asked speed, size and parity.
    termios actual{};
    if (tcgetattr(fd_, &actual) != 0)
        return Outcome::systemFailure("cannot read the settings of " + device_, errno);
    if (!hasSettings(actual, wanted))
        return Outcome::failure("cannot set the line of " + device_ + ": the device refused the speed, size or parity",
                                Reason::LineRefused);
    characterTime_ = characterTime(wanted);
    return Outcome::success();
}

void SerialPort::close()
{
    if (fd_ < 0)
        return;
    // Dropping pending output keeps close from waiting on a stuck line.
    // The settings and the exclusive flag go back to what we found (a
    // pseudo-terminal keeps the flag while its other side stays open).
    // On a device that hung up these fail, and there is nothing to put back.
    tcflush(fd_, TCIOFLUSH);
    tcsetattr(fd_, TCSANOW, &found_);
    if (!foundExclusive_)
        ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the lock
    fd_ = -1;
}

void SerialPort::abandon()
{
    ::close(fd_);
    fd_ = -1;
}

bool SerialPort::hungUp() const
{
    if (fd_ < 0)
        return true;
    pollfd p{fd_, POLLIN, 0};
    const int ready = retryInterrupted([&] { return poll(&p, 1, 0); });
    return ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

Outcome SerialPort::discardInput()
{
    if (tcflush(fd_, TCIFLUSH) != 0)
        return Outcome::systemFailure("cannot discard the input of " + device_, errno, Reason::LineLost);
    return Outcome::success();
}

Outcome SerialPort::waitFor(short events, Clock::time_point deadline, bool &ready)
{
    for (;;) {
        const int wait = millisecondsUntil(deadline);
        pollfd p{fd_, events, 0};
        const int count = poll(&p, 1, wait);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Outcome::systemFailure("cannot wait on " + device_, errno, Reason::LineLost);
        }
        if (count > 0) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                return Outcome::failure(device_ + " hung up", Reason::LineLost);
            ready = true;
            return Outcome::success();
        }
        if (wait == 0) {
            ready = false;
            return Outcome::success();
        }
    }
}

Outcome SerialPort::write(std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        const ssize_t written = retryInterrupted([&] { return ::write(fd_, bytes.data(), bytes.size()); });
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN)
            return Outcome::systemFailure("cannot write to " + device_, errno, Reason::LineLost);
        bool ready = false;
        if (Outcome waited = waitFor(POLLOUT, deadline, ready); !waited)
            return waited;
        if (!ready)
            return Outcome::failure("cannot write to " + device_ + ": the line does not take output", Reason::LineLost);
    }
    return Outcome::success();
}

void SerialPort::awaitCharacters(std::size_t count, Clock::time_point deadline) const
{
    const Clock::time_point until =
        std::min<Clock::time_point>(Clock::now() + static_cast<long>(count) * characterTime_, deadline);
    // steady_clock is CLOCK_MONOTONIC: sleeping to an absolute time of it
    // resumes after a signal without drifting.
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    const timespec wakeAt{static_cast<time_t>(sinceEpoch / 1'000'000'000), static_cast<long>(sinceEpoch % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wakeAt, nullptr) == EINTR) {
    }
}

Outcome SerialPort::readSome(std::string &received, Clock::time_point deadline)
{
    char buffer[256];
    for (;;) {
        const ssize_t count = retryInterrupted([&] { return ::read(fd_, buffer, sizeof buffer); });
        if (count > 0) {
            received.append(buffer, static_cast<std::size_t>(count));
            return Outcome::success();
        }
        if (count == 0)
            return Outcome::failure(device_ + " hung up", Reason::LineLost);
        if (errno != EAGAIN)
            return Outcome::systemFailure("cannot read from " + device_, errno, Reason::LineLost);
        bool ready = false;
        if (Outcome waited = waitFor(POLLIN, deadline, ready); !waited)
            return waited;
        if (!ready)
            return Outcome::success();
    }
}

}  // namespace z38driver
