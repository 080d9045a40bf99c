// Command-line scanner: steps over the program's name and cuts the rest
// into tokens. Nothing escapes anything: a backslash is an ordinary character.
#include <string.h>

#include "frontly.h"

static const char* SkipSpaces(const char* p)
{
    while (*p == ' ')
        ++p;
    return p;
}

static const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Returns the end of the text that starts at p and runs to the first
// terminator, or to the NUL when there is none.
static const char* FindEnd(const char* p, char terminator)
{
    while (*p != '\0' && *p != terminator)
        ++p;
    return p;
}

// Returns the position after the program's name and the spaces that follow it.
const char* SkipProgramName(const char* commandLine)
{
    const char* p = SkipSpaces(commandLine);
    char terminator = ' ';
    if (*p == '"' || *p == '\'')
        terminator = *p++;
    p = FindEnd(p, terminator);
    if (*p != '\0')
        ++p;
    return SkipSpaces(p);
}

// Reads one token from position into token (ARG_BUFFER_SIZE bytes) and returns
// the position after it and the spaces that follow. One '=' or ':' before the
// token is a separator; a token may be quoted with " or '. A tab ends no
// unquoted token and is not skipped after one.
const char* NextArg(const char* position, char* token)
{
    const char* p = SkipBlanks(position);
    if (*p == '=' || *p == ':')
        ++p;
    p = SkipBlanks(p);

    char terminator = ' ';
    if (*p == '"' || *p == '\'')
        terminator = *p++;
    const char* start = p;
    p = FindEnd(p, terminator);

    // An over-long token is cut; its remaining characters are stepped over.
    size_t length = (size_t)(p - start);
    if (length > ARG_BUFFER_SIZE - 1)
        length = ARG_BUFFER_SIZE - 1;
    memcpy(token, start, length);
    token[length] = '\0';

    if (*p != '\0')
        ++p;
    return SkipSpaces(p);
}
