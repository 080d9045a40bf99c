// The Win32 names Frontly calls: the platform's own headers on Windows,
// our own declarations of the same names everywhere else.
#ifndef FRONTLY_WIN32_H
#define FRONTLY_WIN32_H

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include "win32_api.h"
#endif

#endif
