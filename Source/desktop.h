// What a Linux desktop gives Frontly: the window functions that the search,
// the activation and the modes call, with the meaning they have on Windows.
// Each desktop implements them in its own file, in its own world's names,
// and fills a Desktop with them when it can reach its display;
// desktop_linux.cpp tries each in turn at the first call and forwards to
// the one it found.
//
// EnumWindows gives the windows topmost first, where the desktop has a
// stacking order (stacked), else in its own order from the active window
// on. An HWND names one window for the whole run, and none other, even
// after WaitForWindowChange. GetClassNameA may give several class names
// (instance and class on X11), each ended by a NUL, and returns the bytes
// written before the last NUL. A window that has gone reads as empty texts,
// hidden, and a zeroed placement. PlanSearch tells a desktop what the next
// enumeration will read, so that it reads ahead no further.
#ifndef FRONTLY_DESKTOP_H
#define FRONTLY_DESKTOP_H

#include "frontly.h"

struct Desktop {
    BOOL (*EnumWindows)(WNDENUMPROC enumProc, LPARAM context);
    int (*GetClassNameA)(HWND window, LPSTR names, int size);
    // The first size - 1 bytes of the title; the search reads 126 of them,
    // the list the whole title, GetWindowTextLengthA bytes.
    int (*GetWindowTextA)(HWND window, LPSTR title, int size);
    int (*GetWindowTextLengthA)(HWND window);
    BOOL (*IsWindowVisible)(HWND window);
    // Fills showCmd (SW_SHOWMINIMIZED for a minimised window) and flags
    // (WPF_RESTORETOMAXIMIZED for a window that was maximised).
    BOOL (*GetWindowPlacement)(HWND window, WINDOWPLACEMENT* placement);
    // Restores a minimised window, SW_SHOWMAXIMIZED or SW_SHOWNORMAL, or
    // minimises one, SW_MINIMIZE, where the desktop lets it.
    BOOL (*ShowWindow)(HWND window, int show);
    // Activates the window, switching to its workspace, and returns once
    // the request has reached the display server.
    BOOL (*SetForegroundWindow)(HWND window);
    // The active window; null when there is none.
    HWND (*GetForegroundWindow)(void);
    // Blocks until the windows may have changed (one was mapped, closed or
    // retitled), or the time is up; then reads them again. FALSE when the
    // time ran out.
    BOOL (*WaitForWindowChange)(DWORD milliseconds);
    // As in frontly.h; null where the desktop reads as it is asked.
    void (*PlanSearch)(const SearchPlan& plan);
    // As in frontly.h. A desktop that cannot tell where its windows are
    // leaves both null and says why in noWorkspaces.
    DWORD (*GetWindowWorkspace)(HWND window, int* here);
    BOOL (*MoveToCurrentWorkspace)(HWND window);
    const char* noWorkspaces;
    bool stacked;  // EnumWindows gives the stacking order
};

// Each returns false when its desktop is not there. One that is there but
// cannot serve (GNOME Shell without our extension) ends the run with Fail.
bool ConnectWayland(Desktop* desktop);  // wlroots and KDE window management protocols
// After ConnectWayland failed: why the compositor it reached lets frontly
// manage no windows, as a message; null when no compositor was there.
const char* WaylandRefusal(void);
bool ConnectGnome(Desktop* desktop);    // GNOME Shell, through our extension
bool IsGnomeOnWayland(void);            // what the session says it is
bool ConnectX11(Desktop* desktop);

#endif
