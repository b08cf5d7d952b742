// Facts about the running program: its own file, its folder and its title.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Full path of the running program file, as the kernel reports it.
// Throws std::system_error when it cannot be read.
std::string executablePath();

// Folder of the running program file, ending with "/": file names are
// appended to it directly. Home of Z38.INI, Z38's default weight folder and
// Leitor's watched folder.
std::string executableFolder();

// Everything of `path` up to and including its last "/" (empty without one).
std::string folderOf(std::string_view path);

// Everything of `path` after its last "/".
std::string fileNameOf(std::string_view path);

// The program title made from a program path: the file name without folder,
// cut before its first ".", every character after the first in lower case.
std::string programTitleFromPath(std::string_view path);

// programTitleFromPath(executablePath()).
std::string programTitle();

}  // namespace platform
