// The folder where a weight is handed over: the weight file PESO.TXT and the
// flag OK.TXT beside it, and one step of the handshake on the two.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace leitor {

// The flag: a complete, not yet shown PESO.TXT is waiting.
inline constexpr std::string_view flagFileName = "OK.TXT";
// The text of the last delivered weight.
inline constexpr std::string_view weightFileName = "PESO.TXT";

// A file that could not be opened or read; the message names its full path.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Plain file operations on names inside one folder. Every name is joined to
// the folder anew at each use. The operations are virtual so that tests can
// step in between them.
class HandshakeFolder {
public:
    // `folder` ends with '/'.
    explicit HandshakeFolder(std::string folder) : folder_(std::move(folder)) {}
    virtual ~HandshakeFolder() = default;

    const std::string &folder() const { return folder_; }
    std::string pathOf(std::string_view name) const { return folder_ + std::string(name); }

    // True when `name` is a regular file (a symbolic link counts by its
    // target); a folder or anything else bearing the name counts as absent.
    virtual bool isFile(std::string_view name) const;

    // The whole content of `name`, opened read-only for the length of the
    // read. FileError "Cannot open file <path>" when it cannot be opened as a
    // regular file, "Cannot read file <path>: <reason>" when reading fails.
    virtual std::string readWhole(std::string_view name) const;

    // Deletes `name`; true when it is gone afterwards (deleted now, or not
    // there). A refused delete is no error: it returns false.
    virtual bool remove(std::string_view name) const;

private:
    std::string folder_;
};

// One step of the handshake: when the flag is there and the weight file too,
// the weight file is read whole, cut into lines, and line 1 is passed to
// `showLine1`; then the flag is deleted. The flag stays when the read fails
// (the exception goes to the caller), so the next step retries it.
// Returns true when a flag is left behind for the next step: a failed read
// (by exception) or a refused delete.
bool handshakeStep(const HandshakeFolder &folder, const std::function<void(const std::string &line1)> &showLine1);

}  // namespace leitor
