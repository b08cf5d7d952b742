// Two readings of one frame: scale-sim's writer and the driver's parser,
// written apart. Whatever the display (a value and unit, a condition), what
// the simulated scale sends reads back in the driver as the weight the
// conversion gives for that display, or as the condition's failure.
#include "fuzz/Check.h"
#include "driver/GramsText.h"
#include "tools/ScaleSide.h"
#include "driver/protocols/ProtocolTable.h"

#include <array>
#include <string>
#include <string_view>

namespace {

using namespace z38driver;
using scalesim::Condition;
using scalesim::Speech;

constexpr std::array<const char *, 6> names = {"enq-stx5", "w-poll", "w-cr-status", "s-si", "stream", "enq-ack-dc1"};
constexpr std::array<const char *, 4> units = {"kg", "g", "lb", "oz"};

// The driver's verdict on `frame`: the exchange's steps, noise dropped.
Reply readBack(const WireProtocol &protocol, Speech speech, const std::string &frame)
{
    std::string held = protocol.asks() ? std::string() : std::string("\n");  // a stream's line before
    held += frame;
    int step = 0;
    if (speech == Speech::EnqAckDc1)
        held = std::string(1, 0x06) + held;
    for (;;) {
        held.erase(0, protocol.leadingNoise(held, step));
        const Reply reply = protocol.parse(held, step, {});
        if (reply.kind != ReplyKind::Next)
            return reply;
        held.erase(0, reply.consumed);
        ++step;
    }
}

Reason expectedReason(Condition condition)
{
    switch (condition) {
    case Condition::Motion: return Reason::NotStable;
    case Condition::Overload: return Reason::Overload;
    case Condition::Underload: return Reason::Underload;
    case Condition::Negative: return Reason::Negative;
    default: return Reason::ScaleError;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t which = data[0] % names.size();
    const Speech speech = *scalesim::speechNamed(names[which]);
    if (speech == Speech::EnqStx5 || speech == Speech::WPoll)
        return 0;  // their frames carry no unit: read exactly as sent, tested by their own targets
    const auto condition = static_cast<Condition>(data[1] % 6);
    // The value: digits and at most one point, as a scale shows it.
    std::string value;
    bool point = false;
    for (std::size_t i = 2; i < size && value.size() < 6; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '.' && !point && !value.empty()) {
            point = true;
            value += c;
        } else if (c >= '0' && c <= '9') {
            value += c;
        }
    }
    if (value.empty() || value.back() == '.')
        return 0;
    const char *unit = units[(data[0] / names.size()) % units.size()];
    const scalesim::Display display{value + " " + unit, condition};
    const auto frame = scalesim::replyTo(speech, scalesim::Request::Weight, display);
    if (!frame)
        return 0;
    const WireProtocol &protocol = *findProtocol(names[which]);
    const Reply reply = readBack(protocol, speech, *frame);
    FUZZ_CHECK(reply.kind != ReplyKind::Incomplete && reply.kind != ReplyKind::Malformed);
    if (condition == Condition::Steady) {
        const GramsText grams = gramsText(value, std::string_view(unit));
        FUZZ_CHECK(grams.ok == (reply.kind == ReplyKind::Weight));
        FUZZ_CHECK(reply.weight == grams.text);
        if (!grams.ok)
            FUZZ_CHECK(reply.reason == grams.reason);
    } else if (condition == Condition::Negative && value.find_first_not_of("0.") == std::string::npos) {
        // Minus zero is zero, in a unit the driver reads.
        FUZZ_CHECK(reply.weight == "00000" || reply.reason == Reason::UnitRefused);
    } else {
        // The condition's own failure, or a unit the driver refuses first.
        FUZZ_CHECK(reply.kind == ReplyKind::Status);
        FUZZ_CHECK(reply.reason == expectedReason(condition) || reply.reason == Reason::UnitRefused);
    }
    return 0;
}
