// Console build: the usage text and the launch notice on standard output.
#include <stdio.h>
#include <string.h>

#include "frontly.h"

void ShowUsage(void)
{
    printf("\n%s\n\n", USAGE_TEXT);
}

#ifdef _WIN32
// Writes the notice to the console as UTF-16, so that the command shows as
// typed whatever the console's code page; the code page belongs to the
// user's shell and is left as it is. Returns false when standard output is
// not a console.
static bool WriteNoticeToConsole(const char* command)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(output, &mode))
        return false;

    // The command is part of the command line, which has at most 32767
    // UTF-16 units with its NUL; the rest holds "Run: '" and "'\r\n".
    static WCHAR notice[6 + 32767 + 3];
    const int start = 6;
    memcpy(notice, L"Run: '", start * sizeof(WCHAR));
    // CP_ACP: UTF-8 where the manifest's code page is honoured, the
    // system's code page on older Windows, as GetCommandLineA gave it.
    int length = MultiByteToWideChar(CP_ACP, 0, command, -1, notice + start, 32767);
    if (length > 0)
        --length;
    WCHAR* end = notice + start + length;
    end[0] = L'\'';
    end[1] = L'\r';
    end[2] = L'\n';
    DWORD written;
    WriteConsoleW(output, notice, (DWORD)(start + length + 3), &written, NULL);
    return true;
}
#endif

void ShowLaunchNotice(const char* command)
{
#ifdef _WIN32
    if (WriteNoticeToConsole(command))
        return;
#endif
    // Redirected: the command's own bytes, UTF-8 on current Windows.
    printf("Run: '%s'\n", command);
}
