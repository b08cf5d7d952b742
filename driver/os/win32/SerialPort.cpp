#include "driver/os/win32/SerialPort.h"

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

bool SerialPort::claim()
{
    // Creating a named object is atomic: exactly one creator finds it new.
    HANDLE claimed = CreateEventA(nullptr, TRUE, FALSE, claimName(device_).c_str());
    if (claimed == nullptr)
        return true;  // no object to be had: the system's exclusion alone decides
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(claimed);
        return false;
    }
    claim_ = claimed;
    return true;
}

SerialPort::SerialPort(std::string device, SerialSettings settings)
    : device_(std::move(device)), settings_(settings)
{
}

SerialPort::~SerialPort() { close(); }

Outcome SerialPort::openFailure(DWORD error) const
{
    const std::string what = "cannot open " + device_;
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
    if (!claim())
        return Outcome::failure("cannot open " + device_ + ": another program of Z38's has it open",
                                Reason::DeviceBusy);
    HANDLE handle = CreateFileA(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        release();
        return openFailure(error);
    }
    DCB found{};
    found.DCBlength = sizeof found;
    COMMTIMEOUTS foundTimeouts{};
    if (!GetCommState(handle, &found) || !GetCommTimeouts(handle, &foundTimeouts)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        release();
        return win32Failure("cannot use " + device_ + ": not a serial device", error, Reason::NotSerial);
    }
    handle_ = handle;
    found_ = found;
    foundTimeouts_ = foundTimeouts;
    timeoutSet_ = 0;
    if (Outcome configured = configure(); !configured) {
        close();
        return configured;
    }
    PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return Outcome::success();
}

Outcome SerialPort::configure()
{
    DCB dcb = found_;
    applySettings(dcb, settings_);
    if (!SetCommState(handle_, &dcb))
        return win32Failure("cannot set the line of " + device_, GetLastError(), Reason::LineRefused);
    return Outcome::success();
}

Outcome SerialPort::changeSettings(SerialSettings settings)
{
    settings_ = settings;
    if (!isOpen())
        return Outcome::failure(device_ + " is not open");
    PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return configure();
}

void SerialPort::close()
{
    if (!isOpen())
        return;
    SetCommState(handle_, &found_);
    SetCommTimeouts(handle_, &foundTimeouts_);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    release();
}

void SerialPort::release()
{
    if (claim_ != nullptr)
        CloseHandle(claim_);
    claim_ = nullptr;
}

bool SerialPort::hungUp() const
{
    if (!isOpen())
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    return !ClearCommError(handle_, &errors, &status);
}

bool SerialPort::setTimeouts(DWORD milliseconds)
{
    if (milliseconds == timeoutSet_)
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
    if (!SetCommTimeouts(handle_, &timeouts))
        return false;
    timeoutSet_ = milliseconds;
    return true;
}

Outcome SerialPort::discardInput()
{
    if (!PurgeComm(handle_, PURGE_RXCLEAR))
        return win32Failure("cannot discard the input of " + device_, GetLastError(), Reason::LineLost);
    return Outcome::success();
}

Outcome SerialPort::write(std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        if (Clock::now() >= deadline)
            return Outcome::failure("cannot write to " + device_ + ": the line does not take output",
                                    Reason::LineLost);
        if (!setTimeouts(millisecondsUntil(deadline)))
            return win32Failure("cannot set the time-outs of " + device_, GetLastError(), Reason::LineLost);
        DWORD written = 0;
        if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return win32Failure("cannot write to " + device_, GetLastError(), Reason::LineLost);
        bytes.remove_prefix(written);
    }
    return Outcome::success();
}

Outcome SerialPort::readSome(std::string &received, Clock::time_point deadline)
{
    if (!setTimeouts(timeoutSet_ != 0 ? timeoutSet_ : millisecondsUntil(deadline)))
        return win32Failure("cannot set the time-outs of " + device_, GetLastError(), Reason::LineLost);
    // The line is looked at again a character's time after it was found
    // empty: no byte can arrive sooner.
    const auto pause = std::max<long long>(
        1, std::chrono::ceil<std::chrono::milliseconds>(characterTime(settings_)).count());
    for (;;) {
        char buffer[256];
        DWORD count = 0;
        if (!ReadFile(handle_, buffer, sizeof buffer, &count, nullptr))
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
