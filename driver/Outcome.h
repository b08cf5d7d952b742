// The result of a driver step: success, or a failure with the reason, which
// the entry points explain on standard error when Z38_DEBUG=1 and in the
// system log when it changes.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace z38driver {

// What kind of failure: failures of one kind in a row are one lasting state
// for the system log; the text may differ from one to the next.
enum class Reason {
    Other,
    PermissionDenied,  // the device's permissions keep the user out
    DeviceMissing,     // no such device (unplugged, wrong name)
    DeviceBusy,        // another program holds the device
    NotSerial,         // the device is no serial line
    LineRefused,       // the device refused the speed, size or parity
    LineLost,          // the device hung up or failed during an exchange
    NoReply,           // no complete reply in time
    LineNotQuiet,      // the line kept sending after a failed exchange
    BadFrame,          // a reply that broke the frame format
    NotStable,         // the scale is in motion (IIIII)
    Negative,          // a weight below zero (NNNNN)
    Overload,          // above the scale's capacity or 99999 g (SSSSS)
    Underload,         // below the scale's range
    ScaleError,        // the scale reports a fault or refused the request
    UnitRefused,       // a weight in a unit other than kg or g
    DeliveryFailed,    // PESO.TXT or OK.TXT could not be put in place
    ClipboardFailed,   // no clipboard tool took the weight
    BadRequest,        // an index, mode or buffer outside the contract
};

class Outcome {
public:
    static Outcome success() { return Outcome(true, {}, Reason::Other); }
    static Outcome failure(std::string why, Reason reason = Reason::Other)
    {
        return Outcome(false, std::move(why), reason);
    }
    // "<what>: <error text>" for a failed system call.
    static Outcome systemFailure(const std::string &what, int error, Reason reason = Reason::Other)
    {
        return Outcome(false, what + ": " + std::strerror(error), reason);
    }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string &why() const { return why_; }
    Reason reason() const { return reason_; }

private:
    Outcome(bool ok, std::string why, Reason reason) : ok_(ok), why_(std::move(why)), reason_(reason) {}
    bool ok_;
    std::string why_;
    Reason reason_;
};

}  // namespace z38driver
