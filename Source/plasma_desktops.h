// KWin's virtual desktops, through org_kde_plasma_virtual_desktop_management:
// their order and the current one, read with the windows, in the round trips
// that read them; where a window is among them, from what KWin says of it,
// and the requests that bring it to the current one. desktop_plasma.cpp
// reads the windows and asks. Include it after wayland.h and
// plasma_protocol.h.
#ifndef FRONTLY_PLASMA_DESKTOPS_H
#define FRONTLY_PLASMA_DESKTOPS_H

#include <stdint.h>

// Notes the global of the desktops' manager, at each connection.
void SeePlasmaDesktops(const char* interface, uint32_t name, uint32_t version);
// Binds the manager, when KWin offers it; KWin announces the desktops in
// answer to the next round trip.
void BindPlasmaDesktops(wl_registry* registry);
// Asks for the state of each desktop announced and not asked for yet;
// answered by the next round trip. Sends no round trip of its own.
void AskForPlasmaDesktops(void);
// Forgets the desktops of a connection that KWin dropped.
void ForgetPlasmaDesktops(void);
// Whether KWin offered the manager.
bool HasPlasmaDesktops(void);
// A desktop's position in KWin's order, from 0; -1 for an id unknown.
int PlasmaDesktopPosition(const char* id);
// The id of the desktop at that position; null when there is none.
const char* PlasmaDesktopId(int position);
// The position of the current desktop; -1 while KWin has not said.
int CurrentPlasmaDesktop(void);

// Where a window is, as org_kde_plasma_window's events tell.
struct DesktopPlacement {
    char* ids;   // from version 8: the ids of its desktops, each ended by a NUL, then a NUL; null: none
    int number;  // before version 8: its desktop, from 0; -1: none said
    bool onAll;  // KWin's on_all_desktops state
};
void EnterDesktop(DesktopPlacement* placement, const char* id);
void LeaveDesktop(DesktopPlacement* placement, const char* id);
// The window's workspace, from 1, and *here, as GetWindowWorkspace tells
// them; byIds: the window's desktops are its ids, else its number.
DWORD PlacementWorkspace(const DesktopPlacement* placement, bool byIds, int* here);
// Asks KWin to put a window that is elsewhere on the current desktop, as
// MoveToCurrentWorkspace does.
BOOL MoveToCurrentDesktop(org_kde_plasma_window* window, const DesktopPlacement* placement, bool byIds);

#endif
