#include "driver/os/SerialPort.h"

#include "driver/SystemCall.h"
#include "driver/os/posix/DeviceAccess.h"
#include "driver/os/posix/SerialSettings.h"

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

// The open device: its descriptor and what close() puts back.
struct SerialPort::Line {
    const std::string &device;
    int fd = -1;
    std::chrono::nanoseconds characterTime{0};  // of the line as it was set up
    termios found{};                            // the device's settings when we took it
    bool foundExclusive = false;                // whether it was already in exclusive mode

    explicit Line(const std::string &device) : device(device) {}

    bool isPseudoTerminal() const;
    Outcome configure(const SerialSettings &settings);
    // The failed open's reason, with what to do about a permission denied.
    Outcome openFailure(int error) const;
    // Closes a descriptor that never owned the device: no flush, no ioctl.
    void abandon();
    void close();
    // Waits for `events` on the device until `deadline`; false on time-out.
    Outcome waitFor(short events, Clock::time_point deadline, bool &ready) const;
};

bool SerialPort::Line::isPseudoTerminal() const
{
    struct stat info{};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    return isPseudoTerminalMajor(major(info.st_rdev));
}

bool SerialPort::isPseudoTerminal() const { return line_->isPseudoTerminal(); }

bool SerialPort::isOpen() const { return line_->fd >= 0; }

Outcome SerialPort::Line::openFailure(int error) const
{
    std::string what = "cannot open " + device;
    switch (error) {
    case EACCES:
    case EPERM: {
        Outcome denied = Outcome::systemFailure(what, error, Reason::PermissionDenied);
        if (const std::string advice = permissionAdviceFor(device); !advice.empty())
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

SerialPort::SerialPort(std::string device, SerialSettings settings)
    : device_(std::move(device)), settings_(settings), line_(std::make_unique<Line>(device_))
{
}

SerialPort::~SerialPort() { close(); }

Outcome SerialPort::changeSettings(SerialSettings settings)
{
    settings_ = settings;
    if (!isOpen())
        return Outcome::failure(device_ + " is not open");
    tcflush(line_->fd, TCIOFLUSH);
    return line_->configure(settings_);
}

Outcome SerialPort::open()
{
    close();
    const int fd =
        retryInterrupted([&] { return ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0)
        return line_->openFailure(errno);
    Line &line = *line_;
    line.fd = fd;

    // Until the lock is ours the device may be another program's scale:
    // a loser touches nothing (a flush or TIOCNXCL here would spoil the
    // owner's reading), it only closes its descriptor.
    if (!isatty(line.fd)) {
        line.abandon();
        return Outcome::failure("cannot use " + device_ + ": not a serial device", Reason::NotSerial);
    }
    // TIOCEXCL alone does not keep out a second program running as root;
    // the lock does, and both together keep out everyone else.
    const int locked = retryInterrupted([&] { return flock(line.fd, LOCK_EX | LOCK_NB); });
    if (locked != 0) {
        const int error = errno;
        line.abandon();
        if (error == EWOULDBLOCK)
            return Outcome::failure("cannot open " + device_ + ": busy, another program has it open",
                                    Reason::DeviceBusy);
        return Outcome::systemFailure("cannot lock " + device_, error);
    }
    // Ours now. What we change is put back by close(), as a terminal
    // program does: the device may be a console someone types on later.
    if (tcgetattr(line.fd, &line.found) != 0) {
        const int error = errno;
        line.abandon();
        return Outcome::systemFailure("cannot read the settings of " + device_, error);
    }
    int exclusive = 0;
    line.foundExclusive = ioctl(line.fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    if (ioctl(line.fd, TIOCEXCL) != 0) {
        const int error = errno;
        line.abandon();
        return Outcome::systemFailure("cannot take " + device_ + " exclusively", error);
    }
    if (Outcome configured = line.configure(settings_); !configured) {
        close();
        return configured;
    }
    return Outcome::success();
}

Outcome SerialPort::Line::configure(const SerialSettings &settings)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return Outcome::systemFailure("cannot read the settings of " + device, errno);
    // A pseudo-terminal has no line to frame: the kernel keeps it at 8 bits
    // without parity and the C library reports any other request as an
    // error. Only its speed is set there.
    SerialSettings wanted = settings;
    if (isPseudoTerminal()) {
        wanted.dataBits = 8;
        wanted.parity = Parity::None;
    }
    applySettings(t, wanted);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return Outcome::systemFailure("cannot set the line of " + device, errno, Reason::LineRefused);
    // tcsetattr succeeds when any part of the request was taken: check that
    // the device really runs at the asked speed, size and parity.
    termios actual{};
    if (tcgetattr(fd, &actual) != 0)
        return Outcome::systemFailure("cannot read the settings of " + device, errno);
    if (!hasSettings(actual, wanted))
        return Outcome::failure("cannot set the line of " + device + ": the device refused the speed, size or parity",
                                Reason::LineRefused);
    characterTime = z38driver::characterTime(wanted);
    return Outcome::success();
}

void SerialPort::close() { line_->close(); }

void SerialPort::Line::close()
{
    if (fd < 0)
        return;
    // Dropping pending output keeps close from waiting on a stuck line.
    // The settings and the exclusive flag go back to what we found (a
    // pseudo-terminal keeps the flag while its other side stays open).
    // On a device that hung up these fail, and there is nothing to put back.
    tcflush(fd, TCIOFLUSH);
    tcsetattr(fd, TCSANOW, &found);
    if (!foundExclusive)
        ioctl(fd, TIOCNXCL);
    ::close(fd);  // also releases the lock
    fd = -1;
}

void SerialPort::Line::abandon()
{
    ::close(fd);
    fd = -1;
}

bool SerialPort::hungUp() const
{
    if (!isOpen())
        return true;
    pollfd p{line_->fd, POLLIN, 0};
    const int ready = retryInterrupted([&] { return poll(&p, 1, 0); });
    return ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

Outcome SerialPort::discardInput()
{
    if (tcflush(line_->fd, TCIFLUSH) != 0)
        return Outcome::systemFailure("cannot discard the input of " + device_, errno, Reason::LineLost);
    return Outcome::success();
}

Outcome SerialPort::Line::waitFor(short events, Clock::time_point deadline, bool &ready) const
{
    for (;;) {
        const int wait = millisecondsUntil(deadline);
        pollfd p{fd, events, 0};
        const int count = poll(&p, 1, wait);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Outcome::systemFailure("cannot wait on " + device, errno, Reason::LineLost);
        }
        if (count > 0) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                return Outcome::failure(device + " hung up", Reason::LineLost);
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
        const ssize_t written = retryInterrupted([&] { return ::write(line_->fd, bytes.data(), bytes.size()); });
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN)
            return Outcome::systemFailure("cannot write to " + device_, errno, Reason::LineLost);
        bool ready = false;
        if (Outcome waited = line_->waitFor(POLLOUT, deadline, ready); !waited)
            return waited;
        if (!ready)
            return Outcome::failure("cannot write to " + device_ + ": the line does not take output", Reason::LineLost);
    }
    return Outcome::success();
}

void SerialPort::awaitCharacters(std::size_t count, Clock::time_point deadline) const
{
    const Clock::time_point until =
        std::min<Clock::time_point>(Clock::now() + static_cast<long>(count) * line_->characterTime, deadline);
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
        const ssize_t count = retryInterrupted([&] { return ::read(line_->fd, buffer, sizeof buffer); });
        if (count > 0) {
            received.append(buffer, static_cast<std::size_t>(count));
            return Outcome::success();
        }
        if (count == 0)
            return Outcome::failure(device_ + " hung up", Reason::LineLost);
        if (errno != EAGAIN)
            return Outcome::systemFailure("cannot read from " + device_, errno, Reason::LineLost);
        bool ready = false;
        if (Outcome waited = line_->waitFor(POLLIN, deadline, ready); !waited)
            return waited;
        if (!ready)
            return Outcome::success();
    }
}

}  // namespace z38driver
