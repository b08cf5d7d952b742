// The private-profile rules as pure functions on a file's whole text.
#include "platform/core/ProfileFile.h"

#include "platform/core/NumberText.h"

#include <vector>

namespace platform {
namespace profile {
namespace {

// splitLines steps over a leading UTF-8 byte order mark, so a "[" directly behind it is still the
// first character of the first line.
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the same bytes, not a copy. classify relies on this when it turns a
// pointer back into an offset.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds the 26 ASCII letters only, whatever the locale; other bytes, such as those of accented
// letters, must match exactly in sameName.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// Offsets and name refer to the text given to splitLines, so that text must outlive its lines.
// With them withValue can splice in a change and carry every other byte over untouched.
struct Line {
    enum class Kind { Other, Section, Key };
    std::size_t begin = 0;       // first byte of the line
    std::size_t contentEnd = 0;  // before its CR LF or LF
    std::size_t end = 0;         // after its line ending (== contentEnd on an unterminated last line)
    Kind kind = Kind::Other;
    std::string_view name;       // section or key name, trimmed
    std::size_t valueBegin = 0;  // keys: the byte after the "="
};

Line classify(std::string_view text, std::size_t begin, std::size_t contentEnd, std::size_t end)
{
    Line line;
    line.begin = begin;
    line.contentEnd = contentEnd;
    line.end = end;
    const std::string_view content = trimmed(text.substr(begin, contentEnd - begin));
    if (content.empty() || content.front() == ';')
        return line;
    if (content.front() == '[') {
        // The last "]" closes the name: "[a]b] x" is the section "a]b", and what follows is
        // ignored. Without any "]" the line falls through and may still be a key, so "[a=1" has
        // the name "[a".
        const std::size_t close = content.rfind(']');
        if (close != std::string_view::npos) {
            line.kind = Line::Kind::Section;
            line.name = trimmed(content.substr(1, close - 1));
            return line;
        }
    }
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos)
        return line;
    line.kind = Line::Kind::Key;
    line.name = trimmed(content.substr(0, equals));
    // content is a view into text, so the pointer difference is its offset there. For "  A = 5"
    // beginning at 10, content starts at 12 and "=" is its index 2, so valueBegin is 15, the blank
    // before the 5.
    line.valueBegin = static_cast<std::size_t>(content.data() - text.data()) + equals + 1;
    return line;
}

// Lines end with CR LF, LF or a lone CR, as the Win32 reader splits them.
std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t begin = text.starts_with(utf8Bom) ? utf8Bom.size() : 0;
    while (begin < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", begin);
        const std::size_t contentEnd = brk == std::string_view::npos ? text.size() : brk;
        std::size_t end = brk == std::string_view::npos ? text.size() : brk + 1;
        // CR LF counts as one ending; otherwise it would yield an extra empty line. In
        // "A=1\r\nB=2" brk and contentEnd are 3 and end is 5, where the next line begins.
        if (brk != std::string_view::npos && text[brk] == '\r' && end < text.size() && text[end] == '\n')
            ++end;
        lines.push_back(classify(text, begin, contentEnd, end));
        begin = end;
    }
    return lines;
}

// Where a section's lines lie in the split text: [header, end).
struct SectionSpan {
    std::size_t header = 0;
    std::size_t end = 0;
};

std::optional<SectionSpan> findSection(const std::vector<Line> &lines, std::string_view section)
{
    const std::string_view wanted = trimmed(section);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first section of that name wins. A later one with the same name is not searched,
        // even when only it holds the key.
        if (lines[i].kind != Line::Kind::Section || !sameName(lines[i].name, wanted))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != Line::Kind::Section)
            ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<Line> &lines, SectionSpan span, std::string_view key)
{
    const std::string_view wanted = trimmed(key);
    // The search starts below the header and stops at the first match, so of duplicate keys the
    // upper one is both read and replaced.
    for (std::size_t i = span.header + 1; i < span.end; ++i)
        if (lines[i].kind == Line::Kind::Key && sameName(lines[i].name, wanted))
            return i;
    return std::nullopt;
}

std::string_view unquoted(std::string_view value)
{
    // The size test keeps a lone quote character as a value, since it would otherwise match itself
    // as both ends. One pair is removed at most, and both ends must be the same character.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool hasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A NUL ends a value for the Win32 reader: what follows could never be read.
bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Refuses names that classify would not give back after writing: "a=b" would be read as the key
// "a", and ";a" as a comment. The checks run on the trimmed names because those are what withValue
// stores.
void checkNames(std::string_view section, std::string_view key)
{
    const std::string_view s = trimmed(section);
    const std::string_view k = trimmed(key);
    if (s.empty() || hasLineBreak(s) || s.find(']') != std::string_view::npos)
        throw std::invalid_argument("profile section name cannot be stored: '" + std::string(section) + "'");
    if (k.empty() || hasLineBreak(k) || k.find('=') != std::string_view::npos || k.front() == ';' ||
        k.front() == '[')
        throw std::invalid_argument("profile key name cannot be stored: '" + std::string(key) + "'");
}

// The text's first line ending: CR LF, LF or a lone CR; CR LF for a text
// that has none yet.
std::string_view lineEndingOf(std::string_view text)
{
    const std::size_t brk = text.find_first_of("\r\n");
    if (brk == std::string_view::npos)
        return "\r\n";
    if (text[brk] == '\n')
        return "\n";
    return brk + 1 < text.size() && text[brk + 1] == '\n' ? "\r\n" : "\r";
}

}  // namespace

std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key)
{
    const std::vector<Line> lines = splitLines(text);
    const auto span = findSection(lines, section);
    if (!span)
        return std::nullopt;
    const auto index = findKey(lines, *span, key);
    if (!index)
        return std::nullopt;
    const Line &line = lines[*index];
    std::string_view raw = text.substr(line.valueBegin, line.contentEnd - line.valueBegin);
    // The order matters: the NUL cut comes first, so trimming sees the real end of the value, and
    // trimming comes before unquoting, so blanks inside quotes survive. The length limit applies
    // last, to the text without its quotes.
    raw = raw.substr(0, raw.find('\0'));
    return std::string(unquoted(trimmed(raw)).substr(0, maxValueLength));
}

std::string readString(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view defaultValue)
{
    // A key with nothing after its "=" has a value, the empty string; the default stands in only
    // for a missing section or key.
    auto value = findValue(text, section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

std::optional<int32_t> parseInteger(std::string_view value)
{
    // Needs at least one character after the prefix, so "0x" alone goes on to the decimal parser.
    // "0x1F", "$1F" and "x1F" all hand "1F" to the hex parser.
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
        return parseHexPattern32(value.substr(2), 8);
    if (!value.empty() && (value[0] == '$' || value[0] == 'x' || value[0] == 'X'))
        return parseHexPattern32(value.substr(1), 8);
    return parseSignedDecimal32(value);
}

int32_t readInteger(std::string_view text, std::string_view section, std::string_view key, int32_t defaultValue)
{
    const auto value = findValue(text, section, key);
    if (!value)
        return defaultValue;
    // The default covers two cases: no such key, and a value parseInteger does not accept.
    return parseInteger(*value).value_or(defaultValue);
}

bool readBool(std::string_view text, std::string_view section, std::string_view key, bool defaultValue)
{
    // Every integer other than 0 counts as true, and text that is no integer gives the default.
    return readInteger(text, section, key, defaultValue ? 1 : 0) != 0;
}

std::string formatInteger(int32_t value)
{
    return std::to_string(value);
}

std::string formatBool(bool value)
{
    return value ? "1" : "0";
}

std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value)
{
    // Both checks come before anything is built, so a refused name or value throws without a
    // partial result. A line break in the value would start a new line in the file.
    checkNames(section, key);
    if (hasLineBreak(value) || hasNul(value))
        throw std::invalid_argument("profile value cannot hold a line break or a NUL");

    const std::string_view eol = lineEndingOf(text);
    const std::string keyLine = std::string(trimmed(key)) + "=" + std::string(value);
    const std::vector<Line> lines = splitLines(text);
    std::string result;

    const auto span = findSection(lines, section);
    if (!span) {
        result.assign(text);
        // An unterminated last line is ended first, or "[name]" would be glued to it and not be
        // seen as a header.
        if (!lines.empty() && lines.back().end == lines.back().contentEnd && lines.back().end > lines.back().begin)
            result += eol;
        result += "[" + std::string(trimmed(section)) + "]";
        result += eol;
        result += keyLine;
        result += eol;
        return result;
    }

    if (const auto index = findKey(lines, *span, key)) {
        const Line &line = lines[*index];
        // Only the bytes between "=" and the line ending are exchanged. The key keeps its spelling
        // in the file, and blanks that stood after "=" go with the old value.
        result.assign(text.substr(0, line.valueBegin));
        result += value;
        result += text.substr(line.contentEnd);
        return result;
    }

    // A new key goes below the section's last key, or below the header when it has none. In
    // "[S]\nA=1\n\n[T]" it lands right after "A=1", and the blank line still separates the
    // sections.
    std::size_t after = span->header;
    for (std::size_t i = span->header + 1; i < span->end; ++i)
        if (lines[i].kind == Line::Kind::Key)
            after = i;
    const Line &anchor = lines[after];
    result.assign(text.substr(0, anchor.end));
    // Only the text's last line can lack an ending; it gets one here so that the new key starts on
    // its own line.
    if (anchor.end == anchor.contentEnd)
        result += eol;
    result += keyLine;
    result += eol;
    result += text.substr(anchor.end);
    return result;
}

}  // namespace profile

}  // namespace platform
