// Facts about the running program: its own file, its folder and its title.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Full path of the running program file, as the system reports it (the
// kernel's /proc/self/exe; on Windows the module's own file name).
// Throws std::system_error when it cannot be read.
std::string executablePath();

// Folder of the running program file, ending with its separator: file names are
// appended to it directly. Home of Z38.INI, Z38's default weight folder and
// Leitor's watched folder.
std::string executableFolder();

// The characters that end a folder in a path of this system: "/", and on
// Windows the backslash and the colon of a drive ("C:Z38.EXE").
#ifdef _WIN32
inline constexpr std::string_view folderSeparators = "\\:";
#else
inline constexpr std::string_view folderSeparators = "/";
#endif

// Everything of `path` up to and including its last character that is one
// of `separators` (empty without one).
std::string folderOf(std::string_view path, std::string_view separators = folderSeparators);

// Everything of `path` after its last folder separator.
std::string fileNameOf(std::string_view path, std::string_view separators = folderSeparators);

// The program title made from a program path: the file name without folder,
// cut before its first ".", every character after the first in lower case.
std::string programTitleFromPath(std::string_view path);

// programTitleFromPath(executablePath()).
std::string programTitle();

}  // namespace platform
