// The three entry points of the scale driver, as Z38 calls them. Both halves
// of the program reach the driver through this one interface: the program
// file binds libz38.so at load time (LinkedDriver) and hands it to the
// command-line capture and to the window; tests hand them a scripted one.
// Plain C++: the command-line half never loads the window toolkit.
#pragma once

#include "driver/z38.h"

#include <cstdint>

namespace z38 {

class Driver {
public:
    virtual ~Driver() = default;

    // Each returns the driver's result: exactly Z38_SUCCESS means success.
    virtual int32_t AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade) = 0;
    virtual int32_t FechaPorta() = 0;
    // Reads one weight into `peso` (Z38_WEIGHT_BUFFER_SIZE bytes) and
    // delivers it by `modo`, into `pasta` for the text file.
    virtual int32_t PegaPeso(int32_t modo, char *peso, const char *pasta) = 0;
};

}  // namespace z38
