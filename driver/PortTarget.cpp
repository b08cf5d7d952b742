#include "PortTarget.h"

namespace z38driver {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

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
    if (start == 0)
        return false;  // the device itself
    word = text.substr(start);
    const std::size_t equals = word.find('=');
    return equals != std::string_view::npos && isSettingName(word.substr(0, equals));
}

std::string applySetting(std::string_view name, std::string_view value, PortTarget &target, bool &protocolNamed,
                         bool &unitNamed)
{
    if (name == "protocol") {
        if (protocolNamed)
            return "protocol= given twice";
        protocolNamed = true;
        const WireProtocol *wire = findProtocol(value);
        if (wire == nullptr)
            return "unknown protocol after protocol=";
        target.protocol.wire = wire;
        return {};
    }
    if (name == "unit") {
        if (unitNamed)
            return "unit= given twice";
        unitNamed = true;
        WeightUnit unit{};
        if (!unitFromText(value, unit) || value.find(' ') != std::string_view::npos)
            return "unit= takes g or kg";
        target.protocol.options.unit = unit;
        return {};
    }
    return "unknown setting (protocol= or unit= are known)";
}

}  // namespace

PortTarget parsePortTarget(std::string_view text)
{
    PortTarget target;
    text = withoutTrailingBlanks(text);
    bool protocolNamed = false, unitNamed = false;
    std::string_view word;
    while (lastSetting(text, word)) {
        const std::size_t equals = word.find('=');
        if (std::string why = applySetting(word.substr(0, equals), word.substr(equals + 1), target, protocolNamed,
                                           unitNamed);
            !why.empty()) {
            target.problem = why;
            return target;
        }
        text = withoutTrailingBlanks(text.substr(0, text.size() - word.size()));
    }
    if (target.protocol.options.unit && target.protocol.wire->name != "w-poll") {
        target.problem = "unit= is for protocol=w-poll only: the others' frames name their unit";
        return target;
    }
    target.device = std::string(text);
    return target;
}

PortTarget portTargetFor(int32_t porta, const char *override, const PortMap &portMap)
{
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
    return text;
}

}  // namespace z38driver
