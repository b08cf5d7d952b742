/*
 * Takes the text between STX and CR and reads it as a weight or, when it opens with '?', as a
 * status byte, which never yields a weight. parse refuses overlong or unprintable text even before
 * the CR is in, and otherwise returns an empty Reply until it comes. weightReply then settles the
 * unit from the port's options or from the presence of a point.
 */
#include "driver/protocols/WPoll.h"

#include "driver/protocols/FrameText.h"
#include "driver/ScaleFrame.h"

namespace z38driver {
namespace {

// The longest text between STX and CR we read: a weight field of the
// widest of these scales with its sign and N.
constexpr std::size_t longestBody = 12;

enum StatusBit : unsigned { motion = 1, overCapacity = 2, underZero = 4, outsideZeroRange = 8 };

Reply statusReply(char flags)
{
    if (!isStatusCharacter(flags))
        return malformed("status byte " + std::to_string(static_cast<unsigned char>(flags)) + " out of range");
    // Several bits can be set at once and the first test that matches wins: '3' has bits 1 and 2,
    // moving and over capacity, and is reported as an overload.
    const unsigned bits = flagsOf(flags);
    if (bits & overCapacity)
        return status(Reason::Overload, "scale overloaded");
    if (bits & underZero)
        return status(Reason::Negative, "negative weight");
    if (bits & outsideZeroRange)
        return status(Reason::ScaleError, "the scale is outside its zero range");
    if (bits & motion)
        return status(Reason::NotStable, "scale not stable");
    // '0' sets no bit, but the scale still sent a status in place of a weight, so it remains a
    // failure.
    return status(Reason::ScaleError, "the scale has no valid weight");
}

Reply weightReply(std::string_view body, const ProtocolOptions &options)
{
    if (!body.empty() && body.back() == 'N')
        body.remove_suffix(1);  // a net weight reads the same
    // A unit named for the port wins even when the weight has a point: with grams set, "12.5" is
    // not taken as kilograms.
    if (options.unit)
        return weighed(gramsText(body, *options.unit));
    if (body.find('.') == std::string_view::npos)
        return status(Reason::UnitRefused, "the weight '" + std::string(body) +
                                               "' has no point and no unit: name the unit on the port's line "
                                               "(unit=g or unit=kg)");
    return weighed(gramsText(body, WeightUnit::Kilograms));
}

std::size_t leadingNoise(std::string_view received, int) { return noiseBefore(received, std::string_view(&STX, 1)); }

Reply parse(std::string_view received, int, const ProtocolOptions &options)
{
    if (received.empty() || received.front() != STX)
        return {};
    const std::string_view rest = received.substr(1);
    const std::size_t end = rest.find(CR);
    const std::string_view body = rest.substr(0, end);
    if (body.size() > longestBody)
        return malformed("reply longer than " + std::to_string(longestBody) + " characters");
    if (body.starts_with('?')) {
        // A whole status body is '?' and one byte. Three characters are wrong at once; '?' alone
        // is wrong only if the CR has already ended it, as the byte may still be on its way.
        if (body.size() > 2 || (end != std::string_view::npos && body.size() != 2))
            return malformed("status reply of " + std::to_string(body.size() - 1) + " characters");
        // This branch returns before the printable check below, so statusReply does its own range
        // check on the byte.
        return end == std::string_view::npos ? Reply{} : statusReply(body[1]);
    }
    if (firstUnprintable(body) != std::string_view::npos)
        return malformed("unexpected byte in the weight '" + shownBytes(body) + "'");
    if (end == std::string_view::npos)
        return {};
    return weightReply(body, options);
}

// STX, '?', the status byte and CR make four.
std::size_t shortestReply(int) { return 4; }

bool beginsFrame(char byte) { return byte == STX; }

}  // namespace

const WireProtocol wPollProtocol = {"w-poll", {"W"}, leadingNoise, parse, shortestReply, beginsFrame};

}  // namespace z38driver
