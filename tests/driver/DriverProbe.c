/* Uses libz38.so from a process of its own, as a second program would:
 *   driver-probe PORT BAUD BITS PARITY [MODE FOLDER]
 *     opens the port and, with MODE and FOLDER, reads one weight (printed on
 *     standard output). Exit status 0 when every call answered 1, else 1.
 *   driver-probe --peak-memory PORT BAUD BITS PARITY MODE FOLDER
 *     the same, and prints "peak growth N kB": how much the process's peak
 *     resident memory grew during the reading.
 *   driver-probe --keep-opening PORT BAUD BITS PARITY
 *     tries to open the port, and closes it when that worked, over and over
 *     until SIGTERM; then prints "attempts N opened M" and exits 0. */
#define _GNU_SOURCE
#include "driver/z38.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static volatile sig_atomic_t stopRequested = 0;

static void requestStop(int signal)
{
    (void)signal;
    stopRequested = 1;
}

/* VmHWM of this process in kB, or -1. */
static long peakResidentKb(void)
{
    FILE *status = fopen("/proc/self/status", "re");
    if (status == NULL)
        return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0) {
            kb = strtol(line + 6, NULL, 10);
            break;
        }
    }
    fclose(status);
    return kb;
}

static int keepOpening(char **port)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, NULL);
    long attempts = 0, opened = 0;
    while (!stopRequested) {
        ++attempts;
        if (AbrePorta(atoi(port[0]), atoi(port[1]), atoi(port[2]), atoi(port[3])) == Z38_SUCCESS) {
            ++opened;
            FechaPorta();
        }
    }
    printf("attempts %ld opened %ld\n", attempts, opened);
    return 0;
}

int main(int argc, char **argv)
{
    int peakMemory = 0;
    if (argc == 6 && strcmp(argv[1], "--keep-opening") == 0)
        return keepOpening(argv + 2);
    if (argc == 8 && strcmp(argv[1], "--peak-memory") == 0) {
        peakMemory = 1;
        --argc;
        ++argv;
    }
    if (argc != 5 && argc != 7) {
        fprintf(stderr, "usage: driver-probe [--peak-memory] PORT BAUD BITS PARITY [MODE FOLDER]\n"
                        "       driver-probe --keep-opening PORT BAUD BITS PARITY\n");
        return 2;
    }
    if (AbrePorta(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4])) != Z38_SUCCESS)
        return 1;
    int status = 0;
    if (argc == 7) {
        char weight[Z38_WEIGHT_BUFFER_SIZE] = "";
        const long before = peakResidentKb();
        if (PegaPeso(atoi(argv[5]), weight, argv[6]) == Z38_SUCCESS)
            printf("%s\n", weight);
        else
            status = 1;
        if (peakMemory)
            printf("peak growth %ld kB\n", peakResidentKb() - before);
    }
    FechaPorta();
    return status;
}
