/*
 * Keeps the newest report together with its counters and times under one mutex, and renders a
 * snapshot of them as Prometheus text. Recording a report replaces the one before it and returns a
 * flag telling the caller whether to pass it on. For the metrics, the state is first copied into a
 * snapshot under the lock; the text is then built from that copy, so formatting never delays the
 * reading thread.
 */
#include "bridge/ReadingBoard.h"

#include <cstdio>

namespace bridge {
namespace {

// A reading thread's failures that the metrics count; the deliveries' are
// never the bridge's.
bool countedReason(Reason reason) { return reason != Reason::DeliveryFailed && reason != Reason::ClipboardFailed; }

// Three decimals keep the milliseconds of an age: 0.25 becomes "0.250".
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

void family(std::string &out, const char *name, const char *type, const char *help)
{
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void sample(std::string &out, const char *name, const std::string &value)
{
    out += std::string(name) + " " + value + "\n";
}

}  // namespace

std::string renderMetrics(const MetricsSnapshot &metrics)
{
    std::string out;
    family(out, "scale_bridge_readings_total", "counter", "Readings taken from the scale, weights and failures.");
    sample(out, "scale_bridge_readings_total", std::to_string(metrics.readings));
    family(out, "scale_bridge_reading_failures_total", "counter", "Failed readings by the driver's reason.");
    // The index is the reason's numeric value, the same one record() counts under. reasonCount is
    // taken from BadRequest, so that must stay the last enumerator, or later reasons would index
    // past the array.
    for (std::size_t i = 0; i < reasonCount; ++i) {
        const auto reason = static_cast<Reason>(i);
        if (countedReason(reason))
            out += "scale_bridge_reading_failures_total{reason=\"" + std::string(reasonName(reason)) + "\"} " +
                   std::to_string(metrics.failures[i]) + "\n";
    }
    family(out, "scale_bridge_scale_answering", "gauge",
           "1 when the last reading got an answer from the scale (a weight or its state), else 0.");
    // Before the first reading there is no truthful value, so the family is announced without a
    // sample instead of showing a false 0. The two ages below do the same.
    if (metrics.answering)
        sample(out, "scale_bridge_scale_answering", *metrics.answering ? "1" : "0");
    family(out, "scale_bridge_last_reading_age_seconds", "gauge", "Seconds since the last reading ended.");
    if (metrics.lastReadingAge)
        sample(out, "scale_bridge_last_reading_age_seconds", number(*metrics.lastReadingAge));
    family(out, "scale_bridge_last_weight_age_seconds", "gauge", "Seconds since the last reading that gave a weight.");
    if (metrics.lastWeightAge)
        sample(out, "scale_bridge_last_weight_age_seconds", number(*metrics.lastWeightAge));
    family(out, "scale_bridge_stream_clients", "gauge", "WebSocket clients of /stream.");
    sample(out, "scale_bridge_stream_clients", std::to_string(metrics.streamClients));
    family(out, "scale_bridge_connections", "gauge", "Open connections, WebSocket ones included.");
    sample(out, "scale_bridge_connections", std::to_string(metrics.connections));
    return out;
}

bool ReadingBoard::record(const WeightReport &report)
{
    const std::lock_guard lock(guard_);
    // Must come before the assignment to last_, which would make the report equal to itself. The
    // first report always counts as a change.
    const bool changed = !last_ || !last_->sameState(report);
    last_ = report;
    // One clock value serves both times, so after a weight the two ages are equal.
    const SteadyClock::time_point now = SteadyClock::now();
    lastReadingAt_ = now;
    ++readings_;
    if (report.ok)
        lastWeightAt_ = now;
    else
        ++failures_[static_cast<std::size_t>(report.reason)];
    // An unchanged report still goes out while a request waits for one. The count is only a number
    // to test and guards no other data, so relaxed order is enough.
    return changed || waiters_.load(std::memory_order_relaxed) > 0;
}

std::optional<WeightReport> ReadingBoard::last() const
{
    const std::lock_guard lock(guard_);
    return last_;
}

MetricsSnapshot ReadingBoard::metrics(SteadyClock::time_point now) const
{
    const std::lock_guard lock(guard_);
    MetricsSnapshot metrics;
    metrics.readings = readings_;
    metrics.failures = failures_;
    if (last_)
        metrics.answering = scaleAnswered(*last_);
    const auto age = [&](const std::optional<SteadyClock::time_point> &at) -> std::optional<double> {
        if (!at)
            return std::nullopt;
        return std::chrono::duration<double>(now - *at).count();
    };
    metrics.lastReadingAge = age(lastReadingAt_);
    metrics.lastWeightAge = age(lastWeightAt_);
    // streamClients and connections are still 0 here, because the board does not hold them.
    return metrics;
}

}  // namespace bridge
