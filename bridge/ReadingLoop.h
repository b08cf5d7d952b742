// The scale read without pause on a thread of its own, through the driver's
// scale session: the only thread that touches the port. Each reading goes to
// `publish` on that thread.
#pragma once

#include "driver/PortMap.h"
#include "bridge/WeightReport.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace bridge {

// COMn and the contract's setting indices, as Z38's command line takes them.
struct PortChoice {
    int32_t porta = 1;
    int32_t baudRate = 0;
    int32_t dataBits = 0;
    int32_t paridade = 0;
};

class ReadingLoop {
public:
    using Publish = std::function<void(const WeightReport &)>;

    ReadingLoop(PortChoice port, z38driver::PortMap portMap, Publish publish);
    ~ReadingLoop() { stop(); }
    ReadingLoop(const ReadingLoop &) = delete;
    ReadingLoop &operator=(const ReadingLoop &) = delete;

    void start();
    // Ends after the reading under way and gives the port up (after a
    // failed exchange's late reply, as the driver does). Waits for it.
    void stop();

private:
    void run();
    // Waits `pause`, or less when stop() comes; false once stopping.
    bool rest(std::chrono::milliseconds pause);

    PortChoice port_;
    z38driver::PortMap portMap_;
    Publish publish_;
    std::thread thread_;
    std::mutex guard_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

}  // namespace bridge
