// Runs a function with standard output and standard error sent nowhere:
// a fuzz target's runs would otherwise fill the log with what the program
// prints (lists, failures) a million times over.
#ifndef FRONTLY_QUIET_OUTPUT_H
#define FRONTLY_QUIET_OUTPUT_H

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

template <typename Run>
void WithoutOutput(Run run)
{
    fflush(stdout);
    int savedOutput = dup(STDOUT_FILENO), savedError = dup(STDERR_FILENO);
    int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
    run();
    fflush(stdout);
    dup2(savedOutput, STDOUT_FILENO);
    dup2(savedError, STDERR_FILENO);
    close(savedOutput);
    close(savedError);
    close(nowhere);
}

#endif
