/*
 * Fits parseReply, the parser of the five-character frame, to the form the protocol table expects:
 * parse turns each frame kind into a Reply, and reasonOf supplies the reason for status frames.
 */
#include "driver/protocols/EnqStx5.h"

#include "driver/ScaleFrame.h"

namespace z38driver {
namespace {

Reason reasonOf(FrameKind kind)
{
    switch (kind) {
    case FrameKind::NotStable: return Reason::NotStable;
    case FrameKind::Negative: return Reason::Negative;
    // parse deals with Incomplete, Weight and Malformed itself, so none of them arrives here to be
    // taken for an overload.
    default: return Reason::Overload;
    }
}

std::size_t leadingNoise(std::string_view received, int)
{
    // Without the qualifier, lookup would stop at this two-parameter function and the call would
    // not compile.
    return z38driver::leadingNoise(received);
}

Reply parse(std::string_view received, int, const ProtocolOptions &)
{
    const Frame frame = parseReply(received);
    switch (frame.kind) {
    case FrameKind::Incomplete: return {};
    case FrameKind::Weight: return {ReplyKind::Weight, frame.text, Reason::Other, {}, 0};
    case FrameKind::Malformed: return malformed(describe(frame.kind));
    default: return status(reasonOf(frame.kind), describe(frame.kind));
    }
}

std::size_t shortestReply(int) { return weightTextLength + 2; }

bool beginsFrame(char byte) { return byte == STX; }

}  // namespace

const WireProtocol enqStx5Protocol = {"enq-stx5", {std::string_view(&ENQ, 1)}, leadingNoise, parse, shortestReply,
                                      beginsFrame};

}  // namespace z38driver
