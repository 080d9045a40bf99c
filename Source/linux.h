// What the parts of the Linux program share beyond the core: the argument
// vector as the core's command line, and the launch.
#ifndef FRONTLY_LINUX_H
#define FRONTLY_LINUX_H

#include <stdio.h>

#include "frontly.h"

// How the argument vector turned into a command line.
enum ArgumentsResult {
    ARGUMENTS_OK,       // the command line reads back as the arguments
    ARGUMENTS_VERSION,  // --version among the leading options
    ARGUMENTS_INVALID,  // an argument that cannot be carried; the reason is written
};

// Writes into commandLine (a heap block, kept until the process ends) the
// command line that the scanner reads back as exactly these arguments:
// the same options, title and command, each command argument one token.
// frontly's own long options (--cycle, --toggle, --list, --json, --wait,
// --here, --this-workspace) go to options instead. On ARGUMENTS_INVALID, reason holds a message of
// at most 255 characters.
ArgumentsResult BuildCommandLine(int argc, char** argv, char** commandLine, RunOptions* options, char* reason);

// How long --wait waits when it is given no time.
#define DEFAULT_WAIT_SECONDS 10

// Splits text into the arguments it was built from, token by token as the
// scanner reads them, after first when first is not null. Returns a
// NULL-terminated vector on the heap, kept until the process ends.
char** SplitArguments(const char* first, const char* text);

// Writes text to out as one word that a POSIX shell reads back unchanged.
void WriteShellWord(FILE* out, const char* text);

// The process command line that GetCommandLineA returns.
extern char* g_commandLine;
// Set when the command could not be started; main then returns RESULT_FAILED.
extern bool g_launchFailed;

#endif
