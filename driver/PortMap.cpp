/*
 * Parses the port map's text into devices, protocols and problems, rewrites that text for one
 * port, and decides which device a port gets. Parsing and rewriting share the same line and entry
 * splitters, so a rewrite finds a port's lines by the rules the parser reads them with. The pieces
 * they pass around are views into the caller's text, which must outlive them; the finished PortMap
 * holds strings of its own. Ports of ignored lines are recorded beside the mapped ones, which lets
 * deviceOfPort refuse them instead of falling back to the system's device.
 */
#include "driver/PortMap.h"

#include "driver/PortTarget.h"
#include "driver/PortDevicePath.h"

#include <optional>

namespace z38driver {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isControl(char c)
{
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// One line of the file without its end ("\n" or "\r\n").
struct Line {
    std::string_view content;
    std::string_view end;
};

// Contents and ends joined in order give the text back byte for byte, which withPortMapped relies
// on to keep other lines unchanged. A newline that closes the text adds no empty line after it.
std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view content = text.substr(0, newline);
        std::string_view end;
        if (newline != std::string_view::npos) {
            end = text.substr(newline, 1);
            if (!content.empty() && content.back() == '\r') {
                content.remove_suffix(1);
                // The end starts at the CR: in "A\r\n" the newline is at 2, so the two bytes from
                // 1 are taken.
                end = text.substr(newline - 1, 2);
            }
            text.remove_prefix(newline + 1);
        } else {
            // A CR closing the file ends its last line too, so that a line
            // appended after it does not change what that line says.
            if (!content.empty() && content.back() == '\r') {
                content.remove_suffix(1);
                end = text.substr(text.size() - 1);
            }
            text = {};
        }
        lines.push_back({content, end});
    }
    return lines;
}

// Where a line's comment starts: '#' first, or a blank then '#'.
std::size_t commentStart(std::string_view content)
{
    for (std::size_t i = 0; i < content.size(); ++i) {
        // A '#' inside a word belongs to the device: "/dev/a#1" has no comment, "/dev/a #1" has
        // one.
        if (content[i] == '#' && (i == 0 || isBlank(content[i - 1])))
            return i;
    }
    return std::string_view::npos;
}

// A line split into its port name and device, before any judgement.
struct Entry {
    std::string_view name, device;
    std::string_view comment;  // from the blanks before '#' to the end, or empty
    bool separated = false;    // an '=' between name and device
};

// Nothing for blank and comment lines; an entry with an empty name for a
// line without '='.
std::optional<Entry> splitEntry(std::string_view content)
{
    const std::size_t comment = commentStart(content);
    std::string_view body = content.substr(0, comment);
    if (trimmed(body).empty())
        return std::nullopt;
    Entry entry;
    if (comment != std::string_view::npos) {
        std::size_t blanks = comment;
        // The blanks before '#' go with the comment, so it keeps its spacing when the mapping in
        // front of it is replaced.
        while (blanks > 0 && isBlank(content[blanks - 1]))
            --blanks;
        entry.comment = content.substr(blanks);
    }
    // Only the first '=' separates; a later one, as in "COM3=/dev/ttyUSB2 protocol=s-si", stays in
    // the device part for parsePortTarget.
    const std::size_t equals = body.find('=');
    if (equals == std::string_view::npos)
        return entry;
    entry.separated = true;
    entry.name = trimmed(body.substr(0, equals));
    entry.device = trimmed(body.substr(equals + 1));
    return entry;
}

// The port a line without '=' seems meant for ("COM1 /dev/ttyUSB0"): its
// first word's; 0 when that names none.
int32_t portOfFirstWord(std::string_view content)
{
    const std::string_view body = trimmed(content.substr(0, commentStart(content)));
    return portNumberFromName(body.substr(0, body.find_first_of(" \t")));
}

// Why `device` cannot be a port's device; empty when it can.
std::string deviceProblem(std::string_view device)
{
    if (device.empty())
        return "no device after '='";
    for (char c : device)
        if (isControl(c))
            return "a control character in the device name";
    if (!isAbsoluteDevice(device))
        return std::string("the device must be ") + absoluteDeviceWanted;
    return {};
}

}  // namespace

int32_t portNumberFromName(std::string_view name)
{
    // Three letters and one to four digits. The upper limit also keeps the sum below from
    // overflowing.
    if (name.size() < 4 || name.size() > 7)
        return 0;
    // Setting bit 0x20 makes an ASCII capital small: 'C' (0x43) becomes 'c' (0x63).
    for (std::size_t i = 0; i < 3; ++i)
        if ((name[i] | 0x20) != "com"[i])
            return 0;
    const std::string_view digits = name.substr(3);
    // Refuses "COM0" as well as "COM01", so 0 is free to mean no port.
    if (digits.front() == '0')
        return 0;
    int32_t port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port <= portMapHighestPort ? port : 0;
}

PortMap parsePortMap(std::string_view text)
{
    PortMap map;
    // Holds accepted lines only: after a refused line for a port, a later good one can still map
    // it.
    std::map<int32_t, std::size_t> mappedOn;
    std::size_t number = 0;
    for (const Line &line : splitLines(text)) {
        ++number;
        const auto entry = splitEntry(line.content);
        if (!entry)
            continue;
        // A port an ignored line was meant for must not fall back to the
        // board's port, which may be another device altogether.
        const int32_t port = entry->separated ? portNumberFromName(entry->name) : portOfFirstWord(line.content);
        auto problem = [&](std::string why) {
            // The first reason recorded for a port stays, as emplace leaves an existing entry
            // alone. It is copied here because the next statement moves `why` away.
            if (port != 0)
                map.ignored.emplace(port, why);
            map.problems.push_back({number, std::move(why)});
        };
        if (!entry->separated) {
            problem("no '=' between the port and the device");
            continue;
        }
        if (port == 0) {
            problem("no port name (COM1, COM2, ...) before '='");
            continue;
        }
        const PortTarget target = parsePortTarget(entry->device);
        if (!target.problem.empty()) {
            problem(target.problem);
            continue;
        }
        if (std::string why = deviceProblem(target.device); !why.empty()) {
            problem(why);
            continue;
        }
        if (const auto earlier = mappedOn.find(port); earlier != mappedOn.end()) {
            problem("COM" + std::to_string(port) + " is already mapped on line " + std::to_string(earlier->second));
            continue;
        }
        mappedOn.emplace(port, number);
        map.devices.emplace(port, target.device);
        map.protocols.emplace(port, target.protocol);
    }
    return map;
}

std::string withPortMapped(std::string_view text, int32_t port, const std::string &device,
                           const std::optional<ProtocolChoice> &protocol)
{
    if (port < 1 || port > portMapHighestPort || !deviceProblem(device).empty())
        return {};
    const std::vector<Line> lines = splitLines(text);
    // Added line ends follow the file's first line, so a CR LF file stays one.
    const std::string_view lineEnd = !lines.empty() && lines.front().end.starts_with('\r') ? "\r\n" : "\n";
    // Without `protocol` the new line is the bare device; a protocol named on the replaced line is
    // not carried over.
    const std::string mapping =
        "COM" + std::to_string(port) + "=" + (protocol ? portTargetText(device, *protocol) : device);
    std::string result;
    bool placed = false;
    for (const Line &line : lines) {
        const auto entry = splitEntry(line.content);
        // A line without '=' has an empty name, which gives 0 and so never matches: it is kept as
        // it stands.
        if (entry && portNumberFromName(entry->name) == port) {
            if (placed)
                continue;
            placed = true;
            result += mapping;
            result += entry->comment;
            result += line.end.empty() ? lineEnd : line.end;
            continue;
        }
        result += line.content;
        result += line.end;
    }
    if (!placed) {
        // A lone CR at the end is completed to CR LF. Lines are split only at LF, so without one
        // the new mapping would run into the last line.
        if (!result.empty() && result.back() == '\r')
            result += '\n';
        else if (!result.empty() && result.back() != '\n')
            result += lineEnd;
        result += mapping;
        result += lineEnd;
    }
    // The driver must read back exactly this device.
    const PortMap check = parsePortMap(result);
    const auto mapped = check.devices.find(port);
    // Catches a device the file's syntax would change: "/dev/a #1" reads back without its "#1".
    // The parser fills devices and protocols together, so at() finds an entry for a mapped port.
    if (mapped == check.devices.end() || mapped->second != device ||
        (protocol && check.protocols.at(port) != *protocol))
        return {};
    return result;
}

std::string describe(const PortMapProblem &problem)
{
    return "line " + std::to_string(problem.line) + " ignored: " + problem.why;
}

PortMapFile readPortMapFile(const std::string &path)
{
    const PortMapText read = readPortMapText(path);
    PortMapFile file;
    file.found = read.found;
    file.problem = read.problem;
    if (read.problem.empty())
        file.map = parsePortMap(read.text);
    return file;
}

PortDevice deviceOfPort(int32_t port, const char *override, const PortMap &map)
{
    const bool overridden = override != nullptr && override[0] != '\0';
    if (port >= 1 && !overridden && !map.devices.contains(port)) {
        const std::string name = "COM" + std::to_string(port);
        const std::string remedy = "; correct it, or name the device in " + deviceVariableName(port);
        // An unusable map refuses each port that has no override, since it cannot be known which
        // ports it names.
        if (!map.unusable.empty())
            return {std::nullopt, name + " has no device: " + map.unusable + remedy};
        if (const auto line = map.ignored.find(port); line != map.ignored.end())
            return {std::nullopt, name + " has no device: its line in " + portMapFileName + " is ignored (" +
                                      line->second + ")" + remedy};
    }
    // A port below 1 also ends here and gets neither a device nor a refusal text.
    return {devicePathForPort(port, override, map.devices), {}};
}

}  // namespace z38driver
