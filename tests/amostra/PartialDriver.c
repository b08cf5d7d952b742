/* A driver library that exports AbrePorta and nothing else, answering success. */
#define Z38_BUILDING_DRIVER
#include "driver/z38.h"

int32_t Z38_CALL AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    (void)porta;
    (void)baudRate;
    (void)dataBits;
    (void)paridade;
    return Z38_SUCCESS;
}
