// The port map ports.conf on any bytes: every mapping read is a usable
// device of a real port name; mapping a port through the rewrite reads back
// exactly that device, leaves every other port's device as it was and is
// the same when done twice.
#include "fuzz/Check.h"
#include "driver/PortMap.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

using z38driver::PortMap;

void checkMap(const PortMap &map, std::string_view text)
{
    std::size_t lines = 1;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    FUZZ_CHECK(map.protocols.size() == map.devices.size());
    for (const auto &[port, device] : map.devices) {
        FUZZ_CHECK(port >= 1 && port <= z38driver::portMapHighestPort);
        FUZZ_CHECK(!device.empty() && device.front() == '/');
        FUZZ_CHECK(device.back() != ' ' && device.back() != '\t');
        for (char c : device)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    std::size_t previous = 0;
    for (const auto &problem : map.problems) {
        FUZZ_CHECK(problem.line > previous && problem.line <= lines);
        previous = problem.line;
        // Only the line's number and a reason of our own: nothing of the text.
        FUZZ_CHECK(problem.why.size() <= 80);
        for (char c : problem.why)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
}

void checkRewrite(std::string_view text, const PortMap &before, int32_t port, const std::string &device,
                  const std::optional<z38driver::ProtocolChoice> &protocol = std::nullopt)
{
    const std::string after = z38driver::withPortMapped(text, port, device, protocol);
    if (after.empty())
        return;  // a device that could not be read back: refused
    const PortMap map = z38driver::parsePortMap(after);
    checkMap(map, after);
    const auto mapped = map.devices.find(port);
    FUZZ_CHECK(mapped != map.devices.end() && mapped->second == device);
    if (protocol)
        FUZZ_CHECK(map.protocols.at(port) == *protocol);
    auto others = [port](std::map<int32_t, std::string> devices) {
        devices.erase(port);
        return devices;
    };
    FUZZ_CHECK(others(map.devices) == others(before.devices));
    FUZZ_CHECK(z38driver::withPortMapped(after, port, device, protocol) == after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const PortMap map = z38driver::parsePortMap(text);
    checkMap(map, text);

    // The port and device to map come from the input too: its first byte
    // picks the port, its last line (when it looks like a path) the device.
    const int32_t port = size == 0 ? 1 : 1 + data[0] % 12;
    checkRewrite(text, map, port, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    // And with a protocol the first byte picks.
    const auto protocols = z38driver::wireProtocols();
    const z38driver::ProtocolChoice choice{protocols[size == 0 ? 0 : data[0] % protocols.size()], {}};
    checkRewrite(text, map, port, "/dev/ttyUSB0", choice);
    const std::size_t lastLine = text.rfind('\n');
    const std::string_view tail = lastLine == std::string_view::npos ? text : text.substr(lastLine + 1);
    if (!tail.empty() && tail.front() == '/')
        checkRewrite(text, map, port, std::string(tail));
    return 0;
}
