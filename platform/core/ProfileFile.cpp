#include "ProfileFile.h"

#include "NumberText.h"
#include "ProgramInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

ProfileWriteError::ProfileWriteError(const std::string &path, std::error_code cause)
    : std::runtime_error("Unable to write to " + path), path_(path), cause_(cause)
{
}

namespace profile {
namespace {

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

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
    line.valueBegin = static_cast<std::size_t>(content.data() - text.data()) + equals + 1;
    return line;
}

std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t begin = text.starts_with(utf8Bom) ? utf8Bom.size() : 0;
    while (begin < text.size()) {
        const std::size_t lf = text.find('\n', begin);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        std::size_t contentEnd = lf == std::string_view::npos ? text.size() : lf;
        if (contentEnd > begin && text[contentEnd - 1] == '\r' && lf != std::string_view::npos)
            --contentEnd;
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
    for (std::size_t i = span.header + 1; i < span.end; ++i)
        if (lines[i].kind == Line::Kind::Key && sameName(lines[i].name, wanted))
            return i;
    return std::nullopt;
}

std::string_view unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool hasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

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

std::string_view lineEndingOf(std::string_view text)
{
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos || (lf > 0 && text[lf - 1] == '\r'))
        return "\r\n";
    return "\n";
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
    const std::string_view raw = text.substr(line.valueBegin, line.contentEnd - line.valueBegin);
    return std::string(unquoted(trimmed(raw)).substr(0, maxValueLength));
}

std::string readString(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view defaultValue)
{
    auto value = findValue(text, section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

std::optional<int32_t> parseInteger(std::string_view value)
{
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
    return parseInteger(*value).value_or(defaultValue);
}

bool readBool(std::string_view text, std::string_view section, std::string_view key, bool defaultValue)
{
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
    checkNames(section, key);
    if (hasLineBreak(value))
        throw std::invalid_argument("profile value cannot hold a line break");

    const std::string_view eol = lineEndingOf(text);
    const std::string keyLine = std::string(trimmed(key)) + "=" + std::string(value);
    const std::vector<Line> lines = splitLines(text);
    std::string result;

    const auto span = findSection(lines, section);
    if (!span) {
        result.assign(text);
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
        result.assign(text.substr(0, line.valueBegin));
        result += value;
        result += text.substr(line.contentEnd);
        return result;
    }

    std::size_t after = span->header;
    for (std::size_t i = span->header + 1; i < span->end; ++i)
        if (lines[i].kind == Line::Kind::Key)
            after = i;
    const Line &anchor = lines[after];
    result.assign(text.substr(0, anchor.end));
    if (anchor.end == anchor.contentEnd)
        result += eol;
    result += keyLine;
    result += eol;
    result += text.substr(anchor.end);
    return result;
}

}  // namespace profile

namespace {

[[noreturn]] void fail(const std::string &path, int error)
{
    throw ProfileWriteError(path, std::error_code(error, std::generic_category()));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The whole content behind a descriptor; false with errno set on failure.
bool readAll(int fd, std::string &out)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The file that a write replaces: the path itself, or the file a symbolic
// link at the path leads to (replacing the link would cut it off).
std::string replacedFile(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        fail(path, errno);
    std::string target(resolved);
    std::free(resolved);
    return target;
}

std::string folderOrDot(const std::string &file)
{
    const std::string folder = folderOf(file);
    return folder.empty() ? std::string("./") : folder;
}

std::string temporaryPrefix(const std::string &file)
{
    return "." + fileNameOf(file) + ".";
}

constexpr std::size_t temporarySuffixLength = 6;

bool isTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + temporarySuffixLength || !name.starts_with(prefix))
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// A writer holds an exclusive lock on its temporary file from creation until
// the rename; a temporary file whose lock can be taken belongs to a writer
// that died before renaming it.
void removeStaleTemporaries(const std::string &file)
{
    const std::string folder = folderOrDot(file);
    const std::string prefix = temporaryPrefix(file);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name, prefix))
            continue;
        FileDescriptor fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat byFd {}, byName {};
        if (!fd.valid() || ::fstat(fd.get(), &byFd) != 0 || !S_ISREG(byFd.st_mode))
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(dirFd, entry->d_name, &byName, AT_SYMLINK_NOFOLLOW) == 0 && byName.st_dev == byFd.st_dev &&
            byName.st_ino == byFd.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

std::string randomSuffix()
{
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string suffix;
    for (std::size_t i = 0; i < temporarySuffixLength; ++i)
        suffix += alphabet[pick(device)];
    return suffix;
}

// A new, locked temporary file beside `file`. Removed again by the
// destructor unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const std::string &reportedPath, const std::string &file, mode_t createMode)
    {
        const std::string stem = folderOrDot(file) + temporaryPrefix(file);
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = stem + randomSuffix();
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
            if (fd_ < 0) {
                if (errno == EEXIST)
                    continue;
                fail(reportedPath, errno);
            }
            if (::flock(fd_, LOCK_EX) != 0) {
                const int error = errno;
                discard();
                fail(reportedPath, error);
            }
            // Another writer's clean-up may have taken it for stale between
            // the creation and the lock: then start again with a new name.
            struct stat st {};
            if (::fstat(fd_, &st) != 0) {
                const int error = errno;
                discard();
                fail(reportedPath, error);
            }
            if (st.st_nlink > 0)
                return;
            ::close(fd_);
            fd_ = -1;
        }
        fail(reportedPath, EEXIST);
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            discard();
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }

    // The file now lives under another name: only close it (dropping the lock).
    void renamed()
    {
        ::close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;

    void discard()
    {
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
};

// Flushes the folder's entries, so the rename itself survives a power loss.
// Best effort: the new content is already in place, and reporting the write
// as failed now would be untrue.
void syncFolderOf(const std::string &file)
{
    FileDescriptor dir(::open(folderOrDot(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

void replaceFile(const std::string &reportedPath, const std::string &file, std::string_view content,
                 const struct stat *old)
{
    removeStaleTemporaries(file);
    TemporaryFile temporary(reportedPath, file, old ? S_IRUSR | S_IWUSR : 0666);
    if (old) {
        struct stat st {};
        if (::fstat(temporary.fd(), &st) != 0)
            fail(reportedPath, errno);
        if ((st.st_uid != old->st_uid || st.st_gid != old->st_gid) &&
            ::fchown(temporary.fd(), old->st_uid, old->st_gid) != 0 && errno != EPERM)
            fail(reportedPath, errno);
        if (::fchmod(temporary.fd(), old->st_mode & 07777) != 0)
            fail(reportedPath, errno);
    }
    if (!writeAll(temporary.fd(), content) || ::fsync(temporary.fd()) != 0)
        fail(reportedPath, errno);
    if (::rename(temporary.path().c_str(), file.c_str()) != 0)
        fail(reportedPath, errno);
    temporary.renamed();
    syncFolderOf(file);
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::string ProfileFile::contentOrEmpty() const
{
    FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    std::string content;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !readAll(fd.get(), content))
        return {};
    return content;
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const
{
    return profile::readString(contentOrEmpty(), section, key, defaultValue);
}

int32_t ProfileFile::readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    return profile::readInteger(contentOrEmpty(), section, key, defaultValue);
}

bool ProfileFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    return profile::readBool(contentOrEmpty(), section, key, defaultValue);
}

void ProfileFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    if (value.find_first_of("\r\n") != std::string_view::npos)
        fail(path_, EINVAL);
    const std::string file = replacedFile(path_);

    // Opening the file itself for writing asks the system whether it may be
    // changed: its mode for ordinary users, and for everyone a read-only
    // mount or an immutable file. Replacing it by a rename needs only the
    // folder's permission, so without this a read-only file would be
    // written around. Root passes any mode check, so a mode that lets
    // nobody write is checked below: such a file is read-only for everyone,
    // as a read-only attribute is.
    FileDescriptor existing(::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!existing.valid() && errno != ENOENT)
        fail(path_, errno);
    struct stat old {};
    std::string content;
    if (existing.valid()) {
        if (::fstat(existing.get(), &old) != 0)
            fail(path_, errno);
        if (!S_ISREG(old.st_mode))
            fail(path_, EINVAL);
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            fail(path_, EACCES);
        if (!readAll(existing.get(), content))
            fail(path_, errno);
    }
    const std::string updated = profile::withValue(content, section, key, value);
    replaceFile(path_, file, updated, existing.valid() ? &old : nullptr);
}

void ProfileFile::writeInteger(std::string_view section, std::string_view key, int32_t value)
{
    writeString(section, key, profile::formatInteger(value));
}

void ProfileFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    writeString(section, key, profile::formatBool(value));
}

}  // namespace platform
