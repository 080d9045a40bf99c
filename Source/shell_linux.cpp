// The Linux program's process services: its command line, the clock, and
// the launch. A program, named by a path or found on PATH, starts with its
// arguments in a session of its own, so that it outlives frontly; anything
// else that exists, or a URL, opens with the desktop's default application
// through xdg-open. frontly never waits for what it started, and neither
// does anyone who reads frontly's output.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "linux.h"

extern char** environ;

char* g_commandLine;
bool g_launchFailed;

LPSTR WINAPI GetCommandLineA(void)
{
    return g_commandLine;
}

// There is no directory to hand over: a launched program inherits frontly's
// current directory, whatever its length.
DWORD WINAPI GetCurrentDirectoryA(DWORD, LPSTR)
{
    return 0;
}

DWORD WINAPI GetTickCount(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (DWORD)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static bool IsExecutableFile(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// Finds a program as a shell would: a name with a slash is a path, any
// other name is looked up on PATH, where an empty entry is the current
// directory. Returns null when there is none.
static const char* FindProgram(const char* name, char* path)
{
    if (strchr(name, '/'))
        return IsExecutableFile(name) ? name : NULL;
    const char* dirs = getenv("PATH");
    if (!dirs)
        dirs = "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t length = strcspn(dirs, ":");
        int written = length ? snprintf(path, PATH_MAX, "%.*s/%s", (int)length, dirs, name)
                             : snprintf(path, PATH_MAX, "%s", name);
        if (written > 0 && written < PATH_MAX && IsExecutableFile(path))
            return path;
        if (dirs[length] == '\0')
            return NULL;
        dirs += length + 1;
    }
}

// A URL begins with a scheme: a letter, then letters, digits, '+', '-' or
// '.', then ':'.
static bool HasUrlScheme(const char* text)
{
    if (!((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
        return false;
    size_t length = strspn(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-.");
    return text[length] == ':' && text[length + 1] != '\0';
}

static bool IsPipe(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

// Starts program in a session of its own, its standard input from
// /dev/null: it runs detached and must not read the user's terminal. It
// keeps frontly's output on a terminal or in a file, but not on a pipe,
// whose reader would otherwise wait for the program to end, not frontly.
// Returns 0 or the error that kept it from starting.
static int Spawn(const char* program, char** args)
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (IsPipe(fd))
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    int error = posix_spawn(&pid, program, &actions, &attributes, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

static void LaunchFailed(const char* file, const char* why)
{
    ShowFailure("cannot start '%s': %s", file, why);
    g_launchFailed = true;
}

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR, int)
{
    char** args = SplitArguments(lpFile, lpParameters);
    if (!args) {
        LaunchFailed(lpFile, strerror(ENOMEM));
        return NULL;
    }
    char path[PATH_MAX];
    const char* program = FindProgram(lpFile, path);
    if (!program) {
        struct stat info;
        bool exists = stat(lpFile, &info) == 0;
        if (!exists && !HasUrlScheme(lpFile)) {
            LaunchFailed(lpFile, strchr(lpFile, '/') || errno != ENOENT ? strerror(errno) : "command not found");
            return NULL;
        }
        if (args[1]) {
            LaunchFailed(lpFile, "a document or URL opens with its default application, which takes no arguments");
            return NULL;
        }
        program = FindProgram("xdg-open", path);
        if (!program) {
            LaunchFailed(lpFile, "it is not a program, and xdg-open, which opens documents, is not installed");
            return NULL;
        }
        // xdg-open would take a name that begins with '-' for an option;
        // as a path from the current directory it is the same file.
        static char fromHere[2 + ARG_BUFFER_SIZE];  // zeroed, so that its 8 KiB take no room in the file
        static char* open[] = {const_cast<char*>("xdg-open"), NULL, NULL};
        open[1] = args[0];
        if (args[0][0] == '-') {
            memcpy(fromHere, "./", 2);
            strcpy(fromHere + 2, args[0]);
            open[1] = fromHere;
        }
        args = open;
    }
    int error = Spawn(program, args);
    if (error) {
        LaunchFailed(lpFile, strerror(error));
        return NULL;
    }
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(33));
}
