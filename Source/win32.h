// The Win32 names Frontly calls: the platform's own headers on Windows,
// our own declarations of the same names everywhere else.
#ifndef FRONTLY_WIN32_H
#define FRONTLY_WIN32_H

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
// SHELL32 is loaded on the first launch, by shell_win32.cpp.
#define ShellExecuteA LazyShellExecuteA
HINSTANCE WINAPI LazyShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                   LPCSTR lpDirectory, INT nShowCmd);
#else
#include "win32_api.h"
#endif

#endif
