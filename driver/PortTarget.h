// What a port is mapped to: the text after "COMn=" in ports.conf, and the
// value of Z38_COM<n>. A device, then optionally its protocol and, for a
// protocol whose frames name no unit, the unit:
//
//   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0 protocol=s-si
//   /dev/ttyUSB1 protocol=w-poll unit=g
//
// Without protocol= the port speaks enq-stx5. Settings are the blank-
// separated words of the form name=value at the end; the device is what
// comes before them.
#pragma once

#include "driver/PortMap.h"
#include "driver/protocols/ProtocolTable.h"

#include <cstdint>

#include <string>
#include <string_view>

namespace z38driver {

struct PortTarget {
    std::string device;
    ProtocolChoice protocol;
    // Why the text maps nothing, else empty; it quotes nothing of the text.
    std::string problem;
    // Why the port has no device although ports.conf names it, else empty.
    std::string refusal;
};

PortTarget parsePortTarget(std::string_view text);

// COM `porta`'s device and protocol: `override` (the value of Z38_COM<n>)
// when given and not empty, else the port's line of `portMap`, else (as
// deviceOfPort decides) /dev/ttyS<porta-1> speaking the default protocol.
// An empty device for a port below 1 or one refused; a problem when
// `override` names no protocol it should.
PortTarget portTargetFor(int32_t porta, const char *override, const PortMap &portMap);

// The text that parsePortTarget reads back as `device` and `protocol`:
// "DEVICE protocol=NAME[ unit=U]", or the device alone for the default
// protocol, which a line without protocol= speaks.
std::string portTargetText(const std::string &device, const ProtocolChoice &protocol);

}  // namespace z38driver
