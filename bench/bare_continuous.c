/* Continuous reading with nothing around it, as the floor for Z38's window:
 * the least a program can do for each reading on this machine and line.
 * Each reading waits the window's interval, sends ENQ, waits for the reply's
 * first character, sleeps while the rest of the frame crosses the line (two
 * wake-ups, as the driver), then delivers the weight:
 *
 *   none      nothing written: the line and the wake-ups alone
 *   files     PESO.TXT through a new file renamed into place, then OK.TXT:
 *             a reader never sees a part of PESO.TXT, and the file systems
 *             that replace by rename (ext4) write the new file's data before
 *             the rename, so a power cut leaves a whole weight
 *   inplace   PESO.TXT overwritten in place (a weight is always 7 bytes, so
 *             without truncating it), then OK.TXT: its block is written back
 *             with others later, but a reader can see it half-written and a
 *             power cut can leave an older weight; shown only for what the
 *             guarantee costs, never a way to deliver
 *
 *   bare_continuous DEVICE FOLDER none|files|inplace SECONDS [INTERVAL_MS]
 *
 * The scale decides whether the weight changes: scale-sim with several
 * --weight values answers each in turn, with one the same every reading.
 *
 * Prints the readings, readings/s, the share of the wire bound (8 characters of 10 bits a
 * reading at 9600 baud: 120/s) and the CPU time a reading (user and system). */
#define _GNU_SOURCE
#include "driver/z38.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { FRAME = 7, CHARACTER_NS = 1041667 /* 10 bits at 9600 baud */ };
enum Delivery { NONE, FILES, INPLACE };

static int fail(const char *what)
{
    fprintf(stderr, "bare_continuous: %s: %s\n", what, strerror(errno));
    return 1;
}

static double cpuMilliseconds(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

static double seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

static int openScale(const char *device)
{
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0)
        return -1;
    cfmakeraw(&t);
    t.c_cflag |= CREAD | CLOCAL;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0 ? fd : -1;
}

/* Waits for readable input, up to one second; 0 when some is there. */
static int awaitInput(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, 1000)) < 0 && errno == EINTR) {
    }
    return ready == 1 && !(p.revents & (POLLERR | POLLHUP)) ? 0 : -1;
}

/* One exchange; the five weight characters go to `weight`. */
static int readWeight(int fd, char weight[6])
{
    char frame[64];
    size_t have = 0;
    int slept = 0;
    if (tcflush(fd, TCIFLUSH) != 0 || write(fd, "\x05", 1) != 1)
        return -1;
    while (have < FRAME) {
        if (awaitInput(fd) != 0)
            return -1;
        const ssize_t count = read(fd, frame + have, sizeof frame - have);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (count <= 0)
            return -1;
        have += (size_t)count;
        if (!slept && have < FRAME) {
            /* The rest cannot come sooner than the line carries it. */
            const struct timespec rest = {0, (long)(FRAME - have) * CHARACTER_NS};
            nanosleep(&rest, NULL);
            slept = 1;
        }
    }
    if (frame[0] != 0x02 || frame[6] != 0x03)
        return -1;
    memcpy(weight, frame + 1, 5);
    weight[5] = '\0';
    return 0;
}

static int writeAll(int fd, const char *text)
{
    return write(fd, text, strlen(text)) == (ssize_t)strlen(text) ? 0 : -1;
}

static int deliver(int folder, enum Delivery how, const char *weight)
{
    char content[8];
    snprintf(content, sizeof content, "%s\r\n", weight);
    if (how == FILES) {
        const int fd = openat(folder, "." Z38_WEIGHT_FILE_NAME ".bare", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || writeAll(fd, content) != 0 || close(fd) != 0 ||
            renameat(folder, "." Z38_WEIGHT_FILE_NAME ".bare", folder, Z38_WEIGHT_FILE_NAME) != 0)
            return -1;
    } else {
        const int fd = openat(folder, Z38_WEIGHT_FILE_NAME, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || writeAll(fd, content) != 0 || close(fd) != 0)
            return -1;
    }
    const int flag = openat(folder, Z38_FLAG_FILE_NAME, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return flag >= 0 && close(flag) == 0 ? 0 : -1;
}

int main(int argc, char **argv)
{
    if (argc < 5 || argc > 6) {
        fprintf(stderr, "usage: bare_continuous DEVICE FOLDER none|files|inplace SECONDS [INTERVAL_MS]\n");
        return 2;
    }
    const enum Delivery how = strcmp(argv[3], "files") == 0 ? FILES : strcmp(argv[3], "inplace") == 0 ? INPLACE : NONE;
    if (how == NONE && strcmp(argv[3], "none") != 0) {
        fprintf(stderr, "bare_continuous: no delivery called %s\n", argv[3]);
        return 2;
    }
    const double span = atof(argv[4]);
    const int interval = argc == 6 ? atoi(argv[5]) : 1;
    const int fd = openScale(argv[1]);
    if (fd < 0)
        return fail("open");
    const int folder = open(argv[2], O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail("folder");

    long readings = 0;
    const double start = seconds(), cpuBefore = cpuMilliseconds();
    while (seconds() - start < span) {
        char weight[6];
        if (interval > 0)
            poll(NULL, 0, interval);  /* the window's interval between readings */
        if (readWeight(fd, weight) != 0)
            return fail("read");
        if (how != NONE && deliver(folder, how, weight) != 0)
            return fail("write");
        ++readings;
    }
    const double elapsed = seconds() - start, cpu = cpuMilliseconds() - cpuBefore;
    printf("bare loop, delivery %s, interval %d ms: %ld readings, %.1f readings/s, %.1f%% of the wire bound, "
           "CPU %.3f ms a reading\n",
           argv[3], interval, readings, readings / elapsed, 100.0 * readings / elapsed / 120.0, cpu / readings);
    return 0;
}
