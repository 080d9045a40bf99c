// Placeholder until the GNOME desktop lands.
#include "desktop.h"

bool ConnectGnome(Desktop*)
{
    return false;
}
