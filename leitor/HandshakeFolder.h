// The folder where a weight is handed over: the weight file PESO.TXT and the
// flag OK.TXT beside it, and one step of the handshake on the two.
//
// What a step guarantees, with writers that put the files into place by
// renaming (as the driver does) or write them in place:
//  - No flag is deleted unless the weight file was read after that flag
//    landed. A step notes which flag it saw (its identity), reads line 1, and
//    only then takes the flag away by renaming it to claimedFlagName. It
//    deletes it there only if it is still the flag seen and PESO.TXT is still
//    the file read, unchanged; otherwise a newer delivery came in between and
//    the flag goes back to OK.TXT (or, when an even newer flag is already
//    there, the claimed one is dropped), so the next step shows the newer
//    weight. When the writer stops, the label ends on the last weight.
//  - PESO.TXT is refused while any process holds it open for writing, as a
//    file opened with sharing for readers only: the read takes a read lease
//    (fcntl F_SETLEASE, F_RDLCK), which the system grants only while nobody
//    has the file open for writing; otherwise "Cannot open file <path>", the
//    flag stays and the next step tries again. While the lease is held, from
//    before the read until the flag is claimed, a writer's open of PESO.TXT
//    waits (an open with O_NONBLOCK fails with EWOULDBLOCK); the hold is a
//    few system calls long. Where no lease can be had for another reason
//    than a writer (the file belongs to another user and Leitor lacks
//    CAP_LEASE, a file system without leases such as NFS or some FUSE ones,
//    leases switched off, no lock space), PESO.TXT is read without one: a
//    writer that rewrites it in place may then be read half-way, as with
//    any plain reader; writers that rename into place are never affected.
//  - Only line 1 is read, at most lineOneCap bytes: whatever PESO.TXT holds
//    (a huge file, one endless line), a step reads and keeps at most that.
#pragma once

#include "driver/z38.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace leitor {

// The flag: a complete, not yet shown PESO.TXT is waiting.
inline constexpr std::string_view flagFileName = Z38_FLAG_FILE_NAME;
// The text of the last delivered weight.
inline constexpr std::string_view weightFileName = Z38_WEIGHT_FILE_NAME;
// Where a step moves the flag while it makes sure the flag is the one whose
// weight it read. Hidden, and unlike any name a writer uses for its own
// temporary files. Never left behind by a step; one left by a Leitor that
// ended mid-step is put back by recoverClaimedFlag().
inline constexpr std::string_view claimedFlagName = ".leitor-" Z38_FLAG_FILE_NAME;
// The most of PESO.TXT read for line 1 (64 KiB, far more than the label can
// show). A line 1 longer than this shows its first lineOneCap bytes.
inline constexpr std::size_t lineOneCap = 64 * 1024;

// A file that could not be opened or read; the message names its full path.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which file a name leads to, and its last change of content. Two files that
// exist at the same time never share device and inode; a flag created or
// touched again in place keeps its inode but gets a new modification time.
// Renaming a file changes neither.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    bool operator==(const FileIdentity &) const = default;
};

// PESO.TXT opened for reading, under a read lease when the system grants one.
// The descriptor, and with it the lease, is let go when the object goes.
class WeightFile {
public:
    // Opens `path`. FileError "Cannot open file <path>" when it is not a
    // regular file, cannot be opened for reading, or is held open for writing
    // by any process (the lease is refused with EAGAIN).
    explicit WeightFile(std::string path);
    ~WeightFile();
    WeightFile(const WeightFile &) = delete;
    WeightFile &operator=(const WeightFile &) = delete;

    // Line 1, read from the start of the file by the text-file line rules and
    // at most lineOneCap bytes; none when the file has no lines (empty, or
    // its first byte zero). FileError "Cannot read file <path>: <reason>"
    // when reading fails.
    std::optional<std::string> readLine1() const;

    // True when the file's name still leads to this very file, with its
    // size, modification and change times as they were at the open: nobody
    // renamed another file into its place or changed it since. (The open
    // descriptor keeps the file alive, so no newer file can reuse its inode.)
    bool stillInPlace() const;

    // Whether the read lease was granted (see the note at the top).
    bool leased() const { return leased_; }

private:
    std::string path_;
    int fd_ = -1;
    bool leased_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;
    struct timespec modified_ {};
    struct timespec changed_ {};
};

// File operations on names inside one folder. Every name is joined to the
// folder anew at each use. The operations are virtual so that tests can step
// in between them.
class HandshakeFolder {
public:
    // `folder` ends with '/'.
    explicit HandshakeFolder(std::string folder) : folder_(std::move(folder)) {}
    virtual ~HandshakeFolder() = default;

    const std::string &folder() const { return folder_; }
    std::string pathOf(std::string_view name) const { return folder_ + std::string(name); }

    // The identity of what bears `name` when it is a regular file. A
    // symbolic link counts by its target but is identified itself (it is
    // what a rename moves); a folder or anything else bearing the name
    // counts as absent.
    virtual std::optional<FileIdentity> identify(std::string_view name) const;
    bool isFile(std::string_view name) const { return identify(name).has_value(); }

    // PESO.TXT opened for reading (see WeightFile).
    virtual std::unique_ptr<WeightFile> openWeightFile() const;

    // Takes the flag away, if it is still the one seen and the weight is
    // still as it was read: `weightRead` is the weight file read, or null
    // when there was none (then PESO.TXT must still be missing). Returns true
    // when no flag is left for the next step, false when one is: the rename
    // or delete was refused, or the flag or the weight changed meanwhile
    // (a newer delivery) and the flag was put back.
    virtual bool claimFlag(const FileIdentity &seen, const WeightFile *weightRead) const;

    // Puts back a flag that a Leitor left under claimedFlagName when it
    // ended in the middle of a step: renamed to OK.TXT, or dropped when a
    // flag is already there. Its weight is then simply shown again.
    void recoverClaimedFlag() const;

private:
    void putClaimedFlagBack() const;

    std::string folder_;
};

// One step of the handshake: when the flag is there and the weight file too,
// line 1 of the weight file is read and passed to `showLine1`, and the flag
// is claimed (see HandshakeFolder::claimFlag). When the flag is there
// without a weight file, the flag alone is claimed. The flag stays when the
// read fails (the exception goes to the caller: FileError, or
// platform::ListIndexError "List index out of bounds (0)" for a file without
// lines), so the next step retries it.
// Returns true when a flag is left behind for the next step.
bool handshakeStep(const HandshakeFolder &folder, const std::function<void(const std::string &line1)> &showLine1);

}  // namespace leitor
