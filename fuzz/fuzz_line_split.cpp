// The line splitter on any text: the lines hold exactly the bytes before the
// first zero byte that are no line break, in order; there is one line per
// break (CR, LF or CR LF) plus one for a last line without a break; indexes
// outside the lines raise the list error.
#include "fuzz/Check.h"
#include "platform/core/LineSplit.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> lines = platform::splitLines(text);

    const std::string_view used = text.substr(0, text.find('\0'));
    std::string kept;
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (used[i] == '\r' && i + 1 < used.size() && used[i + 1] == '\n')
            continue;  // counted at its LF
        if (used[i] == '\r' || used[i] == '\n')
            ++breaks;
        else
            kept += used[i];
    }
    const bool lastLineOpen = !used.empty() && used.back() != '\r' && used.back() != '\n';
    FUZZ_CHECK(lines.size() == breaks + (lastLineOpen ? 1 : 0));

    std::string joined;
    for (const std::string &line : lines) {
        FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        joined += line;
    }
    FUZZ_CHECK(joined == kept);

    const auto outOfBounds = [&](long long index) {
        try {
            platform::lineAt(lines, index);
        } catch (const platform::ListIndexError &e) {
            return e.what() == "List index out of bounds (" + std::to_string(index) + ")";
        }
        return false;
    };
    FUZZ_CHECK(outOfBounds(-1));
    FUZZ_CHECK(outOfBounds(static_cast<long long>(lines.size())));
    if (!lines.empty())
        FUZZ_CHECK(&platform::lineAt(lines, static_cast<long long>(lines.size()) - 1) == &lines.back());
    return 0;
}
