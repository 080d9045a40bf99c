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

ArgumentsResult BuildCommandLine(int argc, char** argv, char** commandLine, char* reason)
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

    // Leading options: the option and its value, attached or the next
    // argument, written as the scanner reads them. "--" ends the options.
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
        if (!IsOption(arg))
            break;

        *g_end++ = ' ';
        *g_end++ = arg[0];
        *g_end++ = arg[1];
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
        if (strchr("hH?", arg[1])) {
            i = argc;
            break;
        }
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
