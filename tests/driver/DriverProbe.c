/* Uses libz38.so from a process of its own, as a second program would:
 *   driver-probe PORT BAUD BITS PARITY [MODE FOLDER]
 * opens the port and, with MODE and FOLDER, reads one weight (printed on
 * standard output). Exit status 0 when every call answered 1, else 1. */
#include "z38.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 5 && argc != 7) {
        fprintf(stderr, "usage: driver-probe PORT BAUD BITS PARITY [MODE FOLDER]\n");
        return 2;
    }
    if (AbrePorta(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4])) != Z38_SUCCESS)
        return 1;
    int status = 0;
    if (argc == 7) {
        char weight[Z38_WEIGHT_BUFFER_SIZE] = "";
        if (PegaPeso(atoi(argv[5]), weight, argv[6]) == Z38_SUCCESS)
            printf("%s\n", weight);
        else
            status = 1;
    }
    FechaPorta();
    return status;
}
