// KWin's virtual desktops, through org_kde_plasma_virtual_desktop_management:
// their order and the current one, read with the windows, in the round trips
// that read them. desktop_plasma.cpp asks; this file knows nothing of the
// windows. Include it after wayland.h.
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

#endif
