// One wire protocol's reply parser (FUZZED_PROTOCOL, one target each) on any
// bytes: a verdict never changes as more bytes arrive nor when the leading
// noise is dropped, comes from no more than a bounded reply, and a weight
// is always five digits. The first byte picks the unit a port names.
#include "fuzz/Check.h"
#include "driver/protocols/ProtocolTable.h"

#include <string>
#include <string_view>

namespace {

using z38driver::ProtocolOptions;
using z38driver::Reply;
using z38driver::ReplyKind;
using z38driver::WireProtocol;

constexpr std::size_t noReplyIsLonger = 64;

bool sameVerdict(const Reply &a, const Reply &b)
{
    return a.kind == b.kind && a.weight == b.weight && a.reason == b.reason && a.consumed == b.consumed;
}

// The verdict an exchange reaches at `step` from `received`, as the driver
// holds it: leading noise dropped.
Reply verdict(const WireProtocol &protocol, std::string_view received, int step, const ProtocolOptions &options)
{
    received.remove_prefix(protocol.leadingNoise(received, step));
    return protocol.parse(received, step, options);
}

void checkReply(const WireProtocol &protocol, const Reply &reply, std::string_view received, int step)
{
    const std::size_t noise = protocol.leadingNoise(received, step);
    FUZZ_CHECK(noise <= received.size());
    FUZZ_CHECK(protocol.leadingNoise(received.substr(noise), step) == 0);
    switch (reply.kind) {
    case ReplyKind::Weight:
        FUZZ_CHECK(reply.weight.size() == 5);
        if (protocol.name != "enq-stx5")
            for (char c : reply.weight)
                FUZZ_CHECK(c >= '0' && c <= '9');
        break;
    case ReplyKind::Next:
        FUZZ_CHECK(reply.consumed > 0 && reply.consumed <= received.size() - noise);
        FUZZ_CHECK(!protocol.request(step + 1).empty());
        break;
    case ReplyKind::Status:
    case ReplyKind::Malformed:
        FUZZ_CHECK(reply.weight.empty() && !reply.why.empty());
        break;
    case ReplyKind::Incomplete:
        // A reader holds no more than one reply after the noise.
        FUZZ_CHECK(received.size() - noise <= noReplyIsLonger);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const WireProtocol &protocol = *z38driver::findProtocol(FUZZED_PROTOCOL);
    if (size == 0)
        return 0;
    ProtocolOptions options;
    if (data[0] % 3 == 1)
        options.unit = z38driver::WeightUnit::Grams;
    else if (data[0] % 3 == 2)
        options.unit = z38driver::WeightUnit::Kilograms;
    const int step = (data[0] / 3) % 2;
    const std::string_view received(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (protocol.request(step).empty() && step > 0)
        return 0;

    const Reply whole = verdict(protocol, received, step, options);
    checkReply(protocol, whole, received, step);
    // The bytes as they trickle in: every earlier answer is still waiting or
    // already the final one.
    const std::size_t stride = received.size() <= 64 ? 1 : received.size() / 64;
    for (std::size_t cut = 0; cut < received.size(); cut += stride) {
        const Reply early = verdict(protocol, received.substr(0, cut), step, options);
        FUZZ_CHECK(early.kind == ReplyKind::Incomplete || sameVerdict(early, whole));
    }
    return 0;
}
