// The order of the X11 windows, topmost first, read into the store
// (x11_reads.h), and what the window manager says beside it.
#ifndef FRONTLY_X11_STACKING_H
#define FRONTLY_X11_STACKING_H

#include "x11_xcb.h"

// _NET_ACTIVE_WINDOW at the last reading of the list, or without a window
// manager the top-level window that holds the focus, once g_activeRead.
extern xcb_window_t g_activeId;
extern bool g_activeRead;

// Sends the reads of the window manager's list, the active window and the
// current desktop, all answered together.
void SendListReads(void);
// Whether an EWMH window manager runs, given the read of the root's
// _NET_SUPPORTING_WM_CHECK sent before SendListReads; if so, its list is
// read into the order, else the store is left empty.
bool IsManaged(xcb_get_property_cookie_t rootCheck);
// Without an EWMH window manager: the top-level windows into the order.
void ReadTopLevelWindows(void);
// Reads the windows into the order again, as the window manager lists them
// or as they are under the root.
void ReadWindows(void);
// _NET_CURRENT_DESKTOP and _NET_NUMBER_OF_DESKTOPS at the last reading of
// the list, or NO_DESKTOP where the window manager gives none.
uint32_t CurrentDesktop(void);
uint32_t DesktopCount(void);

#endif
