// Window search: the enumeration callback keeps the matching top-level
// window with the shortest compared text, the first presented on a tie.
#include <string.h>

#include "frontly.h"

char* g_titlePrefix;
char* g_className;
HWND g_bestWindow;
DWORD g_bestLength;

// Only the ASCII letters fold; every other byte compares by its value,
// whatever the user's locale or code page.
static unsigned char FoldCase(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

// Compares the first length bytes of a and b without regard to ASCII case.
static bool SameBytes(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (FoldCase((unsigned char)a[i]) != FoldCase((unsigned char)b[i]))
            return false;
    }
    return true;
}

// A title shorter than the prefix differs at its NUL, so no byte past the
// title's end is read.
static bool StartsWith(const char* text, const char* prefix)
{
    return SameBytes(text, prefix, strlen(prefix));
}

static bool SameText(const char* a, const char* b)
{
    return SameBytes(a, b, strlen(a) + 1);
}

// Tests one top-level window against the query; always lets the enumeration
// go on.
BOOL CALLBACK MatchWindowProc(HWND window, LPARAM)
{
    // Only the first NAME_READ_LIMIT bytes are ever written. The buffer is
    // emptied before each read, so a text that cannot be read counts as empty.
    char text[8192];
    text[0] = '\0';

    if (g_className) {
        GetClassNameA(window, text, NAME_READ_LIMIT);
        if (!SameText(text, g_className))
            return TRUE;
    }
    if (g_titlePrefix) {
        text[0] = '\0';
        GetWindowTextA(window, text, NAME_READ_LIMIT);
        if (!StartsWith(text, g_titlePrefix))
            return TRUE;
    }

    DWORD length = (DWORD)strlen(text);
    if (!g_bestWindow || length < g_bestLength) {
        g_bestWindow = window;
        g_bestLength = length;
    }
    return TRUE;
}
