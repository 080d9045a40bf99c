// A substitute for the Windows desktop, for the host tests: top-level
// windows in their stacking order, the foreground window, the process
// command line and current directory, a clock, and a record of every call
// the program makes, in order.
#ifndef FRONTLY_SUBSTITUTE_DESKTOP_H
#define FRONTLY_SUBSTITUTE_DESKTOP_H

#include <string>
#include <vector>

#include "frontly.h"

// As on Windows, the show state of a live window is SW_SHOWNORMAL,
// SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED, never SW_HIDE: whether a window is
// hidden is its WS_VISIBLE style alone, and a hidden window keeps the show
// state it would come back in.
struct SubstituteWindow {
    std::string className;
    std::string title;
    UINT showCmd = SW_SHOWNORMAL;
    UINT flags = 0;
    bool visible = true;            // WS_VISIBLE
    bool classUnreadable = false;   // GetClassNameA fails and writes nothing
    bool titleUnreadable = false;   // GetWindowTextA fails and writes nothing
    bool placementFails = false;    // GetWindowPlacement fails and writes nothing
    DWORD workspace = 1;            // from 1; 0: on every workspace
};

// Starts a new process: the program's module state as the loader leaves it
// (all zero), an empty desktop, the given command line, directory C:\Work.
void StartProcess(const std::string& commandLine);

// Adds a top-level window below those already added; returns its handle.
// A show state the platform never reports aborts the test program.
HWND AddWindow(const SubstituteWindow& window);
HWND AddWindow(const std::string& className, const std::string& title);
// Adds a window on top of the others once the clock reaches the time, in
// milliseconds from the start; it does not take the foreground.
void AddWindowLater(const SubstituteWindow& window, DWORD milliseconds);

// Starts another process on the same desktop, as a second press of a key
// does: fresh module state and calls, the windows as the last run left them.
void StartAnotherProcess(const std::string& commandLine);

// As on Windows, SetForegroundWindow raises the window to the top and makes
// it the foreground window, going to its workspace as the desktops do; SW_MINIMIZE minimises it and hands the
// foreground to the next window down that is visible and not minimised.
void SetForegroundWindowOf(HWND window);
HWND ForegroundWindow();
const SubstituteWindow& WindowState(HWND window);
// The windows, topmost first.
std::vector<HWND> StackingOrder();
// A desktop without a stacking order, as wlroots compositors are: windows
// are listed in the order they were added, from the foreground one on.
void UseListingOrder();

// Workspaces, as on X11 and KDE: the current one is 1 until set; a window
// on a workspace past the last counts as on none of them. Without
// workspaces, as on wlroots, the desktop cannot say where a window is.
void SetWorkspaces(DWORD count, DWORD current);
void UseNoWorkspaces();
DWORD CurrentWorkspace();
// What the program last told the desktop it would read.
SearchPlan LastSearchPlan();

void SetCurrentDirectoryText(const std::string& directory);
void MakeCurrentDirectoryUnreadable();
void MakeEnumerationFail();

// The calls made so far, as "Name(arguments)": windows as W1, W2, ... in the
// order added, texts in double quotes, null pointers as NULL.
const std::vector<std::string>& Calls();
// The same without the search's reads: class names, titles, visibility.
std::vector<std::string> CallsBesidesReads();
std::string WindowName(HWND window);

// The file and the parameters of the last ShellExecuteA call, as given.
struct ShellExecuteCall {
    bool made = false;
    std::string file;
    std::string parameters;
};
ShellExecuteCall LastShellExecute();

#endif
