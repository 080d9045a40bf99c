// Runner: starts a program with an exact command line, in a given current
// directory, and exits with its exit status. Everything goes through the
// wide functions, so that no text passes through the ANSI code page.
//
//   runner <job-file>
//
// The job file is UTF-8. Its lines are:
//   1. the current directory;
//   2. the file for the program's standard output and error (empty: none);
//   3. the show state to start it with (empty: the default);
//   4. the program file (empty: taken from the command line, as Windows does);
//   5. the program's console: empty for the runner's own, or
//      "<code page> <screen-file>" for a new console with that output code
//      page, whose screen is written to screen-file as UTF-8 once the
//      program has ended, followed by the console's settings before and
//      after the run;
// and then, to the end of the file, the command line. Exit status 255: the
// program could not be started or did not end within 30 seconds.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The longest command line Windows takes, with its NUL.
#define COMMAND_LINE_SIZE 32768

static char* NextLine(char** text)
{
    char* line = *text;
    char* end = strchr(line, '\n');
    if (!end)
        return NULL;
    *end = '\0';
    *text = end + 1;
    return line;
}

// The UTF-16 form of a text of the job file, kept until the runner ends.
static WCHAR* Wide(const char* text)
{
    size_t size = strlen(text) + 1;
    WCHAR* wide = (WCHAR*)malloc(size * sizeof(WCHAR));
    if (!wide || !MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, (int)size))
        exit(255);
    return wide;
}

static HANDLE OpenConsoleBuffer(const WCHAR* name)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, NULL);
}

// Describes the console settings that the program could change.
static int DescribeConsole(HANDLE screen, const char* when, char* text)
{
    DWORD mode = 0;
    GetConsoleMode(screen, &mode);
    return sprintf(text, "%s: code pages %u %u, output mode %lu\n", when, GetConsoleOutputCP(), GetConsoleCP(),
                   (unsigned long)mode);
}

// Writes what the console shows, one line a row without the blanks at its
// end, then the settings before the run and now.
static void SaveScreen(HANDLE screen, const WCHAR* path, const char* before)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info))
        return;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    static WCHAR row[4096];
    static char text[4 * 4096 + 2];
    DWORD written;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        COORD start = {0, y};
        DWORD length = 0;
        ReadConsoleOutputCharacterW(screen, row, (DWORD)info.dwSize.X, start, &length);
        while (length > 0 && row[length - 1] == L' ')
            --length;
        int bytes = WideCharToMultiByte(CP_UTF8, 0, row, (int)length, text, sizeof text - 2, NULL, NULL);
        text[bytes] = '\n';
        WriteFile(file, text, (DWORD)bytes + 1, &written, NULL);
    }
    WriteFile(file, before, (DWORD)strlen(before), &written, NULL);
    int bytes = DescribeConsole(screen, "after", text);
    WriteFile(file, text, (DWORD)bytes, &written, NULL);
    CloseHandle(file);
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 255;
    static char job[4 * COMMAND_LINE_SIZE];
    FILE* file = fopen(argv[1], "rb");
    if (!file)
        return 255;
    size_t size = fread(job, 1, sizeof job - 1, file);
    fclose(file);
    job[size] = '\0';

    char* rest = job;
    char* directory = NextLine(&rest);
    char* output = NextLine(&rest);
    char* show = NextLine(&rest);
    char* application = show ? NextLine(&rest) : NULL;
    char* console = application ? NextLine(&rest) : NULL;
    if (!console)
        return 255;

    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    HANDLE outputFile = INVALID_HANDLE_VALUE;
    if (output[0]) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
        outputFile = CreateFileW(Wide(output), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, NULL);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = outputFile;
        startup.hStdError = outputFile;
    }
    HANDLE screen = INVALID_HANDLE_VALUE;
    const WCHAR* screenFile = NULL;
    static char before[256];
    if (console[0]) {
        char* space = strchr(console, ' ');
        if (!space)
            return 255;
        *space = '\0';
        screenFile = Wide(space + 1);
        FreeConsole();
        if (!AllocConsole() || !SetConsoleOutputCP((UINT)atoi(console)))
            return 255;
        screen = OpenConsoleBuffer(L"CONOUT$");
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = OpenConsoleBuffer(L"CONIN$");
        startup.hStdOutput = screen;
        startup.hStdError = screen;
        DescribeConsole(screen, "before", before);
    }
    if (show[0]) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = (WORD)atoi(show);
    }

    PROCESS_INFORMATION process;
    if (!CreateProcessW(application[0] ? Wide(application) : NULL, Wide(rest), NULL, NULL, TRUE, 0, NULL,
                        Wide(directory), &startup, &process))
        return 255;
    DWORD status = 255;
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, 255);
    if (outputFile != INVALID_HANDLE_VALUE)
        CloseHandle(outputFile);
    if (screenFile)
        SaveScreen(screen, screenFile, before);
    return (int)status;
}
