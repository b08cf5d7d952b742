/* The one-shot capture with nothing around it, as the yardstick for Z38's
 * command-line run: open the serial device exclusively in raw mode at 9600
 * baud, 8 data bits, no parity; send ENQ; read STX + 5 characters + ETX;
 * write PESO.TXT and then OK.TXT into the folder through temporary files.
 *
 *   bare_capture DEVICE FOLDER      exit status 0 on a delivered weight */
#define _GNU_SOURCE
#include "driver/z38.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static int fail(const char *what)
{
    fprintf(stderr, "bare_capture: %s: %s\n", what, strerror(errno));
    return 1;
}

static int openScale(const char *device)
{
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)
        return -1;
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return -1;
    cfmakeraw(&t);
    t.c_cflag = (t.c_cflag & ~(tcflag_t)(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return -1;
    return fd;
}

/* Reads until a whole frame is in; the 5 characters go to `weight`. */
static int readFrame(int fd, char weight[6])
{
    char frame[64];
    size_t have = 0;
    while (have < sizeof frame) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1 || (p.revents & (POLLHUP | POLLERR)))
            return -1;
        const ssize_t count = read(fd, frame + have, sizeof frame - have);
        if (count < 0 && errno == EAGAIN)
            continue;
        if (count <= 0)
            return -1;
        have += (size_t)count;
        const char *stx = memchr(frame, 0x02, have);
        if (stx != NULL && (size_t)(frame + have - stx) >= 7) {
            if (stx[6] != 0x03)
                return -1;
            memcpy(weight, stx + 1, 5);
            weight[5] = '\0';
            return 0;
        }
    }
    return -1;
}

static int replaceFile(const char *folder, const char *name, const char *content)
{
    char temporary[4096], target[4096];
    snprintf(temporary, sizeof temporary, "%s/.%s.XXXXXX", folder, name);
    snprintf(target, sizeof target, "%s/%s", folder, name);
    const int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0)
        return -1;
    const size_t length = strlen(content);
    const int ok = write(fd, content, length) == (ssize_t)length && fchmod(fd, 0644) == 0;
    if (close(fd) != 0 || !ok || rename(temporary, target) != 0) {
        unlink(temporary);
        return -1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bare_capture DEVICE FOLDER\n");
        return 2;
    }
    const int fd = openScale(argv[1]);
    if (fd < 0)
        return fail("open");
    char weight[6], content[8];
    if (tcflush(fd, TCIFLUSH) != 0 || write(fd, "\x05", 1) != 1 || readFrame(fd, weight) != 0)
        return fail("read");
    snprintf(content, sizeof content, "%s\r\n", weight);
    if (replaceFile(argv[2], Z38_WEIGHT_FILE_NAME, content) != 0 || replaceFile(argv[2], Z38_FLAG_FILE_NAME, "") != 0)
        return fail("write");
    ioctl(fd, TIOCNXCL);
    close(fd);
    return 0;
}
