// Console build: entry point, and the usage text and launch notice on
// standard output.
#include <stdio.h>

#include "frontly.h"

void ShowUsage(void)
{
    printf("\n%s\n\n", USAGE_TEXT);
}

void ShowLaunchNotice(const char* command)
{
    printf("Run: '%s'\n", command);
}

int main()
{
    g_result = RESULT_NONE;
    ActivateOrLaunch();
    return g_result;
}
