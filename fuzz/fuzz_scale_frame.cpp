// The scale's reply frame on any bytes: a reply is decided only from a whole
// STX, 5 printable characters, ETX at the first STX; a decision never
// changes as more bytes arrive, nor when the leading noise is dropped.
#include "fuzz/Check.h"
#include "driver/ScaleFrame.h"

#include <string_view>

namespace {

using z38driver::Frame;
using z38driver::FrameKind;

bool printable(char c) { return c >= 0x20 && c <= 0x7E; }

bool sameFrame(const Frame &a, const Frame &b) { return a.kind == b.kind && a.text == b.text; }

void checkDecision(std::string_view received, const Frame &frame)
{
    const std::size_t stx = received.find(z38driver::STX);
    const std::string_view body = stx == std::string_view::npos ? std::string_view() : received.substr(stx + 1);
    switch (frame.kind) {
    case FrameKind::Incomplete:
        FUZZ_CHECK(frame.text.empty());
        for (std::size_t i = 0; i < body.size(); ++i)
            FUZZ_CHECK(i < z38driver::weightTextLength && printable(body[i]));
        break;
    case FrameKind::Malformed:
        FUZZ_CHECK(frame.text.empty());
        FUZZ_CHECK(stx != std::string_view::npos);
        break;
    case FrameKind::Weight:
    case FrameKind::NotStable:
    case FrameKind::Negative:
    case FrameKind::Overload:
        FUZZ_CHECK(frame.text.size() == z38driver::weightTextLength);
        for (char c : frame.text)
            FUZZ_CHECK(printable(c));
        FUZZ_CHECK(body.substr(0, z38driver::weightTextLength + 1) == frame.text + z38driver::ETX);
        FUZZ_CHECK((frame.kind == FrameKind::NotStable) == (frame.text == "IIIII"));
        FUZZ_CHECK((frame.kind == FrameKind::Negative) == (frame.text == "NNNNN"));
        FUZZ_CHECK((frame.kind == FrameKind::Overload) == (frame.text == "SSSSS"));
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view received(reinterpret_cast<const char *>(data), size);
    const Frame whole = z38driver::parseReply(received);
    checkDecision(received, whole);

    // What a reader may drop as line noise changes no verdict.
    const std::size_t noise = z38driver::leadingNoise(received);
    FUZZ_CHECK(noise <= size);
    FUZZ_CHECK(sameFrame(z38driver::parseReply(received.substr(noise)), whole));

    // The bytes as they trickle in: every earlier answer is still waiting or
    // already the final one.
    const std::size_t step = size <= 64 ? 1 : size / 64;
    for (std::size_t cut = 0; cut < size; cut += step) {
        const Frame early = z38driver::parseReply(received.substr(0, cut));
        FUZZ_CHECK(early.kind == FrameKind::Incomplete || sameFrame(early, whole));
    }
    return 0;
}
