/*
 * A caller of Z38.dll as the counters' programs are: loads the driver by
 * name with LoadLibraryA, finds its three entry points with GetProcAddress
 * and calls them through stdcall pointers. Driven line by line from
 * standard input, one answer line per command, so a test can change the
 * simulated scale between calls:
 *
 *   open PORT BAUD BITS PARITY   -> "open R"
 *   read MODE [FOLDER]           -> "read R WEIGHT" (the weight only when R is 1)
 *   read-nobuffer MODE           -> "read R" (a null weight buffer)
 *   close                        -> "close R"
 *   clipboard                    -> "clipboard TEXT" (the clipboard's CF_TEXT, "-" when none)
 *   set-clipboard TEXT           -> "set-clipboard 1"
 *   pid                          -> "pid N" (this process's number, 8 upper-case hex digits)
 *   file PATH                    -> "file INDEX WRITTEN" (its file index and last write time, as
 *                                   GetFileInformationByHandle tells them; "file -" when it cannot be opened)
 *   quit
 */
#include "driver/z38.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static TAbrePorta abrePorta;
static TFechaPorta fechaPorta;
static TPegaPeso pegaPeso;

static int bindDriver(void)
{
    HMODULE driver = LoadLibraryA("Z38.dll");
    if (driver == NULL) {
        printf("no driver: error %lu\n", (unsigned long)GetLastError());
        return 0;
    }
    abrePorta = (TAbrePorta)(void (*)(void))GetProcAddress(driver, "AbrePorta");
    fechaPorta = (TFechaPorta)(void (*)(void))GetProcAddress(driver, "FechaPorta");
    pegaPeso = (TPegaPeso)(void (*)(void))GetProcAddress(driver, "PegaPeso");
    if (abrePorta == NULL || fechaPorta == NULL || pegaPeso == NULL) {
        printf("entry point missing\n");
        return 0;
    }
    return 1;
}

static void showClipboard(void)
{
    char text[64] = "-";
    if (OpenClipboard(NULL)) {
        HANDLE data = GetClipboardData(CF_TEXT);
        const char *locked = data != NULL ? (const char *)GlobalLock(data) : NULL;
        if (locked != NULL) {
            snprintf(text, sizeof text, "%s", locked);
            GlobalUnlock(data);
        }
        CloseClipboard();
    }
    printf("clipboard %s\n", text);
}

static int setClipboard(const char *text)
{
    const size_t size = strlen(text) + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    char *bytes = memory != NULL ? (char *)GlobalLock(memory) : NULL;
    if (bytes == NULL || !OpenClipboard(NULL))
        return 0;
    memcpy(bytes, text, size);
    GlobalUnlock(memory);
    EmptyClipboard();
    const int set = SetClipboardData(CF_TEXT, memory) != NULL;
    CloseClipboard();
    return set;
}

static void read(int32_t mode, const char *folder, int withBuffer)
{
    /* 8 bytes, as Amostra passes; the bytes after the NUL must stay as they were. */
    char weight[8];
    memset(weight, '#', sizeof weight);
    const int32_t result = pegaPeso(mode, withBuffer ? weight : NULL, folder);
    if (result == Z38_SUCCESS && (memchr(weight, '\0', 6) == NULL || weight[6] != '#' || weight[7] != '#'))
        printf("read %d buffer overrun\n", (int)result);
    else if (result == Z38_SUCCESS)
        printf("read %d %s\n", (int)result, weight);
    else
        printf("read %d\n", (int)result);
}

static void showFile(const char *path)
{
    HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    BY_HANDLE_FILE_INFORMATION info;
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) {
        printf("file -\n");
    } else {
        printf("file %08lX%08lX %08lX%08lX\n", (unsigned long)info.nFileIndexHigh, (unsigned long)info.nFileIndexLow,
               (unsigned long)info.ftLastWriteTime.dwHighDateTime, (unsigned long)info.ftLastWriteTime.dwLowDateTime);
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

int main(void)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    if (!bindDriver())
        return 2;
    printf("ready\n");
    char line[1024];
    while (fgets(line, sizeof line, stdin) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        int a = 0, b = 0, c = 0, d = 0, used = 0;
        if (sscanf(line, "open %d %d %d %d", &a, &b, &c, &d) == 4)
            printf("open %d\n", (int)abrePorta(a, b, c, d));
        else if (sscanf(line, "read-nobuffer %d", &a) == 1)
            read(a, "", 0);
        else if (sscanf(line, "read %d %n", &a, &used) == 1)
            read(a, line + used, 1);
        else if (strcmp(line, "close") == 0)
            printf("close %d\n", (int)fechaPorta());
        else if (strcmp(line, "clipboard") == 0)
            showClipboard();
        else if (strncmp(line, "set-clipboard ", 14) == 0)
            printf("set-clipboard %d\n", setClipboard(line + 14));
        else if (strcmp(line, "pid") == 0)
            printf("pid %08lX\n", (unsigned long)GetCurrentProcessId());
        else if (strncmp(line, "file ", 5) == 0)
            showFile(line + 5);
        else if (strcmp(line, "quit") == 0)
            break;
        else
            printf("unknown command: %s\n", line);
    }
    return 0;
}
