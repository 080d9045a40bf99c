// The Linux program's window functions: the first call finds the desktop,
// and every call goes to it. Wayland comes first when WAYLAND_DISPLAY is
// set, and a compositor that is there but lets frontly manage no windows
// ends the run: XWayland's windows are only some of the user's, so X11 is
// used only without a compositor. FRONTLY_DESKTOP (x11, wayland or gnome)
// allows only the one it names.
#include <stdlib.h>
#include <string.h>

#include "desktop.h"
#include "failure.h"

static Desktop g_desktop;  // the desktop found, once one was needed

static bool IsSet(const char* name)
{
    const char* value = getenv(name);
    return value && *value;
}

static void FindDesktop(void)
{
    const char* forced = getenv("FRONTLY_DESKTOP");
    if (forced && *forced) {
        bool (*connect)(Desktop*) = !strcmp(forced, "x11")       ? ConnectX11
                                    : !strcmp(forced, "wayland") ? ConnectWayland
                                    : !strcmp(forced, "gnome")   ? ConnectGnome
                                                                 : NULL;
        if (!connect)
            Fail("FRONTLY_DESKTOP is '%s'; it may be x11, wayland or gnome", forced);
        if (!connect(&g_desktop)) {
            const char* refusal = connect == ConnectWayland ? WaylandRefusal() : NULL;
            if (refusal)
                Fail("%s", refusal);
            Fail("the %s desktop that FRONTLY_DESKTOP names cannot be reached", forced);
        }
        return;
    }

    // GNOME Shell offers neither Wayland protocol, so in a GNOME session it
    // is asked first, which spares a connection to the compositor.
    if (IsSet("WAYLAND_DISPLAY")) {
        bool gnome = IsGnomeOnWayland();
        if ((gnome && ConnectGnome(&g_desktop)) || ConnectWayland(&g_desktop) || (!gnome && ConnectGnome(&g_desktop)))
            return;
        const char* refusal = WaylandRefusal();
        if (refusal)
            Fail("%s", refusal);
    }
    if (IsSet("DISPLAY") && ConnectX11(&g_desktop))
        return;

    if (IsSet("DISPLAY"))
        Fail("cannot connect to the X display '%s'", getenv("DISPLAY"));
    if (IsSet("WAYLAND_DISPLAY"))
        Fail("cannot connect to the Wayland compositor at '%s', and DISPLAY is not set", getenv("WAYLAND_DISPLAY"));
    Fail("no desktop: neither WAYLAND_DISPLAY nor DISPLAY is set");
}

// The desktop, found at the first call that needs one.
static Desktop* TheDesktop(void)
{
    if (!g_desktop.EnumWindows)
        FindDesktop();
    return &g_desktop;
}

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    return TheDesktop()->EnumWindows(lpEnumFunc, lParam);
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount)
{
    return g_desktop.GetClassNameA(hWnd, lpClassName, nMaxCount);
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    return g_desktop.GetWindowTextA(hWnd, lpString, nMaxCount);
}

int WINAPI GetWindowTextLengthA(HWND hWnd)
{
    return g_desktop.GetWindowTextLengthA(hWnd);
}

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    return g_desktop.IsWindowVisible(hWnd);
}

BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl)
{
    return g_desktop.GetWindowPlacement(hWnd, lpwndpl);
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    return g_desktop.ShowWindow(hWnd, nCmdShow);
}

BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    return g_desktop.SetForegroundWindow(hWnd);
}

HWND WINAPI GetForegroundWindow(void)
{
    return g_desktop.GetForegroundWindow();
}

BOOL IsStackingOrder(void)
{
    return g_desktop.stacked;
}

BOOL WaitForWindowChange(DWORD milliseconds)
{
    return g_desktop.WaitForWindowChange(milliseconds);
}

void PlanSearch(const SearchPlan& plan)
{
    Desktop* desktop = TheDesktop();
    if (desktop->PlanSearch)
        desktop->PlanSearch(plan);
}

DWORD GetWindowWorkspace(HWND window, int* here)
{
    if (!g_desktop.GetWindowWorkspace) {
        *here = HERE_UNKNOWN;
        return 0;
    }
    return g_desktop.GetWindowWorkspace(window, here);
}

BOOL MoveToCurrentWorkspace(HWND window)
{
    return g_desktop.MoveToCurrentWorkspace ? g_desktop.MoveToCurrentWorkspace(window) : FALSE;
}

const char* WorkspacesMissing(void)
{
    return TheDesktop()->noWorkspaces;
}

// X servers and compositors repaint by themselves, and have no foreground
// lock that another client could release.
BOOL WINAPI InvalidateRect(HWND, const RECT*, BOOL)
{
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND)
{
    return TRUE;
}

BOOL WINAPI LockSetForegroundWindow(UINT)
{
    return TRUE;
}
