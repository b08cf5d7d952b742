// Delivery of a weight as the text file PESO.TXT with its flag OK.TXT: the
// rules, one copy for every system; the files are replaced through
// platform/os's staged replace.
#pragma once

#include "driver/z38.h"
#include "driver/Outcome.h"
#include "platform/os/StagedFile.h"

#include <string>
#include <string_view>

namespace z38driver {

inline constexpr const char *weightFileName = Z38_WEIGHT_FILE_NAME;
inline constexpr const char *flagFileName = Z38_FLAG_FILE_NAME;

using platform::os::Staging;

// The path of `name` in `folder`: an empty folder is the current directory;
// the folder may or may not end with its separator.
std::string pathInFolder(const std::string &folder, const std::string &name);

// Makes `name` in `folder` hold exactly `content`, readable by all: staged
// beside it under a hidden name and put in its place, so a reader sees the
// old file or the whole new one, never a part. A failure leaves the old file
// as it was and no staged file behind.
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
// (content, size, mode or attributes, owner, links, times), is replaced as
// always.
class WrittenWeight {
public:
    // Whether `content`, due in `folder`, is still there as left; if so its
    // modification time is moved, and it counts as delivered.
    bool stillInPlace(platform::os::Folder &folder, std::string_view content);
    // `content` was just put in place in `folder` as the file `placed`.
    void remember(const std::string &folder, std::string_view content, const platform::os::FileState &placed);
    void forget() { known_ = false; }

private:
    bool known_ = false;
    std::string folder_, content_;
    platform::os::FileState state_;
};

// With Leftovers::Remove, first removes what deliveries killed part-way left
// in the folder: files with exactly the staged names of PESO.TXT or OK.TXT
// whose writer is gone (best effort: what cannot be judged stays). Then
// PESO.TXT with the weight text and CR LF, then, once it is in place, an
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
// it (a link, a directory) is left alone. A missing folder holds no flag; a
// folder that cannot be opened, or a flag that cannot be removed, is a
// failure.
Outcome withdrawFlag(const std::string &folder);

}  // namespace z38driver
