// Saves the crash test's eight keys into a profile file round after round,
// until it is killed. It goes on where the file shows that the last writer
// stopped, and writes one byte to standard output after each key, so that
// the test can kill it after a chosen number of writes.
//
// Usage: profile_writer_child FILE

#include "platform/core/ProfileFile.h"
#include "tests/platform/core/ProfileWriterRounds.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

// The index of the first key of `round` that the file does not hold yet (a
// killed writer may have stopped in the middle of the round). When it holds
// all of them, the next round is due: `round` is advanced and 0 returned.
std::size_t resumePoint(const platform::ProfileFile &file, int &round)
{
    const auto values = profilecrash::roundValues(round);
    std::size_t next = 1;  // Serial, which names the round, is always written first
    while (next < values.size() &&
           file.readString(profilecrash::section, values[next].first, "") == values[next].second)
        ++next;
    if (next < values.size())
        return next;
    ++round;
    return 0;
}

bool reportWrite()
{
    const char done = '.';
    while (::write(STDOUT_FILENO, &done, 1) != 1)
        if (errno != EINTR)
            return false;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: profile_writer_child FILE\n");
        return 2;
    }
    try {
        platform::ProfileFile file(argv[1]);
        int round = file.readInteger(profilecrash::section, "Serial", 0);
        for (std::size_t next = resumePoint(file, round);; ++round, next = 0) {
            const auto values = profilecrash::roundValues(round);
            for (; next < values.size(); ++next) {
                file.writeString(profilecrash::section, values[next].first, values[next].second);
                if (!reportWrite())
                    return 3;
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "profile_writer_child: %s\n", e.what());
        return 1;
    }
}
