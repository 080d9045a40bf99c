// The Linux program's failures: each is one line on standard error, and a
// run that cannot go on ends with RESULT_FAILED.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "failure.h"

static void WriteFailure(const char* format, va_list args)
{
    fflush(stdout);
    fputs("frontly: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

void ShowFailure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteFailure(format, args);
    va_end(args);
}

void Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteFailure(format, args);
    va_end(args);
    exit(RESULT_FAILED);
}
