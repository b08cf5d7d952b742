// Files in a folder replaced whole: the new content is written beside the
// target under a hidden name ".<name>.<suffix>" and put in its place in one
// step, so a reader sees the old file or the whole new one, never a part. A
// failure leaves the old file as it was and no staged file behind.
//
// A staged file tells whether its writer still lives: on POSIX systems its
// writer holds a lock on it until the rename; on Windows it is open without
// sharing while written and its suffix carries its writer's process number.
// So what a writer killed part-way left can be told from a living writer's
// file, and swept.
//
// One interface, a POSIX side (posix/StagedFile.cpp) and a Windows side
// (win32/StagedFile.cpp); the build picks one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::os {

// Success, or what failed with the system's error code (errno on POSIX
// systems, GetLastError's on Windows).
class FileOutcome {
public:
    static FileOutcome success() { return FileOutcome(); }
    static FileOutcome failure(std::string what, long error) { return FileOutcome(std::move(what), error); }

    bool ok() const { return what_.empty(); }
    explicit operator bool() const { return ok(); }
    // What failed, e.g. "cannot replace /srv/PESO.TXT".
    const std::string &what() const { return what_; }
    long error() const { return error_; }
    // "<what>: <the system's text for the error>".
    std::string message() const;
    // Whether the failure is that the file or its folder does not exist.
    bool missing() const;

private:
    FileOutcome() = default;
    FileOutcome(std::string what, long error) : what_(std::move(what)), error_(error) {}
    std::string what_;
    long error_ = 0;
};

// Where new content waits on POSIX systems (Windows always names it).
enum class Staging {
    // A file without a name (O_TMPFILE), given its hidden name only for the
    // rename; a named one where the file system has no nameless files.
    Unnamed,
    // A hidden named file from the start.
    Named,
};

struct Owner {
    std::uint32_t user = 0, group = 0;
};

struct ReplaceOptions {
    Staging staging = Staging::Named;
    // The content reaches the disk before the rename. Always so on Windows,
    // where nothing else orders the content's writes before the move.
    bool flushContent = false;
    // POSIX: the new file's exact permission bits; without, 0666 less the
    // umask. The mode is set only when creation did not give it already (a
    // change of mode is journalled and wakes the folder's watchers).
    std::optional<unsigned> mode;
    // POSIX: the new file's owner and group, where the system allows.
    std::optional<Owner> owner;
    // Windows: a reader that holds the target open without delete sharing
    // makes the move fail for that moment; tried this many times, 10 ms apart.
    int moveAttempts = 20;
};

// A file as last seen: its identity and what changes with its content or
// its metadata. Equal states are the same file, unchanged.
struct FileState {
    std::uint64_t volume = 0, index = 0;  // device and inode, or volume and file index
    std::uint64_t size = 0;
    std::uint32_t attributes = 0;         // mode, or file attributes
    std::uint32_t owner = 0;
    std::int64_t modified = 0, changed = 0;
    // A regular file under this one name (no link, no directory, no second name).
    bool plain = false;

    bool known() const { return index != 0; }
    bool operator==(const FileState &) const = default;
};

// `name` in `folder`: an empty folder is the current directory; the folder
// may or may not end with a separator (on Windows also '/' or a drive's ':').
std::string pathInFolder(const std::string &folder, std::string_view name);

// An open folder whose files are replaced. Calls on it name files by their
// plain names (no separators).
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // Fails with "cannot open folder '<path>'".
    FileOutcome open(const std::string &path);
    const std::string &path() const { return path_; }

    // Makes `name` hold exactly `content`; with `placed`, the state of the
    // file put in place (unknown when it cannot be seen).
    FileOutcome replace(const std::string &name, std::string_view content, const ReplaceOptions &options,
                        FileState *placed = nullptr);

    // Removes the staged files of `names` that no living writer holds (best
    // effort: what cannot be judged stays).
    void removeLeftovers(std::initializer_list<std::string_view> names);

    // Makes the folder's entries, a rename among them, survive a power cut
    // (nothing to do on Windows, whose moves are written through).
    FileOutcome flush();

    // An exclusive lock on the folder itself, held until it is closed, so no
    // lock file is left beside its files. POSIX systems only.
    FileOutcome lock();

    // Whether `name` is still the plain file `expected` holding exactly
    // `content`; if so its modification time moves to now, without a write
    // of its content, and `now` gets its new state.
    bool touchIfUnchanged(const std::string &name, const FileState &expected, std::string_view content,
                          FileState &now);

    // Puts an empty file readable by all under `name`: created, or, when a
    // plain empty one is there, touched (its modification time moves). With
    // anything else under the name `placed` is false and nothing is changed.
    FileOutcome placeEmpty(const std::string &name, bool &placed);

    // Removes `name` when it is a regular file; a link, a directory or
    // anything else under the name stays, and a missing one is success.
    // Removing a name never follows it, whatever replaced the file meanwhile.
    FileOutcome removePlainFile(const std::string &name);

private:
    std::string path_;
    long handle_ = -1;  // the folder's descriptor on POSIX systems
};

}  // namespace platform::os
