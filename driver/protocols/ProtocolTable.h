// The wire protocols the driver speaks, by name: the one table ports.conf,
// Z38_COM<n>, scale-probe and scale-sim choose from.
#pragma once

#include "driver/protocols/WireProtocol.h"

#include <span>
#include <string>
#include <string_view>

namespace z38driver {

// Every protocol, the default (enq-stx5) first.
std::span<const WireProtocol *const> wireProtocols();

const WireProtocol &defaultProtocol();

// The protocol called `name`, or nullptr.
const WireProtocol *findProtocol(std::string_view name);

// "enq-stx5, w-poll, ..." for messages.
std::string protocolNames();

// A port's protocol with the settings its line adds.
struct ProtocolChoice {
    const WireProtocol *wire = &defaultProtocol();
    ProtocolOptions options;
    bool operator==(const ProtocolChoice &) const = default;
};

}  // namespace z38driver
