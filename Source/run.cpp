// The run sequence: read the options and the title, search the top-level
// windows, then bring the match to the front or hand the command to the shell.
#include <stdlib.h>
#include <string.h>

#include "frontly.h"

int g_result;

const char USAGE_TEXT[] =
    "Frontly release 1.1  - Program activater / launcher for Windows NT\n"
    "Copyright (c) 2026 the Frontly developers; free software under the MIT licence.\n"
    "Options, examples and exit status: see README.txt in the Frontly release zip.\n"
    "\n"
    "Activate the existing program or if it is not currently loaded, launch a new instance.\n"
    "\n"
    "Usage: Frontly \"title\" cmdline\n"
    "\n"
    "title  \t= Window title prefix of the window to activate.\n"
    "cmdline\t= Command line to run (or file name to open) if the window is not found\n";

// Replaces a query text with a heap copy of value, kept until the process
// ends. A copy that cannot be made counts as a value not given.
static void SetQueryText(char** query, const char* value)
{
    size_t size = strlen(value) + 1;
    char* copy = static_cast<char*>(malloc(size));
    if (!copy)
        return;
    memcpy(copy, value, size);
    *query = copy;
}

bool BringForward(HWND window)
{
    // Zeroed first: the platform never reports SW_HIDE for a live window,
    // so a record left empty means the window has gone.
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    if (placement.showCmd == SW_HIDE)
        return false;

    if (placement.showCmd == SW_SHOWMINIMIZED) {
        InvalidateRect(window, NULL, TRUE);
        ShowWindow(window, (placement.flags & WPF_RESTORETOMAXIMIZED) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    LockSetForegroundWindow(LSFW_UNLOCK);
    SetForegroundWindow(window);
    return true;
}

// Returns false, doing nothing, when the best match is hidden: a hidden
// window is never brought forward, and its program is started again instead.
static bool Activate(HWND window)
{
    g_result = RESULT_FOUND;
    return g_bestVisible && BringForward(window);
}

bool Launch(const char* command)
{
    char file[ARG_BUFFER_SIZE];
    char directory[MAX_PATH];

    ShowLaunchNotice(command);
    g_result = RESULT_LAUNCHED;
    LockSetForegroundWindow(LSFW_UNLOCK);

    // A directory that cannot be read or does not fit goes to the shell as
    // none, so the program starts in the shell's default directory.
    DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
    const char* launchDirectory = (length > 0 && length < MAX_PATH) ? directory : NULL;

    const char* parameters = NextArg(command, file);
    // The shell reports success as a value above 32.
    return (intptr_t)ShellExecuteA(NULL, NULL, file, parameters, launchDirectory, SW_SHOWNORMAL) > 32;
}

const char* ReadQuery(const char* p, char* arg)
{
    // Leading options: '/' or '-', one character, then its value.
    while (*p == '/' || *p == '-') {
        ++p;
        char option = *p;
        if (option == '\0')
            break;
        if (option >= 'a' && option <= 'z')
            option = (char)(option - ('a' - 'A'));
        p = NextArg(p + 1, arg);

        if (option == 'T') {
            SetQueryText(&g_titlePrefix, arg);
        } else if (option == 'C') {
            SetQueryText(&g_className, arg);
        } else if (option == '?' || option == 'H') {
            ShowUsage();
            return NULL;
        }
    }

    // With no window named by an option, the next token is the title; an
    // empty one names no window.
    if (!g_titlePrefix && !g_className) {
        p = NextArg(p, arg);
        if (arg[0] != '\0')
            SetQueryText(&g_titlePrefix, arg);
    }
    return p;
}

// One whole run, from the process command line to g_result.
void ActivateOrLaunch(void)
{
    // The token buffer stays in this frame for the whole run, above the
    // launch's: Wine's SHELL32 overruns the stack with a very long file
    // name, and what that overrun meets must stay the same.
    char arg[ARG_BUFFER_SIZE];
    const char* command = ReadQuery(SkipProgramName(GetCommandLineA()), arg);
    if (!command)
        return;
    if (!g_titlePrefix && !g_className) {
        if (*command == '\0')
            ShowUsage();
        else
            Launch(command);
        return;
    }

    g_bestWindow = NULL;
    EnumWindows(MatchWindowProc, 0);
    if (g_bestWindow && Activate(g_bestWindow))
        return;
    if (*command != '\0')
        Launch(command);
}
