// Launch target: records how it was started in the file that
// FRONTLY_TARGET_LOG names, then exits. The record is NUL-separated: the
// current directory, whether it leads a session of its own ("session" or
// "no session"), whether its standard input is /dev/null ("null" or
// "other"), whether its standard output is a pipe ("pipe" or "other"), then
// each argument, its name first.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static bool StdoutIsPipe()
{
    struct stat out;
    return fstat(1, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
}

static bool StdinIsDevNull()
{
    struct stat in, null;
    return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev &&
           S_ISCHR(in.st_mode);
}

int main(int argc, char** argv)
{
    const char* log = getenv("FRONTLY_TARGET_LOG");
    if (!log)
        return 1;
    char partial[4096];
    snprintf(partial, sizeof partial, "%s.part", log);
    FILE* file = fopen(partial, "wb");
    if (!file)
        return 1;
    char directory[4096];
    if (!getcwd(directory, sizeof directory))
        strcpy(directory, "?");
    fprintf(file, "%s%c%s%c%s%c%s%c", directory, 0, getsid(0) == getpid() ? "session" : "no session", 0,
            StdinIsDevNull() ? "null" : "other", 0, StdoutIsPipe() ? "pipe" : "other", 0);
    for (int i = 0; i < argc; ++i)
        fprintf(file, "%s%c", argv[i], 0);
    fclose(file);
    // Renamed when complete, so a reader never sees half a record.
    return rename(partial, log) == 0 ? 0 : 1;
}
