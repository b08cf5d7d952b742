/*
 * Takes one line from a scale that is never asked, which is why the protocol's list of requests is
 * empty. Bytes before the first LF are noise; parse drops that LF, crLfLine finds the line's end,
 * and lineVerdict checks the fixed columns before it converts the weight.
 */
#include "driver/protocols/Stream.h"

#include "driver/protocols/FrameText.h"

namespace z38driver {
namespace {

constexpr std::size_t longestLine = 24;
// Only its length, 6, is used: the weight starts at index 6.
constexpr std::string_view headerExample = "ST,GS,";

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Reply lineVerdict(std::string_view line)
{
    if (line.size() <= headerExample.size() || line[2] != ',' || line[5] != ',')
        return malformed("unexpected line '" + shownBytes(line) + "'");
    const std::string_view header = line.substr(0, 2), kind = line.substr(3, 2);
    // Checked before the header, so even an overload line must name a known kind.
    if (kind != "GS" && kind != "NT")
        return malformed("unexpected weight kind '" + shownBytes(kind) + "'");
    if (header == "OL")
        return status(Reason::Overload, "scale overloaded");
    if (header == "US")
        return status(Reason::NotStable, "scale not stable");
    if (header != "ST")
        return malformed("unexpected header '" + shownBytes(header) + "'");
    const std::string_view field = line.substr(headerExample.size());
    std::size_t unitStart = field.size();
    // Walks back over the letters: in "+  1.234kg" unitStart goes from 10 to 8, leaving "+  1.234"
    // and "kg". With no letters at the end the unit is empty.
    while (unitStart > 0 && isLetter(field[unitStart - 1]))
        --unitStart;
    return weighed(gramsText(field.substr(0, unitStart), field.substr(unitStart)));
}

std::size_t leadingNoise(std::string_view received, int) { return noiseBefore(received, "\n"); }

Reply parse(std::string_view received, int, const ProtocolOptions &)
{
    if (received.empty() || received.front() != LF)
        return {};
    const ReplyLine line = crLfLine(received.substr(1), longestLine);
    return line.verdict ? *line.verdict : lineVerdict(line.text);
}

// LF, six header characters, CR and LF make 9, a lower bound, as a weight line holds more.
std::size_t shortestReply(int) { return headerExample.size() + 3; }

bool beginsFrame(char byte) { return byte == LF; }

}  // namespace

const WireProtocol streamProtocol = {"stream", {}, leadingNoise, parse, shortestReply, beginsFrame, streamSettle};

}  // namespace z38driver
