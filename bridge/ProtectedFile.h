// A settings file that decides who may read the scale: read only when nobody
// but its owner (the user running the program, or root) can have written it.
#pragma once

#include <cstddef>
#include <string>

namespace bridge {

enum class Secrecy {
    Shared,  // others may read it (bridge.conf)
    Secret,  // only the owner may read it (the token)
};

struct ProtectedText {
    bool found = false;   // the file exists
    std::string problem;  // why it was refused, else empty
    std::string text;     // the whole file when read, else empty
};

// Reads `path` whole. A missing file is no problem. Refused, with the problem
// said: a symbolic link, anything but a regular file, a file owned by another
// user than the running one or root, one that group or others may write (or,
// for a secret, read), one larger than `maxSize`. Never blocks.
ProtectedText readProtectedFile(const std::string &path, std::size_t maxSize, Secrecy secrecy);

}  // namespace bridge
