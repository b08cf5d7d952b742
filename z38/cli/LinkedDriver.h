// The driver the program file binds at load time: libz38.so, a DT_NEEDED of
// Z38 found through its RUNPATH (without it the program does not start).
#pragma once

#include "z38/common/Driver.h"

namespace z38 {

class LinkedDriver final : public Driver {
public:
    int32_t AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade) override;
    int32_t FechaPorta() override;
    int32_t PegaPeso(int32_t modo, char *peso, const char *pasta) override;
};

}  // namespace z38
