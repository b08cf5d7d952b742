// The result of a driver step: success, or a failure with the reason, which
// the entry points print when Z38_DEBUG=1.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace z38driver {

class Outcome {
public:
    static Outcome success() { return Outcome(true, {}); }
    static Outcome failure(std::string why) { return Outcome(false, std::move(why)); }
    // "<what>: <error text>" for a failed system call.
    static Outcome systemFailure(const std::string &what, int error)
    {
        return Outcome(false, what + ": " + std::strerror(error));
    }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string &why() const { return why_; }

private:
    Outcome(bool ok, std::string why) : ok_(ok), why_(std::move(why)) {}
    bool ok_;
    std::string why_;
};

}  // namespace z38driver
