// Delivery of a weight as the text file PESO.TXT with its flag OK.TXT.
#pragma once

#include "driver/z38.h"
#include "driver/Outcome.h"

#include <ctime>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace z38driver {

inline constexpr const char *weightFileName = Z38_WEIGHT_FILE_NAME;
inline constexpr const char *flagFileName = Z38_FLAG_FILE_NAME;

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

// What a series of deliveries last put in place as PESO.TXT: the file's
// identity and state right after, and its content. A weight at rest (the
// same weight again and again) then costs the disk nothing: a delivery of
// that weight into that folder that finds that very file as it was left
// does not write it again but only moves its modification time (a change of
// metadata, which the file system's journal gathers with the others).
// Anything else that bears the name, or the same file changed in any way
// (content, size, mode, owner, links, times), is replaced as always.
class WrittenWeight {
public:
    // Whether `content`, due in `folder` (open as `dir`), is still there as
    // left; if so its modification time is moved, and it counts as delivered.
    bool stillInPlace(int dir, const std::string &folder, std::string_view content);
    // `content` was just put in place in `folder` as the file of `placed`.
    void remember(const std::string &folder, std::string_view content, const struct stat &placed);
    void forget() { known_ = false; }

private:
    bool matches(const struct stat &found) const;

    bool known_ = false;
    std::string folder_, content_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    off_t size_ = 0;
    struct timespec modified_{}, changed_{};
};

// With Leftovers::Remove, first removes what deliveries killed part-way left
// in the folder: regular files with exactly the staged names of PESO.TXT or
// OK.TXT whose lock no living writer holds (best effort: what cannot be
// judged stays). Then PESO.TXT with the weight text and CR LF, then, once it is in place, an
// empty OK.TXT readable by all: created by name (an empty file is whole the
// moment it exists), or, when an untaken flag of exactly that kind is still
// there, that flag touched; anything else bearing the name is replaced. A
// folder that is missing, not writable or full is a failure. With `written`,
// PESO.TXT as the series left it is kept (see WrittenWeight), and what is
// put in place is remembered there.
Outcome deliverToFile(const std::string &folder, std::string_view weight, Staging staging = Staging::Unnamed,
                      Leftovers leftovers = Leftovers::Remove, WrittenWeight *written = nullptr);

// After a failed reading: removes an OK.TXT that no reader has taken yet, so
// it no longer says a weight is ready (PESO.TXT stays). Only a regular file
// bearing the name goes, never what a link leads to; anything else bearing
// it is left alone. A missing folder holds no flag; a folder that cannot be
// opened, or a flag that cannot be removed, is a failure.
Outcome withdrawFlag(const std::string &folder);

}  // namespace z38driver
