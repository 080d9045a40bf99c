// Window search: the enumeration callback keeps the best matching top-level
// window: a visible one before a hidden one, then the shortest compared
// text, then the first presented.
#include <string.h>

#include "frontly.h"

char* g_titlePrefix;
char* g_className;
HWND g_bestWindow;
DWORD g_bestLength;
bool g_bestVisible;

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

// Returns the one of the window's class names that equals the query, or
// null. Windows gives one name; a desktop may give several (X11: instance
// and class), each NUL-terminated, within the count that the read returned.
static const char* MatchingClassName(const char* names, int count)
{
    const char* name = names;
    do {
        if (SameText(name, g_className))
            return name;
        name += strlen(name) + 1;
    } while (name < names + count);
    return NULL;
}

// Tests one top-level window against the query; always lets the enumeration
// go on.
BOOL CALLBACK MatchWindowProc(HWND window, LPARAM)
{
    // Only the first NAME_READ_LIMIT bytes are ever written. They are zeroed
    // before each read, so a text that cannot be read counts as empty, and a
    // read that cuts a long title between two characters, leaving the bytes
    // after the last whole one as they were (Wine does), ends it there.
    char text[8192];
    memset(text, 0, NAME_READ_LIMIT);
    const char* compared = text;

    if (g_className) {
        compared = MatchingClassName(text, GetClassNameA(window, text, NAME_READ_LIMIT));
        if (!compared)
            return TRUE;
    }
    if (g_titlePrefix) {
        memset(text, 0, NAME_READ_LIMIT);
        GetWindowTextA(window, text, NAME_READ_LIMIT);
        if (!StartsWith(text, g_titlePrefix))
            return TRUE;
        compared = text;
    }

    // Nothing beats a visible window with a text as short, so visibility is
    // read only for a match that could still win.
    DWORD length = (DWORD)strlen(compared);
    if (g_bestWindow && g_bestVisible && length >= g_bestLength)
        return TRUE;
    // A hidden match wins only over a longer hidden best.
    bool visible = IsWindowVisible(window) != FALSE;
    if (g_bestWindow && !visible && (g_bestVisible || length >= g_bestLength))
        return TRUE;
    g_bestWindow = window;
    g_bestLength = length;
    g_bestVisible = visible;
    return TRUE;
}
