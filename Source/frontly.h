// What the parts of Frontly share: result codes, the search state, and the
// functions of the run sequence, the scanner, the search and the two builds.
#ifndef FRONTLY_H
#define FRONTLY_H

#include "win32.h"

enum {
    RESULT_NONE = 0,      // usage shown, or nothing found and nothing to run
    RESULT_FOUND = 1,     // a matching window was found
    RESULT_LAUNCHED = 2,  // the command was handed to the shell
};

// Every token is read into a buffer of this size: at most 8191 characters.
#define ARG_BUFFER_SIZE 8192
// Size given to each read of a window's class name or title, NUL included.
#define NAME_READ_LIMIT 127

extern const char USAGE_TEXT[];

// Run sequence (run.cpp).
extern int g_result;  // result code, returned as the exit status
void ActivateOrLaunch(void);

// Command-line scanner (scanner.cpp).
const char* SkipProgramName(const char* commandLine);
const char* NextArg(const char* position, char* token);

// Window search (search.cpp).
extern char* g_titlePrefix;  // title must begin with this; null: titles not tested
extern char* g_className;    // class name must equal this; null: classes not tested
extern HWND g_bestWindow;    // best match so far; null: none
extern DWORD g_bestLength;   // length of the best match's compared text
extern bool g_bestVisible;   // whether the best match is visible
BOOL CALLBACK MatchWindowProc(HWND window, LPARAM context);

// Messages, one form per build (console.cpp, windowed.cpp).
void ShowUsage(void);
void ShowLaunchNotice(const char* command);

#endif
