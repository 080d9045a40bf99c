// Runner: starts a program with an exact command line, in a given current
// directory, and exits with its exit status.
//
//   runner <job-file>
//
// The job file holds the current directory on its first line, the file for
// the program's standard output on the second (empty: none), the show state
// to start it with on the third (empty: the default), the program file on
// the fourth (empty: taken from the command line, as Windows does), and then,
// to the end of the file, the command line byte for byte. Exit status 255: the program
// could not be started or did not end within 30 seconds.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

int main(int argc, char** argv)
{
    if (argc != 2)
        return 255;
    static char job[65536];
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
    if (!application)
        return 255;

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    HANDLE outputFile = INVALID_HANDLE_VALUE;
    if (output[0]) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
        outputFile = CreateFileA(output, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, NULL);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = outputFile;
        startup.hStdError = outputFile;
    }
    if (show[0]) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = (WORD)atoi(show);
    }

    PROCESS_INFORMATION process;
    if (!CreateProcessA(application[0] ? application : NULL, rest, NULL, NULL, TRUE, 0, NULL, directory, &startup, &process))
        return 255;
    DWORD status = 255;
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, 255);
    if (outputFile != INVALID_HANDLE_VALUE)
        CloseHandle(outputFile);
    return (int)status;
}
