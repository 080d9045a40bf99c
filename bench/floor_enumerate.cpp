// Floor: starts, enumerates the top-level windows and reads each title
// once, as any program that picks the shortest matching title must.
#include <windows.h>

static BOOL CALLBACK ReadTitle(HWND window, LPARAM)
{
    char title[127];
    GetWindowTextA(window, title, sizeof title);
    return TRUE;
}

int main()
{
    EnumWindows(ReadTitle, 0);
    return 0;
}
