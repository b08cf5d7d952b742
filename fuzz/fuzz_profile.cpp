// The settings file's reader and updater on any text: after an update, a
// read gives the value written; every byte outside the updated section stays
// as it was, and so do the section's other keys; the same update again
// changes nothing.
#include "fuzz/Check.h"
#include "platform/core/ProfileFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using platform::profile::findValue;
using platform::profile::withValue;

constexpr std::string_view blanks = " \t\r\v\f";

std::string_view trimmed(std::string_view s)
{
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool sameName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// What a read gives for a value written verbatim: blanks around it dropped,
// one pair of matching quotes removed, at most 2047 bytes.
std::string readBack(std::string_view value)
{
    value = trimmed(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, platform::profile::maxValueLength));
}

// Where the first section called `name` lies: from the start of its "[...]"
// line to the start of the next one (or the end of the text).
struct SectionBytes {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<SectionBytes> sectionBytes(std::string_view text, std::string_view name)
{
    std::optional<SectionBytes> found;
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size()) {
        // A line ends with CR LF, LF or a lone CR.
        const std::size_t brk = text.find_first_of("\r\n", at);
        const std::size_t contentEnd = brk == std::string_view::npos ? text.size() : brk;
        std::size_t next = brk == std::string_view::npos ? text.size() : brk + 1;
        if (brk != std::string_view::npos && text[brk] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        const std::string_view line = trimmed(text.substr(at, contentEnd - at));
        const std::size_t close = line.rfind(']');
        if (line.starts_with('[') && close != std::string_view::npos) {
            if (found) {
                found->end = at;
                return found;
            }
            if (sameName(trimmed(line.substr(1, close - 1)), trimmed(name)))
                found = SectionBytes{at, text.size()};
        }
        at = next;
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(24);
    const std::string key = input.ConsumeRandomLengthString(24);
    const std::string otherKey = input.ConsumeRandomLengthString(24);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string text = input.ConsumeRemainingBytesAsString();

    std::string updated;
    try {
        updated = withValue(text, section, key, value);
    } catch (const std::invalid_argument &) {
        return 0;  // names or a value that no line can hold
    }

    FUZZ_CHECK(findValue(updated, section, key) == readBack(value));

    const auto span = sectionBytes(text, section);
    if (!span) {
        FUZZ_CHECK(updated.starts_with(text));
    } else {
        FUZZ_CHECK(std::string_view(updated).substr(0, span->begin) == std::string_view(text).substr(0, span->begin));
        FUZZ_CHECK(updated.ends_with(std::string_view(text).substr(span->end)));
    }

    if (!sameName(trimmed(otherKey), trimmed(key)))
        FUZZ_CHECK(findValue(updated, section, otherKey) == findValue(text, section, otherKey));

    FUZZ_CHECK(withValue(updated, section, key, value) == updated);
    return 0;
}
