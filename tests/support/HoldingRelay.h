// A serial line that holds what it carries for a while before passing it
// on, as a USB serial adapter does until its latency timer runs out: bytes
// read from `fromDevice` come out of a pseudo-terminal of its own, device(),
// `hold` after they arrived. Opening and relaying start in the constructor
// (throws std::runtime_error); the destructor stops the relay.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class HoldingRelay {
public:
    HoldingRelay(const std::string &fromDevice, std::chrono::milliseconds hold);
    ~HoldingRelay();
    HoldingRelay(const HoldingRelay &) = delete;
    HoldingRelay &operator=(const HoldingRelay &) = delete;

    // The far end's device, to name in Z38_COM<n>.
    const std::string &device() const { return device_; }

private:
    void relay();

    std::chrono::milliseconds hold_;
    int source_ = -1;     // the device read from
    int master_ = -1;     // our pseudo-terminal, written to
    int keepOpen_ = -1;   // its far end, kept raw and open between the reader's opens
    int stopRead_ = -1, stopWrite_ = -1;
    std::string device_;
    std::thread worker_;
};

}  // namespace testsupport
