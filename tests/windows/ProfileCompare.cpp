// Our INI reader and writer beside the Win32 profile API, on a table of
// file shapes: for each shape and name, GetPrivateProfileStringA and our
// reader must give the same value (or both none); a value written by
// WritePrivateProfileStringA must read back through ours, and one written by
// ours through GetPrivateProfileStringA. Prints each disagreement; the exit
// status is their number.
#include "platform/core/ProfileFile.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using platform::profile::findValue;
using platform::profile::withValue;

// One INI file to try. The text is a std::string and not a C string, because two of the shapes
// hold NUL bytes that must reach the disk; the name only labels disagreements in the output.
struct Shape {
    const char *name;
    std::string text;
};

// Keeps NULs that building a string from a plain literal would cut off. The size must be counted
// by hand: for "nul in value" it is 7 for the section line, 21 for the DirPeso line with its NUL,
// and 10 for the Serial line, 38 in all.
std::string bytes(const char *text, std::size_t size) { return std::string(text, size); }

// Adding a shape here is enough to have it read and written both ways. In "latin-1 bytes" the
// literal is split after \xE7 because the following "a" is a hex digit and would be taken into the
// escape.
const std::vector<Shape> shapes = {
    {"crlf", "[CFG]\r\nDirPeso=C:\\pesos\\\r\nSerial=1\r\n"},
    {"lf", "[CFG]\nDirPeso=C:\\pesos\\\nSerial=1\n"},
    {"lone cr", "[CFG]\rDirPeso=C:\\pesos\\\rSerial=1\r"},
    {"lone cr inside a line", "[CFG]\r\nDirPeso=C:\\a\\\rSerial=2\r\n"},
    {"mixed endings", "[Outra]\rA=1\n[CFG]\r\nDirPeso=x\rSerial=3\n"},
    {"unterminated", "[CFG]\r\nDirPeso=C:\\p"},
    {"blanks around", "  [ CFG ]  \r\n\t DirPeso \t=  C:\\meus pesos\\ \t\r\n"},
    {"names any case", "[cfg]\r\nDIRPESO=x\r\nserial=4\r\n"},
    {"double quotes", "[CFG]\r\nDirPeso=\"C:\\a b\\\"\r\n"},
    {"single quotes", "[CFG]\r\nDirPeso='C:\\a b\\'\r\n"},
    {"quotes unmatched", "[CFG]\r\nDirPeso=\"C:\\a'\r\nSerial=\"\r\n"},
    {"empty value", "[CFG]\r\nDirPeso=\r\nSerial=   \r\n"},
    {"equals in value", "[CFG]\r\nDirPeso=a=b;c\r\n"},
    {"comment line", "[CFG]\r\n;DirPeso=no\r\nSerial=5\r\n"},
    {"first of two keys", "[CFG]\r\nDirPeso=1\r\nDirPeso=2\r\n"},
    {"key of the next section", "[CFG]\r\nSerial=1\r\n[Outra]\r\nDirPeso=x\r\n"},
    {"missing section", "[Outra]\r\nDirPeso=x\r\n"},
    {"section with trailing text", "[CFG] ; z38\r\nDirPeso=x\r\n"},
    {"latin-1 bytes", "[CFG]\r\nDirPeso=C:\\Balan\xE7" "a\\\r\n"},
    {"nul in value", bytes("[CFG]\r\nDirPeso=C:\\p\\\0C:\\q\\\r\nSerial=6\r\n", 38)},
    {"nul at value start", bytes("[CFG]\r\nDirPeso=\0x\r\nSerial=7\r\n", 29)},
    {"empty file", ""},
    {"blank lines", "\r\n\r\n[CFG]\r\n\r\nDirPeso=x\r\n\r\n"},
};

// No shape contains "Continuo", so that key exercises the lookup of a missing name in every file.
const std::vector<const char *> keys = {"DirPeso", "Serial", "Continuo"};

// Stands for "no value" on both sides, so absence can be compared as an ordinary string and stays
// distinct from an empty value. No shape may use this text as a real value.
const char *const missing = "<none>";

std::string win32Read(const std::string &path, const char *section, const char *key)
{
    char value[4096];
    // The returned length leaves out the terminating NUL, so the string is built from exactly the
    // characters the API delivered.
    const DWORD length = GetPrivateProfileStringA(section, key, missing, value, sizeof value, path.c_str());
    return std::string(value, length);
}

std::string ourRead(const std::string &text, const char *section, const char *key)
{
    // An empty optional becomes the same marker that Win32 was given as its default.
    return findValue(text, section, key).value_or(missing);
}

// Writes the bytes untranslated, so lone CRs, LFs and NULs stay as the shape has them. An existing
// file is replaced.
bool writeFile(const std::string &path, const std::string &text)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // WriteFile may succeed and still report fewer bytes, hence the second condition. An empty
    // text passes with 0 equal to 0.
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(file);
    return ok;
}

// Returns the raw bytes of the file; one that cannot be opened gives the same empty string as an
// empty file.
std::string readFile(const std::string &path)
{
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD count = 0;
    // At the end of a file ReadFile succeeds with a count of 0, so success alone would never end
    // the loop.
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0)
        text.append(buffer, count);
    CloseHandle(file);
    return text;
}

// Summed over all shapes; main returns it as the exit status, so 0 means full agreement.
int disagreements = 0;

void disagree(const Shape &shape, const std::string &what, const std::string &theirs, const std::string &ours)
{
    ++disagreements;
    std::printf("%s: %s: Win32 '%s', ours '%s'\n", shape.name, what.c_str(), theirs.c_str(), ours.c_str());
}

// Each file is new: the Win32 side may keep a file it read in a cache.
std::string freshPath(const std::string &folder)
{
    // Static, so numbering runs on across shapes. One shape takes three files, one for reading and
    // two for writing: the first gets shape1.ini to shape3.ini, the second starts at shape4.ini.
    static int counter = 0;
    return folder + "shape" + std::to_string(++counter) + ".ini";
}

void compareReads(const std::string &folder, const Shape &shape)
{
    const std::string path = freshPath(folder);
    writeFile(path, shape.text);
    for (const char *key : keys) {
        const std::string theirs = win32Read(path, "CFG", key);
        // Our reader works on the text in memory while Win32 reads the file just written from it,
        // so both start from the same bytes.
        const std::string ours = ourRead(shape.text, "CFG", key);
        if (theirs != ours)
            disagree(shape, std::string("read ") + key, theirs, ours);
    }
}

// Sets DirPeso once with each writer and reads it back with the other side's reader, both starting
// from the untouched shape.
void compareWrites(const std::string &folder, const Shape &shape)
{
    const std::string value = "C:\\novo\\";
    const std::string theirPath = freshPath(folder);
    writeFile(theirPath, shape.text);
    WritePrivateProfileStringA("CFG", "DirPeso", value.c_str(), theirPath.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirPath.c_str());  // flush the cache to the file
    if (const std::string ours = ourRead(readFile(theirPath), "CFG", "DirPeso"); ours != value)
        disagree(shape, "Win32 write read by ours", value, ours);

    // A second path, so that Win32 reads our result from a file it has not seen before.
    const std::string ourPath = freshPath(folder);
    // withValue yields the whole new file text, which is written out as it is.
    writeFile(ourPath, withValue(shape.text, "CFG", "DirPeso", value));
    if (const std::string theirs = win32Read(ourPath, "CFG", "DirPeso"); theirs != value)
        disagree(shape, "our write read by Win32", theirs, value);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: profile-compare FOLDER\\\n");
        return 100;
    }
    // File names are appended directly, so the argument has to end with a backslash, as the usage
    // line shows.
    const std::string folder = argv[1];
    for (const Shape &shape : shapes) {
        compareReads(folder, shape);
        compareWrites(folder, shape);
    }
    std::printf("%zu shapes, %d disagreements\n", shapes.size(), disagreements);
    return disagreements;
}
