// Asking one serial device for a weight at each line setting Z38 offers,
// with the driver's own port, exchange and frame parser.
#pragma once

#include "driver/protocols/ProtocolTable.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scaleprobe {

// A line setting as Z38's option indices: baud 0 = 2400, 1 = 4800,
// 2 = 9600; data bits 0 = 7, 1 = 8; parity 0 none, 1 odd, 2 even, 3 space.
struct LineSetting {
    int32_t baud = 0, dataBits = 0, parity = 0;
    bool operator==(const LineSetting &) const = default;
};

// The 24 settings in Z38's order: by speed, then data bits, then parity.
std::vector<LineSetting> z38Settings();

// "4800 baud, 7 data bits, no parity".
std::string describe(const LineSetting &setting);
// The same as Z38's window names the options: "4800, 7, Nenhuma".
std::string z38Options(const LineSetting &setting);

inline constexpr std::chrono::milliseconds defaultReplyWait{300};

// How long a scale that sends unasked is listened to at a setting: the
// line under way is skipped and a whole one must follow.
std::chrono::milliseconds listenWait(std::chrono::milliseconds replyWait);

// The longest a probe of one device can take: every setting, every
// protocol, the confirmation of the one that answers (opening and closing
// aside).
std::chrono::milliseconds longestProbe(std::chrono::milliseconds replyWait);

enum class Verdict {
    Scale,         // a scale's frame came, and again when asked once more
    NoScale,       // nothing answered as a scale at any setting
    Busy,          // another program holds it: left alone
    NoPermission,  // the user may not open it
    Missing,       // no such device
    NotSerial,     // not a serial device
    Failed,        // anything else (the device hung up, ...)
    Interrupted,   // asked to stop before an answer: put back as found
};

struct ProbeReport {
    Verdict verdict = Verdict::Failed;
    std::string detail;                  // why, what to do, or what answered
    std::optional<LineSetting> setting;  // where the scale answered
    const z38driver::WireProtocol *protocol = nullptr;  // the protocol it answered in
    std::string answer;                  // its weight, or what its status frame said
    bool sawData = false;      // something arrived that was no scale's frame
    int settingsTried = 0;     // settings asked (on a pseudo-terminal, one a speed)
    int settingsRefused = 0;   // settings the device would not take
    bool pseudoTerminal = false;
    int hiddenProcesses = 0;   // processes whose open devices the user may not see
};

// Opens `device` as the driver does (exclusively; a device another process
// has open, locked or not, is left alone, untouched) and asks for a weight at each setting in Z38's order,
// in each protocol (enq-stx5 first), waiting `replyWait` for each reply
// (listenWait for a scale that sends unasked), until a scale's frame of
// that protocol (a weight or a status: in motion, negative, overload, ...;
// with its check byte where it has one) comes, which is then asked for
// once more at the same setting to be sure it was no late reply to an
// earlier request. A reply that any device could give (a NAK, an error
// line, a '?') identifies nothing. On a pseudo-terminal, which keeps only
// the speed, one setting a speed is asked. The device's own settings are
// put back at the end.
// When `stop` is given and becomes true (the user pressed Ctrl-C), the probe
// ends after the exchange under way, the device put back all the same.
ProbeReport probeDevice(const std::string &device, std::chrono::milliseconds replyWait = defaultReplyWait,
                        const std::atomic<bool> *stop = nullptr);

}  // namespace scaleprobe
