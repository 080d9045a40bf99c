// Placeholder until the X11 desktop lands.
#include "desktop.h"

bool ConnectX11(Desktop*)
{
    return false;
}
