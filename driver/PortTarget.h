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

#include "protocols/ProtocolTable.h"

#include <string>
#include <string_view>

namespace z38driver {

struct PortTarget {
    std::string device;
    ProtocolChoice protocol;
    std::string problem;  // why the text maps nothing, else empty
};

PortTarget parsePortTarget(std::string_view text);

// The text that parsePortTarget reads back as `device` and `protocol`:
// "DEVICE protocol=NAME[ unit=U]".
std::string portTargetText(const std::string &device, const ProtocolChoice &protocol);

}  // namespace z38driver
