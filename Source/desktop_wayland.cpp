// The Wayland desktop: the window-management families frontly knows, in
// order of preference, handed to the connection (wayland.cpp). KDE's comes
// first: a compositor offering both gets it.
#include "desktop.h"
#include "wayland.h"

static const WaylandFamily* const FAMILIES[] = {&PLASMA_FAMILY, &WLROOTS_FAMILY};

bool ConnectWayland(Desktop* desktop)
{
    return ConnectFamilies(desktop, FAMILIES, sizeof FAMILIES / sizeof FAMILIES[0]);
}

const char* WaylandRefusal(void)
{
    return FamiliesRefusal();
}
