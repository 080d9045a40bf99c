// What the parts of Frontly share: result codes, the search state, and the
// functions of the run sequence, the scanner, the search and the two builds.
#ifndef FRONTLY_H
#define FRONTLY_H

#include "win32.h"

enum {
    RESULT_NONE = 0,      // usage shown, or nothing found and nothing to run
    RESULT_FOUND = 1,     // a matching window was found
    RESULT_LAUNCHED = 2,  // the command was handed to the shell
    RESULT_FAILED = 3,    // (Linux) the run could not do its job; a message says why
};

// Every token is read into a buffer of this size: at most 8191 characters.
#define ARG_BUFFER_SIZE 8192
// Size given to each read of a window's class name or title, NUL included.
#define NAME_READ_LIMIT 127

extern const char USAGE_TEXT[];

// Run sequence (run.cpp).
extern int g_result;  // result code, returned as the exit status
void ActivateOrLaunch(void);
// Reads the leading options and the title, from the position after the
// program's name, into the query, each token through arg (ARG_BUFFER_SIZE
// bytes); returns the command that follows, or null when the usage was
// shown and the run is over.
const char* ReadQuery(const char* position, char* arg);
// Restores the window if it is minimised and brings it to the front;
// false, doing nothing, when it has gone.
bool BringForward(HWND window);
// Hands the command to the shell: its first token is the program or file,
// the rest its parameters, run in the current directory. Returns whether
// the shell took it; nothing is reported.
bool Launch(const char* command);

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

// What a run may be asked beyond bringing one window forward (modes.cpp).
// So far these are options of the Linux program only.
struct RunOptions {
    bool cycle;              // --cycle: move on through the matching windows
    bool toggle;             // --toggle: minimise the match when it is active
    bool list;               // --list: print the matching windows instead
    bool json;               // --json: the list as JSON
    DWORD waitMilliseconds;  // --wait: how long to wait for a new window; 0: no wait
    bool here;               // --here: bring the window to the current workspace
    bool thisWorkspace;      // --this-workspace: only windows here can match
};
extern RunOptions g_options;
// One whole run with the options, from the process command line to
// g_result; without them, the plain run.
void RunWithOptions(void);

// A window that matches the query, as the modes rank them.
struct RankedWindow {
    HWND window;
    DWORD length;  // of the compared text, as the search measures it
    DWORD place;   // in the desktop's order, the first 0
    bool visible;
};

// Prints the ranked windows, one a line, or as JSON (listing.cpp), but
// those that have gone since; chosen is the window the query would
// activate, or null. Returns how many were printed, or -1 when a title was
// too long to hold.
int WriteWindowList(const RankedWindow* windows, DWORD count, HWND chosen, bool json);

// What the modes ask of the desktop beyond the Win32 calls. Whether
// EnumWindows gives the stacking order, topmost first; if not, it gives
// the desktop's own order, from the active window on.
BOOL IsStackingOrder(void);
// Waits until the desktop's windows may have changed, at most the time
// given; then EnumWindows lists them as they are. A window keeps its HWND.
// Returns FALSE when the time ran out.
BOOL WaitForWindowChange(DWORD milliseconds);

// What the callbacks of the enumerations from now on read of each window.
// With neither classes nor titles they read everything, as the list does.
struct SearchPlan {
    bool classes;     // the class names
    bool titles;      // the title
    bool stopsEarly;  // the enumeration ends at the first visible window that passes
};
// Lets the desktop read ahead no further than the plan needs.
void PlanSearch(const SearchPlan& plan);

// Where a window is among the desktop's workspaces.
enum {
    HERE_UNKNOWN = -1,  // the desktop does not say
    HERE_NO = 0,        // on another workspace
    HERE_YES = 1,       // on the current workspace, or on every one
};
// The window's workspace, from 1 in the desktop's own order; 0 for a window
// on every workspace, and where the desktop names none it has (a number
// out of its range). Sets *here to one of HERE_*.
DWORD GetWindowWorkspace(HWND window, int* here);
// Moves a window that is on another workspace to the current one, where
// it is then activated; one here or on every workspace stays as it is.
// FALSE when it could not be moved.
BOOL MoveToCurrentWorkspace(HWND window);
// Null where the desktop can tell where its windows are and move them;
// otherwise why it cannot, as a message.
const char* WorkspacesMissing(void);

// Messages, one form per build (console.cpp, windowed.cpp, linux.cpp).
void ShowUsage(void);
void ShowLaunchNotice(const char* command);
// A run that cannot do its job says why (failure_linux.cpp).
void ShowFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
