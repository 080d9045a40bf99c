// The wait for a change of the X11 windows, as the desktop's
// WaitForWindowChange.
#ifndef FRONTLY_X11_EVENTS_H
#define FRONTLY_X11_EVENTS_H

#include "win32.h"

// Blocks until an event tells of a change of the windows or the time is
// up; then reads them again. FALSE when the time ran out.
BOOL WaitForEvents(DWORD milliseconds);

#endif
