// What the reading thread leaves for the server: the last reading, the
// counts the metrics show, and whether a reading is worth waking the server
// for. Safe to use from both threads.
#pragma once

#include "bridge/WeightReport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace bridge {

inline constexpr std::size_t reasonCount = static_cast<std::size_t>(Reason::BadRequest) + 1;

struct MetricsSnapshot {
    uint64_t readings = 0;
    std::array<uint64_t, reasonCount> failures{};  // by reason
    std::optional<bool> answering;                 // nothing before the first reading
    std::optional<double> lastReadingAge;          // seconds, any reading
    std::optional<double> lastWeightAge;           // seconds, a weight
    std::size_t streamClients = 0;
    std::size_t connections = 0;
};

// The Prometheus text format of the snapshot.
std::string renderMetrics(const MetricsSnapshot &metrics);

class ReadingBoard {
public:
    // On the reading thread: keeps `report`; true when the server should
    // see it, because its state differs from the reading before or a
    // request waits for a reading.
    bool record(const WeightReport &report);

    // On the server's thread: a request begins or ends waiting.
    void waiterAdded() { waiters_.fetch_add(1, std::memory_order_relaxed); }
    void waiterGone() { waiters_.fetch_sub(1, std::memory_order_relaxed); }

    std::optional<WeightReport> last() const;
    MetricsSnapshot metrics(SteadyClock::time_point now) const;

private:
    mutable std::mutex guard_;
    std::optional<WeightReport> last_;
    std::optional<SteadyClock::time_point> lastReadingAt_, lastWeightAt_;
    uint64_t readings_ = 0;
    std::array<uint64_t, reasonCount> failures_{};
    std::atomic<int> waiters_{0};
};

}  // namespace bridge
