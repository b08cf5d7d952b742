// The text-file line rules of the original string lists: how a whole file is
// cut into lines, and the error raised for a line that is not there.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Cuts a whole text into lines:
//  - a line ends at the first carriage return (13), line feed (10) or zero byte;
//  - after a line one CR is skipped if present, then one LF if present, so CR,
//    LF and CR LF each end one line, while LF CR ends one and starts an empty one;
//  - a zero byte ends the whole text;
//  - a last line without a line break is a line, a final line break adds none.
// An empty text, or one whose first byte is zero, has no lines. Bytes are kept
// as they are: nothing is trimmed or decoded.
std::vector<std::string> splitLines(std::string_view text);

// Line 1 of a text by the same rules, found from the text's start alone: the
// bytes before the first CR, LF or zero byte, or the whole text when it holds
// none. No line for an empty text or one whose first byte is zero. Given only
// the start of a longer text, the result is line 1 of the whole text as soon
// as that start holds a line end (see holdsLineEnd).
std::optional<std::string_view> firstLine(std::string_view text);

// True when `text` holds a CR, LF or zero byte: whatever text follows cannot
// change the line it ends.
bool holdsLineEnd(std::string_view text);

// Raised for an index outside a list of lines:
// "List index out of bounds (<index>)".
class ListIndexError : public std::out_of_range {
public:
    explicit ListIndexError(long long index);
};

// lines[index], or ListIndexError.
const std::string &lineAt(const std::vector<std::string> &lines, long long index);

}  // namespace platform
