// Windowed build: the entry point.
#include "frontly.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    g_result = RESULT_NONE;
    ActivateOrLaunch();
    return g_result;
}
