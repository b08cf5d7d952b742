// Delivery of a weight as the text file PESO.TXT with its flag OK.TXT.
#pragma once

#include "Outcome.h"

#include <string>
#include <string_view>

namespace z38driver {

inline constexpr const char *weightFileName = "PESO.TXT";
inline constexpr const char *flagFileName = "OK.TXT";

// Where a new file's content waits until it is renamed into place.
enum class Staging {
    // A file without a name (O_TMPFILE), given its hidden name only for
    // the rename; a named one where the file system has no nameless files.
    Unnamed,
    // A hidden named file from the start.
    Named,
};

// The path of `name` in `folder`: an empty folder is the current directory;
// the folder may or may not end with '/'.
std::string pathInFolder(const std::string &folder, const std::string &name);

// Makes `name` in `folder` hold exactly `content`: staged beside it under
// the hidden name ".<name>.XXXXXX" and renamed over `name`, so a reader sees
// the old file or the whole new one, never a part. A failure leaves the old
// file as it was and no staged file behind. The staged file is locked while
// its writer lives, so a writer killed part-way is known by its unlocked
// leftover.
Outcome replaceFile(const std::string &folder, const std::string &name, std::string_view content,
                    Staging staging = Staging::Unnamed);

// Whether a delivery first looks for what deliveries killed part-way left.
enum class Leftovers {
    Remove,
    Keep,
};

// When a port's deliveries look for leftovers. One is rare (a writer killed
// between two of its system calls), hidden and harmless, but looking costs a
// listing of the folder, a third of a delivery's system calls. So a series
// of deliveries looks at its first delivery into a folder, at the one after
// a failure, and then at every `interval`-th: no leftover outlives that many
// deliveries into its folder.
class LeftoverSweep {
public:
    static constexpr unsigned interval = 100;

    // Whether the next delivery, into `folder`, looks; counts it.
    Leftovers next(const std::string &folder);
    // The last delivery failed: the next one looks.
    void failed() { lookNext_ = true; }

private:
    std::string folder_;
    unsigned sinceLook_ = 0;
    bool lookNext_ = true;
};

// With Leftovers::Remove, first removes what deliveries killed part-way left
// in the folder: regular files with exactly the staged names of PESO.TXT or
// OK.TXT whose lock no living writer holds (best effort: what cannot be
// judged stays). Then PESO.TXT with the weight text and CR LF, then, once it is in place, an
// empty OK.TXT readable by all: created by name (an empty file is whole the
// moment it exists), or, when an untaken flag of exactly that kind is still
// there, that flag touched; anything else bearing the name is replaced. A
// folder that is missing, not writable or full is a failure.
Outcome deliverToFile(const std::string &folder, std::string_view weight, Staging staging = Staging::Unnamed,
                      Leftovers leftovers = Leftovers::Remove);

}  // namespace z38driver
