// Placeholder until the Wayland desktops land.
#include "desktop.h"

bool ConnectWayland(Desktop*)
{
    return false;
}
