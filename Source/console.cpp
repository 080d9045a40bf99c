// Console build: the entry point.
#include "frontly.h"

int main()
{
    g_result = RESULT_NONE;
    ActivateOrLaunch();
    return g_result;
}
