/*
 * Splits a port's mapping text into device, protocol and options, decides which mapping applies to
 * a COM number, and writes a mapping back as text. parsePortTarget peels name=value words off the
 * end of the text, and applySetting stores each one in the target or returns a reason, an empty
 * string meaning success. Checks that involve two settings wait until the peeling is done. The
 * first reason found goes into problem and leaves the device empty.
 */
#include "driver/PortTarget.h"

#include <charconv>

namespace z38driver {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Only a to z count, so a word such as ID=7 is no setting and stays part of the device.
bool isSettingName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (c < 'a' || c > 'z')
            return false;
    return true;
}

std::string_view withoutTrailingBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The last blank-separated word of `text` when it reads name=value.
bool lastSetting(std::string_view text, std::string_view &word)
{
    std::size_t start = text.size();
    while (start > 0 && !isBlank(text[start - 1]))
        --start;
    // With no blank before it the word starts the text, so a device path that contains an equals
    // sign is not taken for a setting.
    if (start == 0)
        return false;  // the device itself
    word = text.substr(start);
    const std::size_t equals = word.find('=');
    return equals != std::string_view::npos && isSettingName(word.substr(0, equals));
}

// The longest settle window a port may name: a second is far beyond any
// adapter's hold, and every reading pays it.
constexpr long longestSettleMs = 1000;

// Which settings a line has named so far (each may be named once).
struct NamedSettings {
    bool protocol = false, unit = false, settle = false;
};

std::string applySettle(std::string_view value, PortTarget &target)
{
    long milliseconds = -1;
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
    // from_chars accepts a minus sign and stops at the first non-digit, hence the range and end
    // checks: 250 passes, while -5, 20ms and 1001 are refused.
    if (value.empty() || error != std::errc() || stop != value.data() + value.size() || milliseconds < 0 ||
        milliseconds > longestSettleMs)
        return "settle= takes milliseconds from 0 to " + std::to_string(longestSettleMs);
    target.protocol.options.settle = std::chrono::milliseconds(milliseconds);
    return {};
}

std::string applySetting(std::string_view name, std::string_view value, PortTarget &target, NamedSettings &named)
{
    if (name == "protocol") {
        if (named.protocol)
            return "protocol= given twice";
        named.protocol = true;
        const WireProtocol *wire = findProtocol(value);
        if (wire == nullptr)
            return "unknown protocol after protocol=";
        target.protocol.wire = wire;
        return {};
    }
    if (name == "unit") {
        if (named.unit)
            return "unit= given twice";
        named.unit = true;
        WeightUnit unit{};
        if (!unitFromText(value, unit) || value.find(' ') != std::string_view::npos)
            return "unit= takes g or kg";
        target.protocol.options.unit = unit;
        return {};
    }
    if (name == "settle") {
        if (named.settle)
            return "settle= given twice";
        named.settle = true;
        return applySettle(value, target);
    }
    return "unknown setting (protocol=, unit= and settle= are known)";
}

}  // namespace

PortTarget parsePortTarget(std::string_view text)
{
    PortTarget target;
    text = withoutTrailingBlanks(text);
    NamedSettings named;
    std::string_view word;
    // Words are taken from right to left: "/dev/ttyUSB1 protocol=w-poll unit=g" gives unit=g, then
    // protocol=w-poll, and leaves /dev/ttyUSB1. The first word that is no setting ends the loop,
    // so a device may itself contain blanks.
    while (lastSetting(text, word)) {
        const std::size_t equals = word.find('=');
        if (std::string why = applySetting(word.substr(0, equals), word.substr(equals + 1), target, named);
            !why.empty()) {
            target.problem = why;
            return target;
        }
        text = withoutTrailingBlanks(text.substr(0, text.size() - word.size()));
    }
    // Only now is the protocol final, because unit= is met before a protocol= that stands to its
    // left.
    if (target.protocol.options.unit && target.protocol.wire->name != "w-poll") {
        target.problem = "unit= is for protocol=w-poll only: the others' frames name their unit";
        return target;
    }
    if (target.protocol.options.settle && target.protocol.wire->settle.count() == 0) {
        target.problem = "settle= is for protocol=stream only: the others are asked, and answer after the call";
        return target;
    }
    target.device = std::string(text);
    return target;
}

PortTarget portTargetFor(int32_t porta, const char *override, const PortMap &portMap)
{
    // A non-empty override replaces the port's line entirely: if it fails to parse, its problem is
    // returned and the map is not consulted.
    if (porta >= 1 && override != nullptr && override[0] != '\0')
        return parsePortTarget(override);
    PortTarget target;
    const PortDevice found = deviceOfPort(porta, nullptr, portMap);
    target.device = found.device.value_or("");
    target.refusal = found.refusal;
    if (const auto mapped = portMap.protocols.find(porta); mapped != portMap.protocols.end())
        target.protocol = mapped->second;
    return target;
}

std::string portTargetText(const std::string &device, const ProtocolChoice &protocol)
{
    if (protocol == ProtocolChoice{})
        return device;
    std::string text = device + " protocol=" + std::string(protocol.wire->name);
    if (protocol.options.unit)
        text += protocol.options.unit == WeightUnit::Grams ? " unit=g" : " unit=kg";
    // A settle of 0 is written too, since the optional is tested and not its count; left out, it
    // would read back as the protocol's own window.
    if (protocol.options.settle)
        text += " settle=" + std::to_string(protocol.options.settle->count());
    return text;
}

}  // namespace z38driver
