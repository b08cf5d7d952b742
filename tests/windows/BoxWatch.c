/*
 * Runs a program with an exact command line, and answers the message boxes
 * it shows as a user would: each box's caption and text are printed
 * ("box CAPTION|TEXT", line breaks as "\n"), then its OK is pressed. Ends
 * with "exit N", N being the program's exit status.
 *
 *   box-watch "Z38.exe 1 0 0 2"
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

struct Search {
    DWORD processId;
    HWND box;
};

static BOOL CALLBACK findBox(HWND window, LPARAM data)
{
    struct Search *search = (struct Search *)data;
    DWORD owner = 0;
    char className[16] = "";
    GetWindowThreadProcessId(window, &owner);
    GetClassNameA(window, className, sizeof className);
    if (owner == search->processId && strcmp(className, "#32770") == 0 && IsWindowVisible(window)) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

static void printEscaped(const char *text)
{
    for (; *text != '\0'; ++text) {
        if (*text == '\n')
            fputs("\\n", stdout);
        else if (*text != '\r')
            putchar(*text);
    }
}

/* The message text of a message box: its static control 0xFFFF. */
static void answer(HWND box)
{
    char caption[256] = "", text[4096] = "";
    GetWindowTextA(box, caption, sizeof caption);
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    printf("box %s|", caption);
    printEscaped(text);
    printf("\n");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc != 2) {
        fprintf(stderr, "usage: box-watch COMMAND-LINE\n");
        return 2;
    }
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, argv[1], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        printf("cannot start: error %lu\n", (unsigned long)GetLastError());
        return 2;
    }
    HWND answered = NULL;
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
        struct Search search = {process.dwProcessId, NULL};
        EnumWindows(findBox, (LPARAM)&search);
        if (search.box != NULL && search.box != answered) {
            answer(search.box);
            answered = search.box;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    printf("exit %lu\n", (unsigned long)status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
