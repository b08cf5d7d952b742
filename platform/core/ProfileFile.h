// Profile (INI) files: reading values by the private-profile rules, and
// updating one key at a time in place, each update replacing the file
// atomically.
//
// Texts and values are bytes: nothing is decoded or re-encoded, so names in
// any 8-bit code page or in UTF-8 come back exactly as they were written.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// A write that could not be done. what() is "Unable to write to <path>";
// the file is then exactly as it was before the write.
class ProfileWriteError : public std::runtime_error {
public:
    ProfileWriteError(const std::string &path, std::error_code cause);

    const std::string &path() const { return path_; }
    // The system's reason, for diagnostics (not part of the message).
    std::error_code cause() const { return cause_; }

private:
    std::string path_;
    std::error_code cause_;
};

// The rules, as pure functions on a file's whole text.
//
// Reading:
//  - lines end with LF, CR LF or a lone CR, as the Win32 reader splits them; a
//    UTF-8 byte-order mark before the first line is skipped;
//  - blanks (space, tab, VT, FF) around a line are ignored;
//  - "[name]" starts a section; its name is what lies between "[" and the
//    last "]" of the line, blanks around it dropped;
//  - "name=value" inside a section is a key: its name is what lies before the
//    first "=", its value what follows it, blanks around both dropped;
//  - lines starting with ";" and lines without "=" are not keys;
//  - section and key names match without regard to ASCII case, after blanks
//    around the asked-for names are dropped too; the first matching section
//    and, in it, the first matching key count;
//  - a value ends at its first NUL byte, as a Win32 reader's does (the
//    folder field must never show one folder while the driver gets another);
//  - a value enclosed in one pair of matching single or double quotes loses
//    them, then at most 2047 bytes of it are taken.
namespace profile {

inline constexpr std::size_t maxValueLength = 2047;

// The value of `key` in `section`; nullopt when the section or the key is
// missing. A key present with an empty value gives the empty text.
std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key);

// findValue, or `defaultValue` when missing.
std::string readString(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view defaultValue);

// The integer rule of profile values (it differs from the command line's):
//  - more than two characters starting with "0x" or "0X": 1 to 8 hex digits
//    must follow;
//  - otherwise either decimal digits with an optional leading "+" or "-"
//    within the signed 32-bit range, or "$", "x" or "X" followed by 1 to 8
//    hex digits;
//  - hex digits are a 32-bit pattern: 80000000 to FFFFFFFF are negative.
// Anything else (empty, words, fractions, blanks, trailing characters, out of
// range, a lone prefix) gives nullopt.
std::optional<int32_t> parseInteger(std::string_view value);

// parseInteger of the value, or `defaultValue` when missing or malformed.
int32_t readInteger(std::string_view text, std::string_view section, std::string_view key, int32_t defaultValue);

// readInteger with the default 1 or 0, true when not 0.
bool readBool(std::string_view text, std::string_view section, std::string_view key, bool defaultValue);

// How integers and booleans are written: decimal with "-" for negatives;
// "1" and "0".
std::string formatInteger(int32_t value);
std::string formatBool(bool value);

// The text with `key` in `section` set to `value` (written verbatim):
//  - a present key keeps its line, its place and everything up to and
//    including its "=", and gets the new value after it;
//  - an absent key gets a new line "key=value" right after the last key line
//    of its section (right after the section line when it has no keys), so
//    comments and blank lines that end the section stay below it;
//  - a missing section is added at the end of the text as "[section]"
//    followed by "key=value";
//  - new lines use the text's line ending (that of its first line), CR LF
//    when the text has none yet; a last line without an ending gets one when
//    a line is added after it;
//  - every other byte stays as it was.
// Throws std::invalid_argument when the names or the value cannot be stored
// in a line (line breaks, "=" in a key, "]" in a section, empty names) or
// the value could not be read back whole (a line break or a NUL in it).
std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

}  // namespace profile

// A profile file on disk.
//
// Reading goes to the file each time and never fails loudly: a missing or
// unreadable file reads as empty, so every value is its default.
//
// Every write reads the current file, updates its text and replaces the file
// atomically: a temporary file ".<name>.XXXXXX" in the same folder is written,
// flushed to disk, given the old file's permissions (and owner, if allowed),
// renamed over the file, and the folder is flushed. A crash or kill at any
// moment leaves either the old or the new file, never a partial one; a
// temporary file left behind by a killed writer is removed by the next write.
// A file that cannot be opened for writing (read-only for this user, a
// read-only file system), a file whose mode lets nobody write it (read-only
// for every user, root included), a folder in which no file can be created,
// a full disk: ProfileWriteError, the file unchanged and no temporary file
// left.
class ProfileFile {
public:
    // `path` is the file's full path; it is quoted in write errors.
    explicit ProfileFile(std::string path);

    const std::string &path() const { return path_; }

    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    int32_t readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Throw ProfileWriteError when the file cannot be written or the value
    // holds a line break or a NUL (it could not be read back), and
    // std::invalid_argument for names that cannot be stored.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int32_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);

private:
    std::string path_;

    std::string contentOrEmpty() const;
};

}  // namespace platform
