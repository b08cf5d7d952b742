/*
 * Turns received bytes and converted weights into Reply values. crLfLine frames a line and words
 * its faults through malformed and shownBytes; weighed sorts a conversion result by its reason. No
 * state is kept, so a call judges the buffer afresh.
 */
#include "driver/protocols/WireProtocol.h"

namespace z38driver {
namespace {

constexpr std::string_view printableCharacters =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

}  // namespace

Reply malformed(std::string why) { return {ReplyKind::Malformed, {}, Reason::BadFrame, std::move(why), 0}; }

Reply status(Reason reason, std::string why) { return {ReplyKind::Status, {}, reason, std::move(why), 0}; }

Reply weighed(const GramsText &grams)
{
    if (grams.ok)
        return {ReplyKind::Weight, grams.text, Reason::Other, {}, 0};
    // Other reasons, such as Negative or Overload, become a Status reply.
    if (grams.reason == Reason::BadFrame)
        return malformed(grams.why);
    return status(grams.reason, grams.why);
}

std::string shownBytes(std::string_view text)
{
    std::string shown;
    for (char c : text.substr(0, 40))
        shown += c >= 0x20 && c <= 0x7E ? c : '?';
    return shown;
}

ReplyLine crLfLine(std::string_view received, std::size_t longest)
{
    const std::size_t cr = received.find('\r');
    // Without a CR, npos makes the text everything received so far.
    ReplyLine line{received.substr(0, cr), std::nullopt};
    // Checked before the ending, so a bad line fails early: with `longest` 8, nine bytes without a
    // CR suffice. A final CR stays Incomplete, as its LF may follow.
    if (line.text.size() > longest)
        line.verdict = malformed("line longer than " + std::to_string(longest) + " characters");
    else if (line.text.find_first_not_of(printableCharacters) != std::string_view::npos)
        line.verdict = malformed("unexpected byte in '" + shownBytes(line.text) + "'");
    else if (cr == std::string_view::npos || cr + 1 >= received.size())
        line.verdict = Reply{};
    else if (received[cr + 1] != '\n')
        line.verdict = malformed("CR not followed by LF");
    return line;
}

}  // namespace z38driver
