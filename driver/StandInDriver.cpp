// Placeholder until the serial stand-in driver lands: every call fails.
#include "z38.h"

extern "C" {
int32_t Z38_CALL AbrePorta(int32_t, int32_t, int32_t, int32_t) { return Z38_FAILURE; }
int32_t Z38_CALL FechaPorta(void) { return Z38_FAILURE; }
int32_t Z38_CALL PegaPeso(int32_t, char *, const char *) { return Z38_FAILURE; }
}
