/*
 * Packs the state of a port's last exchange into 32 bytes and works out from it how long a newly
 * opened port must stay quiet. encode and decode share fixed offsets, so a change to one must be
 * made in the other. quietLineBefore takes decode's result, including the empty one for bytes that
 * are no valid record, and bounds it before use.
 */
#include "driver/ExchangeRecord.h"

#include <algorithm>
#include <cstring>

namespace z38driver {
namespace {

// Layout: magic, state, moment (ns of the monotonic clock), window (ms),
// a word kept zero, and a check over all of it, each in this machine's
// byte order (the record never leaves the machine).
constexpr std::uint32_t magic = 0x5a333858;  // "Z38X"
// Both the number of bytes the check covers and the offset at which its 8 bytes are stored,
// filling the record to 32.
constexpr std::size_t checkedLength = 24;

std::uint64_t checkOf(const unsigned char *bytes, std::size_t length)
{
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3u;
    }
    return hash;
}

template <typename Value>
void put(ExchangeRecordBytes &bytes, std::size_t at, Value value)
{
    // Copying bytes avoids reading or writing an integer at an address that may not be aligned for
    // it.
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename Value>
Value get(const ExchangeRecordBytes &bytes, std::size_t at)
{
    Value value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

}  // namespace

ExchangeRecordBytes encode(const ExchangeMark &mark)
{
    ExchangeRecordBytes bytes{};
    put(bytes, 0, magic);
    put(bytes, 4, static_cast<std::uint32_t>(mark.state));
    put(bytes, 8, static_cast<std::int64_t>(std::chrono::nanoseconds(mark.moment.time_since_epoch()).count()));
    put(bytes, 16, static_cast<std::uint32_t>(std::clamp<std::int64_t>(mark.window.count(), 0, UINT32_MAX)));
    put(bytes, 20, std::uint32_t{0});
    // Written last, since it covers the 24 bytes before it.
    put(bytes, checkedLength, checkOf(bytes.data(), checkedLength));
    return bytes;
}

std::optional<ExchangeMark> decode(const ExchangeRecordBytes &bytes)
{
    if (get<std::uint32_t>(bytes, 0) != magic || get<std::uint32_t>(bytes, 20) != 0 ||
        get<std::uint64_t>(bytes, checkedLength) != checkOf(bytes.data(), checkedLength))
        return std::nullopt;
    const auto state = get<std::uint32_t>(bytes, 4);
    // Relies on ReplyMayFollow being the highest state; a state added after it would be refused
    // here.
    if (state > static_cast<std::uint32_t>(ExchangeMark::State::ReplyMayFollow))
        return std::nullopt;
    ExchangeMark mark;
    mark.state = static_cast<ExchangeMark::State>(state);
    mark.moment = Clock::time_point(std::chrono::nanoseconds(get<std::int64_t>(bytes, 8)));
    mark.window = std::chrono::milliseconds(get<std::uint32_t>(bytes, 16));
    return mark;
}

std::optional<QuietLine> quietLineBefore(const std::optional<ExchangeMark> &recorded, Clock::time_point now,
                                         std::chrono::milliseconds ownTimeout)
{
    // At least 1 ms, so that a zero time-out still gives a real window and the clamp below has
    // ordered bounds.
    const std::chrono::milliseconds ownWindow = std::max(ownTimeout, std::chrono::milliseconds(1));
    if (!recorded)
        return QuietLine{now, ownWindow};
    if (recorded->state == ExchangeMark::State::Settled)
        return std::nullopt;
    const std::chrono::milliseconds window =
        std::clamp(recorded->window, std::chrono::milliseconds(1), std::max(ownWindow, longestForeignWindow));
    // Saturating: a moment from a corrupt or hostile record may be anywhere.
    const Clock::time_point latest = now + window;
    Clock::time_point since = recorded->moment;
    // A request sent 200 ms ago with a 1000 ms window has its deadline 800 ms from now, and that
    // becomes since. Comparing before adding keeps a moment far in the future from overflowing.
    if (recorded->state == ExchangeMark::State::RequestInFlight)
        since = since > latest - window ? latest : since + window;
    return QuietLine{std::min(since, latest), window};
}

}  // namespace z38driver
