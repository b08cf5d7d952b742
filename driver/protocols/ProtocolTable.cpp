/*
 * Keeps the protocols in one array that the listing, the lookup and the names for messages all
 * read, so an entry added there reaches all three.
 */
#include "driver/protocols/ProtocolTable.h"

#include "driver/protocols/EnqAckDc1.h"
#include "driver/protocols/EnqStx5.h"
#include "driver/protocols/SSi.h"
#include "driver/protocols/Stream.h"
#include "driver/protocols/WCrStatus.h"
#include "driver/protocols/WPoll.h"

#include <array>

namespace z38driver {
namespace {

// The size must match the entries: one too large would leave a null pointer at the end, which the
// loops below would dereference.
const std::array<const WireProtocol *, 6> table = {&enqStx5Protocol, &wPollProtocol, &wCrStatusProtocol,
                                                         &sSiProtocol, &streamProtocol, &enqAckDc1Protocol};

}  // namespace

std::span<const WireProtocol *const> wireProtocols() { return table; }

const WireProtocol &defaultProtocol() { return enqStx5Protocol; }

const WireProtocol *findProtocol(std::string_view name)
{
    // The match is exact, case included.
    for (const WireProtocol *protocol : table)
        if (protocol->name == name)
            return protocol;
    return nullptr;
}

std::string protocolNames()
{
    std::string names;
    for (const WireProtocol *protocol : table) {
        if (!names.empty())
            names += ", ";
        names += protocol->name;
    }
    return names;
}

}  // namespace z38driver
