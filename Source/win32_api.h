// Declarations of the Win32 types, constants and functions that Frontly
// uses, for desktops other than Windows. Only what the program calls is
// here; an implementation of these functions stands for the desktop.
#ifndef FRONTLY_WIN32_API_H
#define FRONTLY_WIN32_API_H

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned int UINT;
// The fixed widths matter for layout: long is 32 bits on Windows but 64 on most 64-bit Unix
// systems, which would change the structures below.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef char* LPSTR;
typedef const char* LPCSTR;
// As wide as a pointer, so EnumWindows can carry one through to its callback.
typedef intptr_t LPARAM;

// Incomplete types: a handle is a value to compare and pass on, not memory to read. On Wayland it
// holds a window's index plus one, which leaves null for no window.
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct tagWINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT;

// Three 4-byte fields, two 8-byte points and a 16-byte rectangle: 12 + 16 + 16 = 44, without
// padding.
static_assert(sizeof(WINDOWPLACEMENT) == 44, "WINDOWPLACEMENT is 44 bytes on Windows");

// Returning FALSE ends the enumeration early.
typedef BOOL (CALLBACK* WNDENUMPROC)(HWND, LPARAM);

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MINIMIZE 6

#define WPF_RESTORETOMAXIMIZED 2
#define LSFW_UNLOCK 2
#define MB_OK 0

LPSTR WINAPI GetCommandLineA(void);
DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
// Milliseconds, wrapping after about 49.7 days; unsigned subtraction still gives the elapsed time:
// 0x10 - 0xFFFFFFF0 = 32.
DWORD WINAPI GetTickCount(void);

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
// Excludes the terminating null, whereas nMaxCount above includes it.
int WINAPI GetWindowTextLengthA(HWND hWnd);
HWND WINAPI GetForegroundWindow(void);
BOOL WINAPI IsWindowVisible(HWND hWnd);
BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl);
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
BOOL WINAPI UpdateWindow(HWND hWnd);
BOOL WINAPI LockSetForegroundWindow(UINT uLockCode);
BOOL WINAPI SetForegroundWindow(HWND hWnd);
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// A result above 32 means success; it is not a real instance handle.
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                               LPCSTR lpParameters, LPCSTR lpDirectory, int nShowCmd);

// The definition in windowed.cpp ignores all four arguments.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

#endif
