// Windowed build: the usage text in a message box, and no launch notice. It
// writes nothing to standard output or standard error.
#include "frontly.h"

void ShowUsage(void)
{
    MessageBoxA(NULL, USAGE_TEXT, "Frontly help", MB_OK);
}

void ShowLaunchNotice(const char*)
{
}
