// Launch target: records the command line, the current directory and the
// show state it was started with in target.log beside itself, then exits.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    if (!length || !slash)
        return 1;
    strcpy(slash + 1, "target.log.part");

    char directory[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, directory);
    FILE* log = fopen(path, "wb");
    if (!log)
        return 1;
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    fprintf(log, "%s\n%s\n%d\n", GetCommandLineA(), directory,
            (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1);
    fclose(log);

    char done[MAX_PATH];
    strcpy(done, path);
    done[strlen(done) - strlen(".part")] = '\0';
    MoveFileExA(path, done, MOVEFILE_REPLACE_EXISTING);
    return 0;
}
