// The Linux command line: the argument vector, as the user's shell split
// it, written as the one text the scanner reads, and split back again for
// the launch. Each argument becomes one token, quoted only where the
// scanner needs it, so the command reaches the program exactly as given.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "linux.h"

// The command line being written.
static char* g_end;

// Whether text reads back as itself without quotes: the scanner opens a
// quote at a token's start, skips blanks and one '=' or ':' before it, and
// ends it at a space. The first token after the options must not look like
// an option either.
static bool IsBareToken(const char* text, bool first)
{
    if (text[0] == '\0' || strchr("\"'=:\t", text[0]))
        return false;
    if (first && (text[0] == '-' || text[0] == '/'))
        return false;
    return !strchr(text, ' ');
}

// Appends text as one token. There is no escape character, so a text that
// needs quotes and holds both kinds cannot be carried.
static bool AppendToken(const char* text, bool first, char* reason)
{
    size_t length = strlen(text);
    if (length > ARG_BUFFER_SIZE - 1) {
        snprintf(reason, 256, "an argument of %zu bytes is longer than the %d that can be passed", length,
                 ARG_BUFFER_SIZE - 1);
        return false;
    }
    char quote = '\0';
    if (!IsBareToken(text, first)) {
        quote = !strchr(text, '"') ? '"' : !strchr(text, '\'') ? '\'' : '\0';
        if (!quote) {
            snprintf(reason, 256,
                     "cannot pass an argument that holds both ' and \" and also a space, or starts with a quote, "
                     "a tab, '=' or ':': %.80s",
                     text);
            return false;
        }
        *g_end++ = quote;
    }
    memcpy(g_end, text, length);
    g_end += length;
    if (quote)
        *g_end++ = quote;
    return true;
}

// An option is '-' and at least one character, or '/', one character and
// nothing more but a value after '=' or ':'. "/Tvalue" is not an option:
// on Linux it is far more likely a path such as /tmp/x.
static bool IsOption(const char* arg)
{
    if (arg[0] == '-')
        return arg[1] != '\0';
    return arg[0] == '/' && arg[1] != '\0' && (arg[2] == '\0' || arg[2] == '=' || arg[2] == ':');
}

// Reads --wait's value, seconds with at most three decimals, into
// milliseconds; false when it is not a number above 0 and at most 600.
static bool ReadWaitSeconds(const char* text, DWORD* milliseconds)
{
    DWORD whole = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        whole = whole * 10 + DWORD(*p - '0');
        if (whole > 600)
            return false;
    }
    if (p == text)
        return false;
    DWORD fraction = 0;
    DWORD scale = 1000;
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9' && scale > 1; ++p) {
            scale /= 10;
            fraction += DWORD(*p - '0') * scale;
        }
    }
    *milliseconds = whole * 1000 + fraction;
    return *p == '\0' && *milliseconds > 0 && *milliseconds <= 600 * 1000;
}

// Reads one of frontly's own long options into options.
static bool ReadLongOption(const char* arg, RunOptions* options, char* reason)
{
    if (!strcmp(arg, "--cycle"))
        options->cycle = true;
    else if (!strcmp(arg, "--toggle"))
        options->toggle = true;
    else if (!strcmp(arg, "--list"))
        options->list = true;
    else if (!strcmp(arg, "--json"))
        options->json = true;
    else if (!strcmp(arg, "--here"))
        options->here = true;
    else if (!strcmp(arg, "--this-workspace"))
        options->thisWorkspace = true;
    else if (!strcmp(arg, "--wait"))
        options->waitMilliseconds = DEFAULT_WAIT_SECONDS * 1000;
    else if (!strncmp(arg, "--wait=", 7)) {
        if (!ReadWaitSeconds(arg + 7, &options->waitMilliseconds)) {
            snprintf(reason, 256, "--wait takes a number of seconds above 0 and at most 600, not '%.80s'", arg + 7);
            return false;
        }
    } else {
        snprintf(reason, 256, "unknown option '%.80s' (see frontly --help)", arg);
        return false;
    }
    return true;
}

// Refuses options that contradict each other or the rest of the line.
static bool CheckOptions(const RunOptions& o, bool query, const char* command, char* reason)
{
    const char* needsQuery = o.cycle              ? "--cycle"
                             : o.toggle           ? "--toggle"
                             : o.waitMilliseconds ? "--wait"
                             : o.here             ? "--here"
                                                  : NULL;
    if (o.json && !o.list)
        snprintf(reason, 256, "--json goes with --list");
    else if (o.list && needsQuery)
        snprintf(reason, 256, "--list only prints the windows, and cannot be used with %s", needsQuery);
    else if (o.list && command)
        snprintf(reason, 256, "--list takes no command, but '%.80s' follows the query", command);
    else if (needsQuery && !query)
        snprintf(reason, 256, "%s needs a title or a class to look for", needsQuery);
    else if (o.thisWorkspace && !o.list && !query)
        snprintf(reason, 256, "--this-workspace needs a title or a class to look for, or --list");
    else
        return true;
    return false;
}

ArgumentsResult BuildCommandLine(int argc, char** argv, char** commandLine, RunOptions* options, char* reason)
{
    // Each argument grows by a space and two quotes at most.
    size_t size = sizeof "frontly";
    for (int i = 1; i < argc; ++i)
        size += strlen(argv[i]) + 3;
    char* line = static_cast<char*>(malloc(size));
    if (!line) {
        snprintf(reason, 256, "out of memory");
        return ARGUMENTS_INVALID;
    }
    memcpy(line, "frontly", sizeof "frontly" - 1);
    g_end = line + sizeof "frontly" - 1;
    memset(options, 0, sizeof *options);

    // Leading options: the option and its value, attached or the next
    // argument, written as the scanner reads them; frontly's own long
    // options go to options. "--" ends the options.
    bool help = false;
    bool queryOption = false;
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (!strcmp(arg, "--")) {
            ++i;
            break;
        }
        if (!strcmp(arg, "--version")) {
            free(line);
            return ARGUMENTS_VERSION;
        }
        if (!strcmp(arg, "--help"))
            arg = "-h";
        if (arg[0] == '-' && arg[1] == '-' && arg[2] != '\0') {
            if (!ReadLongOption(arg, options, reason)) {
                free(line);
                return ARGUMENTS_INVALID;
            }
            continue;
        }
        if (!IsOption(arg))
            break;

        *g_end++ = ' ';
        *g_end++ = arg[0];
        *g_end++ = arg[1];
        queryOption |= strchr("TtCc", arg[1]) != NULL;
        help |= strchr("hH?", arg[1]) != NULL;
        const char* value = arg + 2;
        if (*value == '=' || *value == ':')
            *g_end++ = *value++;
        else if (*value == '\0') {
            if (i + 1 == argc)
                continue;
            *g_end++ = ' ';
            value = argv[++i];
        }
        if (!AppendToken(value, false, reason)) {
            free(line);
            return ARGUMENTS_INVALID;
        }
        // Help ends the run at once: nothing after it is read.
        if (help) {
            i = argc;
            break;
        }
    }

    // With no option naming the window, the first argument left is the
    // title, and an empty one names none; the rest is the command.
    int commandStart = queryOption ? i : i + 1;
    bool query = queryOption || (i < argc && argv[i][0] != '\0');
    if (!help && !CheckOptions(*options, query, commandStart < argc ? argv[commandStart] : NULL, reason)) {
        free(line);
        return ARGUMENTS_INVALID;
    }

    // The title, when no option named the window, and the command.
    for (bool first = true; i < argc; ++i, first = false) {
        *g_end++ = ' ';
        if (!AppendToken(argv[i], first, reason)) {
            free(line);
            return ARGUMENTS_INVALID;
        }
    }
    *g_end = '\0';
    *commandLine = line;
    return ARGUMENTS_OK;
}

static const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

char** SplitArguments(const char* first, const char* text)
{
    char token[ARG_BUFFER_SIZE];
    size_t count = first ? 1 : 0;
    for (const char* p = text; *SkipBlanks(p) != '\0'; p = NextArg(p, token))
        ++count;

    char** args = static_cast<char**>(calloc(count + 1, sizeof *args));
    if (!args)
        return NULL;
    size_t n = 0;
    if (first)
        args[n++] = strdup(first);
    for (const char* p = text; *SkipBlanks(p) != '\0';) {
        p = NextArg(p, token);
        args[n++] = strdup(token);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!args[i])
            return NULL;
    }
    return args;
}

void WriteShellWord(FILE* out, const char* text)
{
    if (text[0] != '\0' && strspn(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+:,./-") ==
                               strlen(text)) {
        fputs(text, out);
        return;
    }
    // In single quotes nothing is special but the quote itself, which is
    // written as '\''.
    fputc('\'', out);
    for (const char* p = text; *p; ++p) {
        if (*p == '\'')
            fputs("'\\''", out);
        else
            fputc(*p, out);
    }
    fputc('\'', out);
}
