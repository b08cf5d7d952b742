/*
 * Waits for one CR LF line, splits it at blanks and judges it by how many fields it has and what
 * they hold. crLfLine either settles the reply with a verdict of its own or yields the text that
 * lineVerdict reads. A weight comes only from four fields beginning S S; other lines end as a
 * status or as malformed.
 */
#include "driver/protocols/SSi.h"

#include "driver/protocols/FrameText.h"

#include <vector>

namespace z38driver {
namespace {

constexpr std::size_t longestLine = 40;

// Runs of blanks count as one separator: "S S     12.345 kg" gives S, S, 12.345 and kg. The views
// point into the caller's bytes and must not outlive them.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        // With no blank after the last field find returns npos, and the minimum brings that back
        // to the end of the line.
        const std::size_t end = std::min(line.find(' ', start), line.size());
        found.push_back(line.substr(start, end - start));
        at = end;
    }
    return found;
}

Reply errorLine(std::string_view code)
{
    if (code == "ES") return status(Reason::ScaleError, "the balance did not understand the command (ES)");
    if (code == "ET") return status(Reason::ScaleError, "the balance received a damaged command (ET)");
    // lineVerdict passes only ES, ET or EL, so what is left here is EL.
    return status(Reason::ScaleError, "the balance cannot carry out the command (EL)");
}

Reply lineVerdict(std::string_view line)
{
    const std::vector<std::string_view> parts = fields(line);
    if (parts.size() == 1 && (parts[0] == "ES" || parts[0] == "ET" || parts[0] == "EL"))
        return errorLine(parts[0]);
    // The count is tested first, as parts[1] exists only from two fields on.
    if (parts.size() < 2 || parts[0] != "S" || parts[1].size() != 1)
        return malformed("unexpected reply '" + shownBytes(line) + "'");
    const char state = parts[1][0];
    if (parts.size() == 2) {
        switch (state) {
        case 'I': return status(Reason::NotStable, "no stable weight (the balance is busy or never settled)");
        case '+': return status(Reason::Overload, "scale overloaded");
        case '-': return status(Reason::Underload, "weight below the balance's range");
        default: break;
        }
    }
    if (parts.size() == 4 && state == 'S')
        return weighed(gramsText(parts[2], parts[3]));
    // A moving weight has the same four fields as a stable one, but its number is not read.
    if (parts.size() == 4 && state == 'D')
        return status(Reason::NotStable, "scale not stable");
    return malformed("unexpected reply '" + shownBytes(line) + "'");
}

bool beginsFrame(char byte) { return byte == 'S' || byte == 'E'; }

std::size_t leadingNoise(std::string_view received, int) { return noiseBefore(received, "SE"); }

Reply parse(std::string_view received, int, const ProtocolOptions &)
{
    if (received.empty() || !beginsFrame(received.front()))
        return {};
    const ReplyLine line = crLfLine(received, longestLine);
    return line.verdict ? *line.verdict : lineVerdict(line.text);
}

// "ES" CR LF, four bytes, is the shortest line that gets a verdict other than malformed.
std::size_t shortestReply(int) { return 4; }

}  // namespace

const WireProtocol sSiProtocol = {"s-si", {"S\r\n"}, leadingNoise, parse, shortestReply, beginsFrame};

}  // namespace z38driver
