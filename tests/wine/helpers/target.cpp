// Launch target: records the command line, the current directory and the
// show state it was started with in target.log beside itself, then exits.
// The texts are read through the wide functions and written as UTF-8, so
// the record holds exactly the characters the program was given.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    WCHAR* slash = wcsrchr(path, L'\\');
    if (!length || length >= MAX_PATH - 16 || !slash)
        return 1;
    wcscpy(slash + 1, L"target.log.part");

    WCHAR directory[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, directory);
    STARTUPINFOW startup;
    GetStartupInfoW(&startup);
    static WCHAR record[32768 + MAX_PATH + 32];
    int count = swprintf(record, sizeof record / sizeof record[0], L"%ls\n%ls\n%d\n", GetCommandLineW(), directory,
                         (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1);
    static char bytes[4 * sizeof record / sizeof record[0]];
    int size = count > 0 ? WideCharToMultiByte(CP_UTF8, 0, record, count, bytes, sizeof bytes, NULL, NULL) : 0;

    HANDLE log = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (log == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written;
    WriteFile(log, bytes, (DWORD)size, &written, NULL);
    CloseHandle(log);

    // Renamed once complete, so a reader never sees half a record.
    WCHAR done[MAX_PATH];
    wcscpy(done, path);
    done[wcslen(done) - wcslen(L".part")] = L'\0';
    MoveFileExW(path, done, MOVEFILE_REPLACE_EXISTING);
    return 0;
}
