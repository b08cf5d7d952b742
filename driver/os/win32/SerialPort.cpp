#include "driver/os/SerialPort.h"

#include "driver/os/win32/SerialSettings.h"
#include "driver/os/win32/Win32Error.h"

#include <algorithm>

namespace z38driver {
namespace {

// Milliseconds left until `deadline`, rounded up so a wait never ends
// early, and at least 1 (0 would make a read return at once).
DWORD millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 1, 60000));
}

// The name of the object that claims `device` ("\\.\COM1" -> "Local\Z38-COM1"):
// object names may hold no backslash after their namespace.
std::string claimName(const std::string &device)
{
    const std::size_t last = device.find_last_of('\\');
    return "Local\\Z38-" + (last == std::string::npos ? device : device.substr(last + 1));
}

}  // namespace

// The open device: its handle, the claim on its name and what close() puts
// back.
struct SerialPort::Line {
    const std::string &device;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE claimed = nullptr;
    DCB found{};
    COMMTIMEOUTS foundTimeouts{};
    DWORD timeoutSet = 0;  // of the time-outs last set; 0 = none yet

    explicit Line(const std::string &device) : device(device) {}

    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
    // Claims the port among this session's processes; false when another
    // holds it.
    bool claim();
    void release();
    Outcome openFailure(DWORD error) const;
    Outcome configure(const SerialSettings &settings);
    void close();
    // Sets the time-outs that make the next read or write wait at most
    // `milliseconds` (a read returning as soon as anything has arrived).
    bool setTimeouts(DWORD milliseconds);
};

bool SerialPort::Line::claim()
{
    // Creating a named object is atomic: exactly one creator finds it new.
    HANDLE object = CreateEventA(nullptr, TRUE, FALSE, claimName(device).c_str());
    if (object == nullptr)
        return true;  // no object to be had: the system's exclusion alone decides
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(object);
        return false;
    }
    claimed = object;
    return true;
}

void SerialPort::Line::release()
{
    if (claimed != nullptr)
        CloseHandle(claimed);
    claimed = nullptr;
}

SerialPort::SerialPort(std::string device, SerialSettings settings)
    : device_(std::move(device)), settings_(settings), line_(std::make_unique<Line>(device_))
{
}

SerialPort::~SerialPort() { close(); }

bool SerialPort::isOpen() const { return line_->isOpen(); }

// A COM port is always a line of its own.
bool SerialPort::isPseudoTerminal() const { return false; }

Outcome SerialPort::Line::openFailure(DWORD error) const
{
    const std::string what = "cannot open " + device;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
        return win32Failure(what, error, Reason::DeviceMissing);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // A COM port is never shared: this is another program's.
        return win32Failure(what + " (another program has it open)", error, Reason::DeviceBusy);
    default:
        return win32Failure(what, error);
    }
}

Outcome SerialPort::open()
{
    if (isOpen())
        return Outcome::success();
    Line &line = *line_;
    if (!line.claim())
        return Outcome::failure("cannot open " + device_ + ": another program of Z38's has it open",
                                Reason::DeviceBusy);
    HANDLE handle = CreateFileA(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        line.release();
        return line.openFailure(error);
    }
    DCB found{};
    found.DCBlength = sizeof found;
    COMMTIMEOUTS foundTimeouts{};
    if (!GetCommState(handle, &found) || !GetCommTimeouts(handle, &foundTimeouts)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        line.release();
        return win32Failure("cannot use " + device_ + ": not a serial device", error, Reason::NotSerial);
    }
    line.handle = handle;
    line.found = found;
    line.foundTimeouts = foundTimeouts;
    line.timeoutSet = 0;
    if (Outcome configured = line.configure(settings_); !configured) {
        close();
        return configured;
    }
    PurgeComm(line.handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return Outcome::success();
}

Outcome SerialPort::Line::configure(const SerialSettings &settings)
{
    DCB dcb = found;
    applySettings(dcb, settings);
    if (!SetCommState(handle, &dcb))
        return win32Failure("cannot set the line of " + device, GetLastError(), Reason::LineRefused);
    return Outcome::success();
}

Outcome SerialPort::changeSettings(SerialSettings settings)
{
    settings_ = settings;
    if (!isOpen())
        return Outcome::failure(device_ + " is not open");
    PurgeComm(line_->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return line_->configure(settings_);
}

void SerialPort::close() { line_->close(); }

void SerialPort::Line::close()
{
    if (!isOpen())
        return;
    SetCommState(handle, &found);
    SetCommTimeouts(handle, &foundTimeouts);
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    release();
}

bool SerialPort::hungUp() const
{
    if (!isOpen())
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    return !ClearCommError(line_->handle, &errors, &status);
}

bool SerialPort::Line::setTimeouts(DWORD milliseconds)
{
    if (milliseconds == timeoutSet)
        return true;
    // A read returns at once with what has arrived (MAXDWORD, 0, 0); a
    // write waits at most n ms. The read that waits for its first byte
    // (MAXDWORD, MAXDWORD, n) is not kept everywhere: under Wine it waited
    // the whole n ms, so every reading took the whole time-out and a
    // two-step exchange had none left for its second request.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = milliseconds;
    if (!SetCommTimeouts(handle, &timeouts))
        return false;
    timeoutSet = milliseconds;
    return true;
}

Outcome SerialPort::discardInput()
{
    if (!PurgeComm(line_->handle, PURGE_RXCLEAR))
        return win32Failure("cannot discard the input of " + device_, GetLastError(), Reason::LineLost);
    return Outcome::success();
}

Outcome SerialPort::write(std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        if (Clock::now() >= deadline)
            return Outcome::failure("cannot write to " + device_ + ": the line does not take output",
                                    Reason::LineLost);
        if (!line_->setTimeouts(millisecondsUntil(deadline)))
            return win32Failure("cannot set the time-outs of " + device_, GetLastError(), Reason::LineLost);
        DWORD written = 0;
        if (!WriteFile(line_->handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return win32Failure("cannot write to " + device_, GetLastError(), Reason::LineLost);
        bytes.remove_prefix(written);
    }
    return Outcome::success();
}

Outcome SerialPort::readSome(std::string &received, Clock::time_point deadline)
{
    Line &line = *line_;
    if (!line.setTimeouts(line.timeoutSet != 0 ? line.timeoutSet : millisecondsUntil(deadline)))
        return win32Failure("cannot set the time-outs of " + device_, GetLastError(), Reason::LineLost);
    // The line is looked at again a character's time after it was found
    // empty: no byte can arrive sooner.
    const auto pause = std::max<long long>(
        1, std::chrono::ceil<std::chrono::milliseconds>(characterTime(settings_)).count());
    for (;;) {
        char buffer[256];
        DWORD count = 0;
        if (!ReadFile(line.handle, buffer, sizeof buffer, &count, nullptr))
            return win32Failure("cannot read from " + device_, GetLastError(), Reason::LineLost);
        if (count > 0) {
            received.append(buffer, count);
            return Outcome::success();
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Outcome::success();
        Sleep(static_cast<DWORD>(std::min<long long>(left, pause)));
    }
}

void SerialPort::awaitCharacters(std::size_t count, Clock::time_point deadline) const
{
    const auto wanted = Clock::now() + characterTime(settings_) * static_cast<long long>(count);
    const auto until = std::min(wanted, deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left > 0)
        Sleep(static_cast<DWORD>(left));
}

}  // namespace z38driver
