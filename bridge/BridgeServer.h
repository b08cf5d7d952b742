// scale-bridge's HTTP and WebSocket side (Boost.Beast on one thread): the
// page, /weight, /stream and /metrics, each request first through the
// request policy. Readings come in from the reading thread through offer().
#pragma once

#include "bridge/ReadingBoard.h"
#include "bridge/RequestPolicy.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

// What no client can exceed; whoever does is answered 4xx and closed.
struct ServerLimits {
    std::size_t connections = 64;                  // open at once, WebSocket ones included
    std::size_t requestHead = 8 * 1024;            // request line and headers, bytes
    std::size_t requestBody = 1024;                // only GET is served: bodies are refused beyond this
    std::chrono::milliseconds headTime{5000};      // to send a whole request head
    std::chrono::milliseconds writeTime{10000};    // for a client to take an answer or a pushed reading
    std::size_t webSocketMessage = 1024;           // a client's message on /stream, bytes
    std::chrono::milliseconds heartbeat{5000};     // between heartbeats on /stream
    std::chrono::milliseconds weightWait{30000};   // for the reading a /weight request waits for
};

// Where to listen: the loopback addresses, or one address named by the user.
struct ListenPlan {
    uint16_t port = 0;                    // 0: one the system picks (the same for both loopbacks)
    std::optional<std::string> address;   // nothing: 127.0.0.1 and ::1
    std::optional<std::string> token;     // required when `address` is not loopback
    std::vector<std::string> allowedOrigins;
};

class BridgeServer {
public:
    BridgeServer(ServerLimits limits, ReadingBoard &board, std::string page);
    ~BridgeServer();
    BridgeServer(const BridgeServer &) = delete;
    BridgeServer &operator=(const BridgeServer &) = delete;

    // Binds the listeners; throws std::runtime_error saying why it cannot.
    // Returns the address of each, "http://127.0.0.1:8338/".
    std::vector<std::string> listen(const ListenPlan &plan);

    // From any thread: a reading to push to /stream and to the requests
    // that wait for one.
    void offer(const WeightReport &report);

    // Serves until SIGINT or SIGTERM, or stop().
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True for 127.0.0.1 and ::1 (and their other spellings).
bool isLoopbackAddress(const std::string &address);

}  // namespace bridge
