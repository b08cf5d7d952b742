/*
 * Reads a reply in which a pair of status characters decides whether the weight counts. After the
 * first LF, parse tells three shapes apart: a '?', a line of exactly two characters that is the
 * status pair itself, and a longer weight line whose pair follows in a tail read by statusTail.
 * The pair is judged only once ETX has come, and the weight is converted only if statusVerdict
 * finds nothing against it. Missing bytes give an empty Reply, and the next call parses from the
 * start again.
 */
#include "driver/protocols/WCrStatus.h"

#include "driver/protocols/FrameText.h"
#include "driver/ScaleFrame.h"

namespace z38driver {
namespace {

// The weight line's longest: sign, seven digits and point, unit.
constexpr std::size_t longestLine = 12;
constexpr std::size_t unitLength = 2;

// First status character: bit 0 in motion, bit 1 at zero, bits 2 and 3
// memory faults. Second: bit 0 under capacity, bit 1 over capacity, bits
// 2 and 3 memory and calibration faults.
enum FirstBits : unsigned { motion = 1, faultBitsFirst = 4 | 8 };
enum SecondBits : unsigned { underCapacity = 1, overCapacity = 2, faultBitsSecond = 4 | 8 };

// The status characters' verdict; nothing when they allow a weight.
std::optional<Reply> statusVerdict(char first, char second)
{
    if (!isStatusCharacter(first) || !isStatusCharacter(second))
        return malformed("status characters '" + shownBytes(std::string{first, second}) + "' out of range");
    const unsigned a = flagsOf(first), b = flagsOf(second);
    // The order ranks the conditions: faults, over capacity, under capacity, motion. The pair '1'
    // '2' has flags 1 and 2, both moving and over capacity, and is reported as an overload.
    if ((a & faultBitsFirst) || (b & faultBitsSecond))
        return status(Reason::ScaleError, "the scale reports a fault (status " + std::string{first, second} + ")");
    if (b & overCapacity)
        return status(Reason::Overload, "scale overloaded");
    if (b & underCapacity)
        return status(Reason::Underload, "weight below the scale's range");
    if (a & motion)
        return status(Reason::NotStable, "scale not stable");
    return std::nullopt;
}

// What follows the first line's CR: [LF] s1 s2 [CR] ETX. `status` gets the
// two characters once they are there.
Reply statusTail(std::string_view rest, std::string &statusPair)
{
    std::size_t at = 0;
    if (at < rest.size() && rest[at] == LF)
        ++at;
    // Both characters must be in before they are copied; until then statusPair stays empty.
    if (rest.size() < at + 2)
        return {};
    statusPair = std::string(rest.substr(at, 2));
    at += 2;
    if (at < rest.size() && rest[at] == CR)
        ++at;
    if (at >= rest.size())
        return {};
    if (rest[at] != ETX)
        return malformed("no ETX after the status characters");
    return {ReplyKind::Weight, {}, Reason::Other, {}, 0};  // whole: the caller decides
}

std::size_t leadingNoise(std::string_view received, int) { return noiseBefore(received, "\n"); }

Reply parse(std::string_view received, int, const ProtocolOptions &)
{
    if (received.empty() || received.front() != LF)
        return {};
    const std::string_view body = received.substr(1);
    if (body.starts_with('?')) {
        if (body.size() < 2)
            return {};
        return body[1] == CR ? status(Reason::ScaleError, "the scale did not understand the request")
                             : malformed("'?' not followed by CR");
    }
    const std::size_t cr = body.find(CR);
    // Before the CR arrives cr is npos and the line is everything so far, so an overlong or
    // unprintable line is refused without waiting for its end.
    const std::string_view line = body.substr(0, cr);
    if (line.size() > longestLine)
        return malformed("weight line longer than " + std::to_string(longestLine) + " characters");
    if (firstUnprintable(line) != std::string_view::npos)
        return malformed("unexpected byte in '" + shownBytes(line) + "'");
    if (cr == std::string_view::npos)
        return {};
    // Two characters cannot be a weight, since the unit alone takes two.
    const bool statusOnly = line.size() == 2;
    if (!statusOnly && line.size() <= unitLength)
        return malformed("weight line '" + shownBytes(line) + "' too short");
    std::string statusPair = statusOnly ? std::string(line) : std::string();
    const std::string_view rest = body.substr(cr + 1);
    if (statusOnly) {
        if (rest.empty())
            return {};
        if (rest.front() != ETX)
            return malformed("no ETX after the status characters");
    } else if (const Reply tail = statusTail(rest, statusPair); tail.kind != ReplyKind::Weight) {
        return tail;
    }
    // The pair holds two characters by now: either the line itself, or what statusTail stored
    // before it returned Weight.
    if (auto verdict = statusVerdict(statusPair[0], statusPair[1]))
        return *verdict;
    // Reached when the status pair reports no trouble and yet no weight line came.
    if (statusOnly)
        return status(Reason::ScaleError, "the scale has no weight to give");
    // "+12.345kg" has 9 characters: the first 7 are the number, the last 2 the unit.
    return weighed(gramsText(line.substr(0, line.size() - unitLength), line.substr(line.size() - unitLength)));
}

// LF '?' CR, the refusal of a request, is the shortest whole reply.
std::size_t shortestReply(int) { return 3; }

bool beginsFrame(char byte) { return byte == LF; }

}  // namespace

const WireProtocol wCrStatusProtocol = {"w-cr-status", {"W\r"}, leadingNoise, parse, shortestReply, beginsFrame};

}  // namespace z38driver
