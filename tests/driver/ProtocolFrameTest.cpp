// Each wire protocol's documented replies, decided from the bytes as a
// reader receives them: whole, trickling in byte by byte, and after line
// noise; and the requests each one sends.
#include "driver/protocols/EnqAckDc1.h"
#include "driver/protocols/ProtocolTable.h"

#include <gtest/gtest.h>

using namespace z38driver;

namespace {

// With no unit named, the w-poll digits " 01234" are refused with UnitRefused; the same bytes read
// with inGrams give the weight "01234".
constexpr ProtocolOptions noOptions{};
constexpr ProtocolOptions inGrams{WeightUnit::Grams};
// Kilograms without a point are scaled to grams, so "12" under this option becomes "12000".
constexpr ProtocolOptions inKilograms{WeightUnit::Kilograms};

// What an exchange concludes from `bytes` arriving at once: noise dropped
// as it comes, a step's answer consumed before the next step's reply.
struct Decision {
    // The result of the last parse; it stays Incomplete when the bytes ran out before a verdict.
    Reply reply;
    // Starts at 1 for a protocol that asks and at 0 for one that only listens, then grows by one
    // for each Next.
    int steps = 0;  // the requests an exchange would have sent
};

// Plays the reader's part: append what arrived, drop the noise, parse, and move to the next step
// on Next. A chunk of 0 delivers all the bytes in one pass, while a chunk of 1 parses after each
// byte. The first verdict other than Next or Incomplete ends the exchange, and bytes not yet
// delivered are left unread.
Decision decide(const WireProtocol &protocol, std::string_view bytes, const ProtocolOptions &options,
                std::size_t chunk = 0)
{
    Decision decision{{}, protocol.asks() ? 1 : 0};
    std::string held;
    int step = 0;
    std::size_t at = 0;
    // The test sits at the end so that empty input is still parsed once; the zero-byte prefix
    // tried by AReplyIsDecidedOnlyOnceWhole depends on it.
    do {
        const std::size_t take = chunk == 0 ? bytes.size() : std::min(chunk, bytes.size() - at);
        held.append(bytes.substr(at, take));
        at += take;
        // One arrival can answer several steps. With ACK and frame in the same chunk, step 0
        // yields Next and step 1 must then parse the bytes already held, because no further
        // arrival will trigger it.
        for (;;) {
            // Noise is judged for the current step, since what may begin a reply differs between
            // steps: a checked frame arriving while enq-ack-dc1 still waits for its ACK must leave
            // the exchange waiting. The dropped bytes are gone for later passes too.
            held.erase(0, protocol.leadingNoise(held, step));
            // Parsing restarts from the front of the held bytes on each arrival, so the protocol
            // needs no memory of earlier calls beyond the step number.
            decision.reply = protocol.parse(held, step, options);
            if (decision.reply.kind != ReplyKind::Next)
                break;
            // Only the answered part is removed. Leaving it would put the ACK in front of the next
            // step's frame, and clearing everything would lose a frame that came along with it.
            held.erase(0, decision.reply.consumed);
            ++step;
            ++decision.steps;
        }
        // Next has been handled by the inner loop, so what remains is a final verdict or a need
        // for more bytes.
        if (decision.reply.kind != ReplyKind::Incomplete)
            return decision;
    } while (at < bytes.size());
    // Reached when the bytes end without a verdict, which is the outcome the waiting rows expect.
    return decision;
}

// Builds SOH, STX, the checked text, one check byte, ETX and EOT. The ten-character texts used
// here give 15 bytes, so substr(0, 14) in the EnqAckNoEot row removes just the EOT before an X
// takes its place.
std::string enqAckDc1Frame(std::string_view checked, bool goodCheck = true)
{
    std::string frame = "\x01\x02";
    frame += checked;
    // The check covers the text alone, not the control bytes around it. Flipping its lowest bit
    // gives a wrong value whatever the right one is: 0x40 would become 0x41.
    frame += static_cast<char>(blockCheck(checked) ^ (goodCheck ? 0 : 0x01));
    frame += "\x03\x04";
    return frame;
}

// One row of the table. The defaults let a Weight row stop after its weight and a waiting row
// after its kind; a row that needs options has to spell out the reason before them.
struct FrameCase {
    // Becomes the end of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char *name;
    const char *protocol;
    // The rows fill this from C literals, which end at the first NUL, so a reply containing a zero
    // byte would need an explicit length.
    std::string received;
    ReplyKind kind;
    // Left empty for the other kinds, where it is still compared: a status reply must not carry a
    // weight.
    std::string weight = {};        // Weight
    Reason reason = Reason::Other;  // Status and Malformed
    ProtocolOptions options = noOptions;
};

constexpr Reason badFrame = Reason::BadFrame;
constexpr ReplyKind weight = ReplyKind::Weight, statusKind = ReplyKind::Status, bad = ReplyKind::Malformed,
                    waiting = ReplyKind::Incomplete;

// Except for enq-stx5, which passes its five characters on unchanged, weights are expected as five
// digits of whole grams: 1.234 kg is "01234", and 100.000 kg would need six digits, hence
// Overload. Halves go to the even gram, so 100.5 g gives "00100" and 101.5 g gives "00102".
// Literals are split after some hex escapes because an escape swallows the hex digits that follow:
// "\x02" "123" is STX and three digits, while unsplit it would be one oversized escape.
const FrameCase frameCases[] = {
    // enq-stx5: the five characters as sent.
    {"EnqStx5Weight", "enq-stx5", "\x02" "01234\x03", weight, "01234"},
    {"EnqStx5TextAsSent", "enq-stx5", "\x02 1.5-\x03", weight, " 1.5-"},
    {"EnqStx5Motion", "enq-stx5", "\x02IIIII\x03", statusKind, {}, Reason::NotStable},
    {"EnqStx5Negative", "enq-stx5", "\x02NNNNN\x03", statusKind, {}, Reason::Negative},
    {"EnqStx5Overload", "enq-stx5", "\x02SSSSS\x03", statusKind, {}, Reason::Overload},
    {"EnqStx5Short", "enq-stx5", "\x02" "123\x03", bad, {}, badFrame},
    {"EnqStx5Cut", "enq-stx5", "\x02" "12", waiting},

    // w-poll: kg with a point unless the port names the unit.
    {"WPollKilograms", "w-poll", "\x02  1.234\r", weight, "01234"},
    {"WPollNet", "w-poll", "\x02  0.250N\r", weight, "00250"},
    {"WPollGramsNamed", "w-poll", "\x02 01234\r", weight, "01234", Reason::Other, inGrams},
    {"WPollKilogramsNamedNoPoint", "w-poll", "\x02   12\r", weight, "12000", Reason::Other, inKilograms},
    {"WPollNoPointNoUnit", "w-poll", "\x02 01234\r", statusKind, {}, Reason::UnitRefused},
    {"WPollMotion", "w-poll", "\x02?1\r", statusKind, {}, Reason::NotStable},
    {"WPollOverCapacity", "w-poll", "\x02?2\r", statusKind, {}, Reason::Overload},
    {"WPollOverWinsOverMotion", "w-poll", "\x02?3\r", statusKind, {}, Reason::Overload},
    {"WPollUnderZero", "w-poll", "\x02?4\r", statusKind, {}, Reason::Negative},
    {"WPollOutsideZeroRange", "w-poll", "\x02?8\r", statusKind, {}, Reason::ScaleError},
    {"WPollNoFlags", "w-poll", "\x02?0\r", statusKind, {}, Reason::ScaleError},
    {"WPollStatusOutOfRange", "w-poll", "\x02?A\r", bad, {}, badFrame},
    {"WPollStatusTooLong", "w-poll", "\x02?11\r", bad, {}, badFrame},
    {"WPollStatusMissing", "w-poll", "\x02?\r", bad, {}, badFrame},
    {"WPollOverRange", "w-poll", "\x02" "100.000\r", statusKind, {}, Reason::Overload},
    {"WPollNotANumber", "w-poll", "\x02 1.2.3\r", bad, {}, badFrame},
    {"WPollControlByte", "w-poll", "\x02 1.2\x07" "3\r", bad, {}, badFrame},
    {"WPollTooLong", "w-poll", "\x02" "0000000000001.0\r", bad, {}, badFrame},
    {"WPollCut", "w-poll", "\x02  1.2", waiting},

    // w-cr-status: the documented layout and the short one.
    {"WCrWeightKg", "w-cr-status", "\n  1.234kg\r\n00\r\x03", weight, "01234"},
    {"WCrWeightShortLayout", "w-cr-status", "\n  1.234kg\r00\x03", weight, "01234"},
    {"WCrWeightGrams", "w-cr-status", "\n 1234.5g \r\n00\r\x03", weight, "01234"},
    {"WCrAtZero", "w-cr-status", "\n  0.000kg\r\n20\r\x03", weight, "00000"},
    {"WCrPounds", "w-cr-status", "\n  2.500lb\r\n00\r\x03", statusKind, {}, Reason::UnitRefused},
    {"WCrOunces", "w-cr-status", "\n  2.500oz\r\n00\r\x03", statusKind, {}, Reason::UnitRefused},
    {"WCrNegative", "w-cr-status", "\n- 0.100kg\r\n00\r\x03", statusKind, {}, Reason::Negative},
    {"WCrMotion", "w-cr-status", "\n  1.234kg\r\n10\r\x03", statusKind, {}, Reason::NotStable},
    {"WCrUnderCapacity", "w-cr-status", "\n01\r\x03", statusKind, {}, Reason::Underload},
    {"WCrOverCapacity", "w-cr-status", "\n02\r\x03", statusKind, {}, Reason::Overload},
    {"WCrFault", "w-cr-status", "\n  1.234kg\r\n04\r\x03", statusKind, {}, Reason::ScaleError},
    {"WCrNoWeight", "w-cr-status", "\n00\r\x03", statusKind, {}, Reason::ScaleError},
    {"WCrUnknownCommand", "w-cr-status", "\n?\r", statusKind, {}, Reason::ScaleError},
    {"WCrNoEtx", "w-cr-status", "\n  1.234kg\r\n00\rX", bad, {}, badFrame},
    {"WCrStatusOutOfRange", "w-cr-status", "\n  1.234kg\r\nA0\r\x03", bad, {}, badFrame},
    {"WCrCut", "w-cr-status", "\n  1.234kg\r\n0", waiting},

    // s-si.
    {"SSiStableKg", "s-si", "S S     12.345 kg\r\n", weight, "12345"},
    {"SSiStableGramsRoundsHalfToEven", "s-si", "S S    100.5 g\r\n", weight, "00100"},
    {"SSiStableGramsRoundsUp", "s-si", "S S    101.5 g\r\n", weight, "00102"},
    {"SSiNegative", "s-si", "S S     -0.020 kg\r\n", statusKind, {}, Reason::Negative},
    {"SSiBusy", "s-si", "S I\r\n", statusKind, {}, Reason::NotStable},
    {"SSiDynamic", "s-si", "S D      1.000 kg\r\n", statusKind, {}, Reason::NotStable},
    {"SSiOverload", "s-si", "S +\r\n", statusKind, {}, Reason::Overload},
    {"SSiUnderload", "s-si", "S -\r\n", statusKind, {}, Reason::Underload},
    {"SSiSyntaxError", "s-si", "ES\r\n", statusKind, {}, Reason::ScaleError},
    {"SSiTransmissionError", "s-si", "ET\r\n", statusKind, {}, Reason::ScaleError},
    {"SSiLogicalError", "s-si", "EL\r\n", statusKind, {}, Reason::ScaleError},
    {"SSiPounds", "s-si", "S S      2.000 lb\r\n", statusKind, {}, Reason::UnitRefused},
    {"SSiMilligrams", "s-si", "S S    200.000 mg\r\n", statusKind, {}, Reason::UnitRefused},
    {"SSiEchoedRequest", "s-si", "S\r\n", bad, {}, badFrame},
    {"SSiCrWithoutLf", "s-si", "S S 1.000 kg\rX", bad, {}, badFrame},
    {"SSiNoUnit", "s-si", "S S 1.000\r\n", bad, {}, badFrame},
    {"SSiCut", "s-si", "S S     12.3", waiting},

    // stream: a line counts only after the LF that ended the one before.
    {"StreamStable", "stream", "\nST,GS,+  1.234kg\r\n", weight, "01234"},
    {"StreamNet", "stream", "\nST,NT,+  0.500kg\r\n", weight, "00500"},
    {"StreamGrams", "stream", "\nST,GS,+  250.0g\r\n", weight, "00250"},
    {"StreamPartialLineSkipped", "stream", "234kg\r\nST,GS,+  0.750kg\r\n", weight, "00750"},
    {"StreamUnstable", "stream", "\nUS,GS,+  1.234kg\r\n", statusKind, {}, Reason::NotStable},
    {"StreamOverload", "stream", "\nOL,GS,+  .    kg\r\n", statusKind, {}, Reason::Overload},
    {"StreamNegative", "stream", "\nST,GS,-  0.010kg\r\n", statusKind, {}, Reason::Negative},
    {"StreamPounds", "stream", "\nST,GS,+  1.234lb\r\n", statusKind, {}, Reason::UnitRefused},
    {"StreamUnknownHeader", "stream", "\nXX,GS,+  1.234kg\r\n", bad, {}, badFrame},
    {"StreamUnknownKind", "stream", "\nST,ZZ,+  1.234kg\r\n", bad, {}, badFrame},
    {"StreamNoLineBefore", "stream", "ST,GS,+  1.234kg\r\n", waiting},
    {"StreamCut", "stream", "\nST,GS,+  1.2", waiting},

    // enq-ack-dc1: ACK, then the checked frame.
    {"EnqAckStable", "enq-ack-dc1", "\x06" + enqAckDc1Frame("S+01.234kg"), weight, "01234"},
    {"EnqAckGrams", "enq-ack-dc1", "\x06" + enqAckDc1Frame("S+1234.0g "), weight, "01234"},
    {"EnqAckUnstable", "enq-ack-dc1", "\x06" + enqAckDc1Frame("U+01.234kg"), statusKind, {}, Reason::NotStable},
    {"EnqAckOverload", "enq-ack-dc1", "\x06" + enqAckDc1Frame("F+99.999kg"), statusKind, {}, Reason::Overload},
    {"EnqAckNegative", "enq-ack-dc1", "\x06" + enqAckDc1Frame("S-00.100kg"), statusKind, {}, Reason::Negative},
    {"EnqAckPounds", "enq-ack-dc1", "\x06" + enqAckDc1Frame("S+01.234lb"), statusKind, {}, Reason::UnitRefused},
    {"EnqAckBadCheck", "enq-ack-dc1", "\x06" + enqAckDc1Frame("S+01.234kg", false), bad, {}, badFrame},
    {"EnqAckNoEot", "enq-ack-dc1", "\x06" + enqAckDc1Frame("S+01.234kg").substr(0, 14) + "X", bad, {}, badFrame},
    {"EnqAckBadStatus", "enq-ack-dc1", "\x06" + enqAckDc1Frame("X+01.234kg"), bad, {}, badFrame},
    {"EnqAckNak", "enq-ack-dc1", "\x15", statusKind, {}, Reason::ScaleError},
    {"EnqAckFrameWithoutAck", "enq-ack-dc1", enqAckDc1Frame("S+01.234kg"), waiting},
    {"EnqAckCut", "enq-ack-dc1", "\x06\x01\x02S+01.2", waiting},
};

// Each row of frameCases runs through the four TEST_P bodies below, so a new row is checked whole,
// byte by byte, after noise and cut short without further code.
class ProtocolFrameTest : public ::testing::TestWithParam<FrameCase> {
protected:
    const WireProtocol &protocol() const
    {
        const WireProtocol *found = findProtocol(GetParam().protocol);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // Compares the weight for all kinds, but the reason and its text only for Status and
    // Malformed.
    void expectVerdict(const Reply &reply) const
    {
        const FrameCase &c = GetParam();
        EXPECT_EQ(reply.kind, c.kind) << reply.why;
        // In the WCrMotion row the bytes do hold 1.234kg, yet the expected weight is empty because
        // the scale was moving.
        EXPECT_EQ(reply.weight, c.weight);
        if (c.kind == statusKind || c.kind == bad) {
            EXPECT_EQ(reply.reason, c.reason) << reply.why;
            // A refusal must also explain itself in words, whichever reason it gives.
            EXPECT_FALSE(reply.why.empty());
        }
    }
};

TEST_P(ProtocolFrameTest, DecidesTheWholeReply)
{
    expectVerdict(decide(protocol(), GetParam().received, GetParam().options).reply);
}

// A verdict reached too early shows here, because decide stops at the first one and the remaining
// bytes cannot correct it.
TEST_P(ProtocolFrameTest, DecidesTheSameByteByByte)
{
    expectVerdict(decide(protocol(), GetParam().received, GetParam().options, 1).reply);
}

TEST_P(ProtocolFrameTest, NoiseBeforeTheReplyChangesNothing)
{
    // Noise of printable text and control bytes that begin no reply of any
    // protocol here (no STX, LF, S, E, ACK, SOH, NAK).
    const std::string noise = std::string("\x7f\xfe zz#\x10\x13", 9);
    // The length of 9 given above counts the literal's closing NUL, so the noise is eight written
    // bytes and a zero byte. Waiting rows must stay waiting behind it as well.
    expectVerdict(decide(protocol(), noise + GetParam().received, GetParam().options).reply);
}

// Tries prefixes from zero bytes up to two short of the whole, so a seven-byte reply is cut at 0
// to 5. Adding to cut instead of subtracting from the size keeps the unsigned comparison right for
// short input; the one-byte NAK row gets no pass at all.
TEST_P(ProtocolFrameTest, AReplyIsDecidedOnlyOnceWhole)
{
    const FrameCase &c = GetParam();
    for (std::size_t cut = 0; cut + 1 < c.received.size(); ++cut) {
        const Reply early = decide(protocol(), c.received.substr(0, cut), c.options).reply;
        // An early weight fails even in rows that end in a weight: the start of "1.234" already
        // reads as a number, but a different one.
        if (early.kind == ReplyKind::Weight)
            ADD_FAILURE() << "a weight from the first " << cut << " bytes";
        // A prefix may already earn the final refusal, as when a status is visibly too long before
        // its CR, but it must be the same kind with the same reason.
        if (early.kind != waiting && (early.kind != c.kind || early.reason != c.reason))
            ADD_FAILURE() << "another verdict from the first " << cut << " bytes: " << early.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Documented, ProtocolFrameTest, ::testing::ValuesIn(frameCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProtocolTableTest, NamesEveryProtocolOnceWithEnqStx5First)
{
    const auto protocols = wireProtocols();
    // Stops the test on a wrong size, since the next check indexes the list.
    ASSERT_EQ(protocols.size(), 6u);
    // Compares addresses: the default has to be the table's own entry, not an equal copy.
    EXPECT_EQ(&defaultProtocol(), protocols[0]);
    EXPECT_EQ(defaultProtocol().name, "enq-stx5");
    // Looking each name up must lead back to the same object. Two entries sharing a name could not
    // both pass, which is what proves the names unique.
    for (const WireProtocol *protocol : protocols)
        EXPECT_EQ(findProtocol(protocol->name), protocol);
    // Lookup is case-sensitive, and an empty name finds nothing instead of falling back to the
    // default.
    EXPECT_EQ(findProtocol("ENQ-STX5"), nullptr);
    EXPECT_EQ(findProtocol(""), nullptr);
    EXPECT_EQ(protocolNames(), "enq-stx5, w-poll, w-cr-status, s-si, stream, enq-ack-dc1");
}

TEST(ProtocolTableTest, RequestsAsDocumented)
{
    const auto request = [](const char *name, int step) { return std::string(findProtocol(name)->request(step)); };
    EXPECT_EQ(request("enq-stx5", 0), "\x05");
    EXPECT_EQ(request("w-poll", 0), "W");
    EXPECT_EQ(request("w-cr-status", 0), "W\r");
    EXPECT_EQ(request("s-si", 0), "S\r\n");
    EXPECT_EQ(request("stream", 0), "");
    // This answer is what makes decide start counting at 0 for a protocol that sends nothing.
    EXPECT_FALSE(findProtocol("stream")->asks());
    // ENQ opens the exchange, DC1 follows the ACK, and the step after that has nothing to send.
    EXPECT_EQ(request("enq-ack-dc1", 0), "\x05");
    EXPECT_EQ(request("enq-ack-dc1", 1), "\x11");
    EXPECT_EQ(request("enq-ack-dc1", 2), "");
    // Ties the requests to the parser: the count starts at 1 for ENQ, the ACK yields Next and
    // makes it 2, and the frame then ends the exchange.
    EXPECT_EQ(decide(*findProtocol("enq-ack-dc1"), "\x06" + enqAckDc1Frame("S+01.234kg"), noOptions).steps, 2);
}

TEST(ProtocolTableTest, ALateStreamLineBeforeTheCallIsNeverTaken)
{
    // The reader's buffer was discarded in the middle of a line: its end,
    // then a whole line. A line whose start was not seen is never read,
    // even when what is left of it looks whole.
    const WireProtocol &stream = *findProtocol("stream");
    // The first line has no LF before it and is skipped however complete it looks; its own LF then
    // opens the second, whose 0.001 kg is one gram.
    EXPECT_EQ(decide(stream, "ST,GS,+  9.999kg\r\nST,GS,+  0.001kg\r\n", noOptions).reply.weight, "00001");
    // The cut may also fall just before the line ending, where the leftover CR LF is enough to
    // open the next line.
    EXPECT_EQ(decide(stream, "\r\nST,GS,+  0.001kg\r\n", noOptions).reply.weight, "00001");
}

}  // namespace
