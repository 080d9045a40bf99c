// Windows programs: SHELL32 is loaded only when a command is launched, so
// that activating a window, the common case, costs no more than the
// enumeration. It is loaded by its full path in the system directory, never
// through the DLL search path.
#include "win32.h"

typedef HINSTANCE(WINAPI* ShellExecuteProc)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

HINSTANCE WINAPI LazyShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                   LPCSTR lpDirectory, INT nShowCmd)
{
    static const char kShell32[] = "\\shell32.dll";
    char path[MAX_PATH + sizeof kShell32];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return NULL;
    lstrcpyA(path + length, kShell32);

    // A shell that cannot be loaded is a launch the shell refused.
    HMODULE shell32 = LoadLibraryA(path);
    FARPROC proc = shell32 ? GetProcAddress(shell32, "ShellExecuteA") : NULL;
    if (!proc)
        return NULL;
    ShellExecuteProc shellExecute = reinterpret_cast<ShellExecuteProc>(reinterpret_cast<void (*)(void)>(proc));
    return shellExecute(hwnd, lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd);
}
