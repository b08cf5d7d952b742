/*
 * Plays the scale's end of six serial protocols, turning the bytes a host sends into requests and
 * a display's weight and condition into reply bytes. RequestReader::take decodes what has arrived,
 * and each request it returns goes to replyTo, which picks the frame builder for that protocol.
 * The builders are pure functions of the display, so the reader's unfinished line is the one thing
 * kept between calls. An empty optional means the scale stays silent. garbledReply stands apart
 * from this path and gives fixed, damaged frames.
 */
#include "tools/ScaleSide.h"

#include <array>
#include <utility>

namespace scalesim {
namespace {

constexpr char SOH = 0x01, STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, LF = '\n', CR = '\r',
               DC1 = 0x11;

// The array size must equal the number of rows: a spare element would have an empty name, and
// speechNamed would then match an empty string. The same holds for conditions below.
constexpr std::array<std::pair<std::string_view, Speech>, 6> speeches = {{{"enq-stx5", Speech::EnqStx5},
                                                                          {"w-poll", Speech::WPoll},
                                                                          {"w-cr-status", Speech::WCrStatus},
                                                                          {"s-si", Speech::SSi},
                                                                          {"stream", Speech::Stream},
                                                                          {"enq-ack-dc1", Speech::EnqAckDc1}}};

constexpr std::array<std::pair<std::string_view, Condition>, 6> conditions = {{{"ok", Condition::Steady},
                                                                               {"motion", Condition::Motion},
                                                                               {"negative", Condition::Negative},
                                                                               {"overload", Condition::Overload},
                                                                               {"underload", Condition::Underload},
                                                                               {"error", Condition::Fault}}};

// The display's weight split into sign, digits and unit.
struct Shown {
    char sign = '+';
    std::string magnitude;  // "1.234"
    std::string unit;       // "kg"
};

// "-1.234 kg" gives '-', "1.234" and "kg"; a weight without a blank is taken to be in kg.
Shown shown(const std::string &weight, bool negative)
{
    Shown parts;
    const std::size_t blank = weight.find(' ');
    parts.magnitude = weight.substr(0, blank);
    parts.unit = blank == std::string::npos ? "kg" : weight.substr(weight.find_first_not_of(' ', blank));
    if (!parts.magnitude.empty() && (parts.magnitude[0] == '-' || parts.magnitude[0] == '+')) {
        parts.sign = parts.magnitude[0];
        parts.magnitude.erase(0, 1);
    }
    // Only ever sets the minus, so a weight that already carries one keeps it and does not get a
    // second.
    if (negative)
        parts.sign = '-';
    return parts;
}

// Text already at or over the width comes back whole, never cut, so a long weight lengthens its
// frame. Comparing first also keeps the unsigned subtraction from wrapping.
std::string rightAligned(const std::string &text, std::size_t width, char fill = ' ')
{
    return text.size() >= width ? text : std::string(width - text.size(), fill) + text;
}

// Two characters for the fixed-width frames: "g" becomes "g " and "lbs" becomes "lb".
std::string unitField(const std::string &unit) { return unit.size() >= 2 ? unit.substr(0, 2) : unit + ' '; }

// The weight goes out exactly as displayed, unit included. Conditions without a frame of their own
// get silence.
std::optional<std::string> enqStx5(const Display &display)
{
    switch (display.condition) {
    case Condition::Steady: return STX + display.weight + ETX;
    // The string has to be built first: STX + "IIIII" would add a char to a pointer instead of
    // joining text.
    case Condition::Motion: return std::string{STX} + "IIIII" + ETX;
    case Condition::Negative: return std::string{STX} + "NNNNN" + ETX;
    case Condition::Overload: return std::string{STX} + "SSSSS" + ETX;
    default: return std::nullopt;
    }
}

std::optional<std::string> wPoll(const Display &display)
{
    // Indexed by the numeric value of Condition, so the order here must follow that enum. The
    // first element is never sent, because Steady returns before the lookup.
    static constexpr std::array<char, 6> statusBytes = {0, '1', '4', '2', '4', '8'};
    if (display.condition == Condition::Steady)
        return STX + rightAligned(shown(display.weight, false).magnitude, 7) + CR;
    return std::string{STX, '?', statusBytes[static_cast<int>(display.condition)], CR};
}

// Weight and status travel as two lines closed by one ETX, while overload and underload send the
// status line alone. The sign has its own column before the padding: a negative 1.234 kg starts
// with "-  1.234kg".
std::optional<std::string> wCrStatus(const Display &display)
{
    const Shown parts = shown(display.weight, display.condition == Condition::Negative);
    const auto weightLine = [&](const char *statusPair) {
        return LF + std::string(1, parts.sign == '-' ? '-' : ' ') + rightAligned(parts.magnitude, 7) +
               unitField(parts.unit) + CR + LF + statusPair + CR + ETX;
    };
    switch (display.condition) {
    case Condition::Steady:
    case Condition::Negative: return weightLine("00");
    case Condition::Motion: return weightLine("10");
    case Condition::Fault: return weightLine("04");
    case Condition::Overload: return std::string{LF, '0', '2', CR, ETX};
    case Condition::Underload: return std::string{LF, '0', '1', CR, ETX};
    }
    return std::nullopt;
}

std::string sSiWeight(const Display &display, char state)
{
    const Shown parts = shown(display.weight, display.condition == Condition::Negative);
    // The minus is joined before padding, so it sits against the digits: "    -1.234" in ten
    // columns.
    const std::string value = (parts.sign == '-' ? "-" : "") + parts.magnitude;
    return std::string("S ") + state + ' ' + rightAligned(value, 10) + ' ' + parts.unit + CR + LF;
}

// The two weight requests differ only in motion: WeightNow gets the moving weight marked 'D',
// while Weight gets "S I" without a value.
std::optional<std::string> sSi(const Display &display, Request request)
{
    switch (display.condition) {
    case Condition::Steady:
    case Condition::Negative: return sSiWeight(display, 'S');
    case Condition::Motion:
        return request == Request::WeightNow ? sSiWeight(display, 'D') : std::string("S I\r\n");
    case Condition::Overload: return std::string("S +\r\n");
    case Condition::Underload: return std::string("S -\r\n");
    case Condition::Fault: return std::string("EL\r\n");
    }
    return std::nullopt;
}

std::optional<std::string> stream(const Display &display)
{
    const Shown parts = shown(display.weight, display.condition == Condition::Negative);
    const std::string field = std::string(1, parts.sign) + rightAligned(parts.magnitude, 7) + parts.unit;
    switch (display.condition) {
    case Condition::Steady:
    case Condition::Negative: return "ST,GS," + field + CR + LF;
    case Condition::Motion: return "US,GS," + field + CR + LF;
    // The blanked value keeps the eight columns of a sign and seven-wide magnitude.
    case Condition::Overload: return "OL,GS,+  .    " + parts.unit + CR + LF;
    default: return std::nullopt;
    }
}

std::optional<std::string> enqAckDc1(const Display &display)
{
    const Shown parts = shown(display.weight, display.condition == Condition::Negative);
    char state = 'S';
    if (display.condition == Condition::Motion)
        state = 'U';
    else if (display.condition == Condition::Overload)
        state = 'F';
    else if (display.condition != Condition::Steady && display.condition != Condition::Negative)
        return std::nullopt;
    const std::string checked =
        std::string{state, parts.sign} + rightAligned(parts.magnitude, 6, '0') + unitField(parts.unit);
    // XOR over state, sign, digits and unit, leaving out the framing bytes. "S+01.234kg" gives
    // 0x6E, so changing the fields above changes the check byte with them.
    char check = 0;
    for (char c : checked)
        check = static_cast<char>(check ^ c);
    return std::string{SOH, STX} + checked + check + ETX + EOT;
}

// A request line of a line-ended protocol, without its ending.
Request lineRequest(Speech speech, std::string_view line)
{
    if (speech == Speech::WCrStatus)
        return line == "W" ? Request::Weight : Request::Unknown;
    if (line == "S")
        return Request::Weight;
    return line == "SI" ? Request::WeightNow : Request::Unknown;
}

}  // namespace

std::optional<Speech> speechNamed(std::string_view name)
{
    for (const auto &[known, speech] : speeches)
        if (known == name)
            return speech;
    return std::nullopt;
}

std::optional<Condition> conditionNamed(std::string_view name)
{
    for (const auto &[known, condition] : conditions)
        if (known == name)
            return condition;
    return std::nullopt;
}

// May be called with any split of the input: a line begun in one call is finished in a later one,
// and one call can return several requests. Bytes that mean nothing to a single-byte protocol are
// skipped without a request.
std::vector<Request> RequestReader::take(std::string_view bytes)
{
    std::vector<Request> requests;
    for (char byte : bytes) {
        switch (speech_) {
        case Speech::EnqStx5:
            if (byte == ENQ)
                requests.push_back(Request::Weight);
            break;
        case Speech::WPoll:
            if (byte == 'W')
                requests.push_back(Request::Weight);
            break;
        case Speech::EnqAckDc1:
            if (byte == ENQ)
                requests.push_back(Request::Ready);
            else if (byte == DC1)
                requests.push_back(Request::Weight);
            break;
        case Speech::Stream:
            break;
        case Speech::WCrStatus:
        case Speech::SSi: {
            const char end = speech_ == Speech::WCrStatus ? CR : LF;
            if (byte != end) {
                // Caps what a host that never ends its line can pile up. The excess is dropped,
                // and the long line still ends as Unknown.
                if (line_.size() < 64)
                    line_ += byte;
                break;
            }
            // The line ends at LF, so a CR before it is removed for "SI" to match; a bare LF works
            // too.
            if (speech_ == Speech::SSi && !line_.empty() && line_.back() == CR)
                line_.pop_back();
            requests.push_back(lineRequest(speech_, line_));
            line_.clear();
            break;
        }
        }
    }
    return requests;
}

// Ready is acknowledged whatever the display's condition. Stream ignores which weight request is
// passed, and since the reader yields none for it, the caller must send its lines unprompted.
std::optional<std::string> replyTo(Speech speech, Request request, const Display &display)
{
    if (request == Request::Ready)
        return std::string(1, ACK);
    if (request == Request::Unknown)
        return speech == Speech::SSi ? std::string("ES\r\n") : std::string{LF, '?', CR};
    switch (speech) {
    case Speech::EnqStx5: return enqStx5(display);
    case Speech::WPoll: return wPoll(display);
    case Speech::WCrStatus: return wCrStatus(display);
    case Speech::SSi: return sSi(display, request);
    case Speech::Stream: return stream(display);
    case Speech::EnqAckDc1: return enqAckDc1(display);
    }
    return std::nullopt;
}

// The framing characters stay in place while control bytes spoil the digits, so the damage lies
// inside an otherwise complete frame.
std::string garbledReply(Speech speech)
{
    switch (speech) {
    case Speech::EnqStx5: return std::string("\xfe\x15") + STX + "1\x1b\x7f" + ETX;
    case Speech::WPoll: return std::string("\xfe") + STX + "1\x1b\x7f" + CR;
    case Speech::WCrStatus: return std::string("\xfe") + LF + "1\x1b\x7fkg" + CR + LF + "00" + CR + ETX;
    case Speech::SSi: return std::string("\xfeS S 1\x1b\x7f kg") + CR + LF;
    case Speech::Stream: return std::string("ST,GS,+1\x1b\x7fkg") + CR + LF;
    // The literal is split because "\x7f000" would be read as one long hex escape. The check byte
    // is wrong as well: NUL is sent where the XOR of the fields is 0x11.
    case Speech::EnqAckDc1: return std::string{SOH, STX} + "S+1\x1b\x7f" "000kg" + '\0' + ETX + EOT;
    }
    return {};
}

}  // namespace scalesim
