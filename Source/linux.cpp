// Linux program: the entry point, and the version on standard output.
#include <stdio.h>

#include "failure.h"
#include "linux.h"

int main(int argc, char** argv)
{
    char reason[256];
    switch (BuildCommandLine(argc, argv, &g_commandLine, &g_options, reason)) {
    case ARGUMENTS_VERSION:
        puts("frontly " FRONTLY_VERSION);
        return RESULT_NONE;
    case ARGUMENTS_INVALID:
        Fail("%s", reason);
    case ARGUMENTS_OK:
        break;
    }
    g_result = RESULT_NONE;
    RunWithOptions();
    return g_launchFailed ? RESULT_FAILED : g_result;
}
