// Times commands for bench/run, with nothing of Python between the runs:
// each round runs every command once, in an order shuffled anew each round
// (a fixed or rotated order would have the same command always follow the
// same one, such as a peer that keeps the machine busy for a tenth of a
// second), and the wall time of each run (from the spawn to the reaped
// exit) is kept. A command with a step above 1 runs only every step-th
// round, for the peers that take seconds a run. A command with step 0 is
// no case: it settles the desktop, untimed, before every timed run (the
// first such one; the others are ignored), so that no run pays for what
// the desktop still does after the one before.
//
//   time_runs WARMUP ROUNDS FILE
//
// FILE holds each command as its step and its arguments, each ended by a
// NUL, and the command ended by an empty argument. Leading arguments of the
// form NAME=VALUE are set in the command's environment, as env(1) would,
// which is otherwise this program's; standard input, output and error are
// on /dev/null. Writes one line per command: its exit statuses, then its
// times in nanoseconds, each list comma-separated, the two a space apart.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

// Commands a benchmark case compares side by side: a handful.
#define MAX_COMMANDS 64
#define MAX_ARGUMENTS 32

struct Command {
    int step;
    char* argv[MAX_ARGUMENTS + 1];
    char** envp;
    long long* times;
    int* statuses;
    int runs;
};

static Command g_commands[MAX_COMMANDS];
static int g_commandCount;
static Command* g_settle;  // the command of step 0; null: none
static posix_spawn_file_actions_t g_quiet;  // the three standard streams on /dev/null

// Reads the commands of FILE; false when it is malformed.
static bool ReadCommands(const char* path, int rounds)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    static char text[1 << 16];
    size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';

    char* p = text;
    while (p < text + length) {
        if (g_commandCount == MAX_COMMANDS)
            return false;
        Command* command = &g_commands[g_commandCount++];
        command->step = atoi(p);
        p += strlen(p) + 1;
        char* settings[MAX_ARGUMENTS];
        int settingCount = 0;
        for (; p < text + length && strchr(p, '=') && settingCount < MAX_ARGUMENTS; p += strlen(p) + 1)
            settings[settingCount++] = p;
        int count = 0;
        while (p < text + length && *p) {
            if (count == MAX_ARGUMENTS)
                return false;
            command->argv[count++] = p;
            p += strlen(p) + 1;
        }
        ++p;
        if (count == 0 || command->step < 0)
            return false;

        // The settings come first: getenv finds the first of a name.
        size_t inherited = 0;
        while (environ[inherited])
            ++inherited;
        command->envp = static_cast<char**>(calloc(size_t(settingCount) + inherited + 1, sizeof(char*)));
        if (!command->envp)
            return false;
        memcpy(command->envp, settings, size_t(settingCount) * sizeof(char*));
        memcpy(command->envp + settingCount, environ, inherited * sizeof(char*));
        command->times = static_cast<long long*>(calloc(size_t(rounds) + 1, sizeof *command->times));
        command->statuses = static_cast<int*>(calloc(size_t(rounds) + 1, sizeof *command->statuses));
        if (!command->times || !command->statuses)
            return false;
    }
    return g_commandCount > 0;
}

static long long Now(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Runs the command once; returns its exit status (128 + signal when killed,
// 255 when it could not be started), and its wall time in *elapsed.
static int Run(Command* command, long long* elapsed)
{
    long long start = Now();
    pid_t pid;
    if (posix_spawnp(&pid, command->argv[0], &g_quiet, NULL, command->argv, command->envp) != 0)
        return 255;
    int status;
    while (waitpid(pid, &status, 0) < 0) {
    }
    *elapsed = Now() - start;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    int warmup = atoi(argv[1]);
    int rounds = atoi(argv[2]);
    if (rounds < 1 || !ReadCommands(argv[3], rounds)) {
        fprintf(stderr, "time_runs: cannot read the commands in %s\n", argv[3]);
        return 2;
    }
    posix_spawn_file_actions_init(&g_quiet);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&g_quiet, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);

    long long elapsed;
    for (int i = 0; i < g_commandCount && !g_settle; ++i) {
        if (g_commands[i].step == 0)
            g_settle = &g_commands[i];
    }
    for (int round = 0; round < warmup; ++round) {
        for (int i = 0; i < g_commandCount; ++i) {
            if (g_commands[i].step != 0 && (round == 0 || g_commands[i].step == 1))
                Run(&g_commands[i], &elapsed);
        }
    }
    int order[MAX_COMMANDS];
    for (int i = 0; i < g_commandCount; ++i)
        order[i] = i;
    unsigned seed = 1;
    for (int round = 0; round < rounds; ++round) {
        for (int i = g_commandCount - 1; i > 0; --i) {
            int j = rand_r(&seed) % (i + 1);
            int swapped = order[i];
            order[i] = order[j];
            order[j] = swapped;
        }
        for (int k = 0; k < g_commandCount; ++k) {
            Command* command = &g_commands[order[k]];
            if (command->step == 0 || round % command->step)
                continue;
            if (g_settle)
                Run(g_settle, &elapsed);
            command->statuses[command->runs] = Run(command, &elapsed);
            command->times[command->runs++] = elapsed;
        }
    }

    for (int i = 0; i < g_commandCount; ++i) {
        const Command* command = &g_commands[i];
        for (int run = 0; run < command->runs; ++run)
            printf("%s%d", run ? "," : "", command->statuses[run]);
        printf(" ");
        for (int run = 0; run < command->runs; ++run)
            printf("%s%lld", run ? "," : "", command->times[run]);
        printf("\n");
    }
    return 0;
}
