// What --list prints: each window the search sees, one a line, its mark,
// states, class names and whole title between tabs; or one JSON array,
// which also tells each window's workspace.
// Whatever a title holds, a window stays one line and the JSON stays valid.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frontly.h"

// What the list tells of one window. The title is whole, on the heap; the
// class names are those the search compares, each ended by a NUL.
struct ListedWindow {
    char* title;
    int titleLength;
    char classes[NAME_READ_LIMIT];
    int classesLength;
    bool chosen;
    bool active;
    bool minimised;
    bool maximised;
    bool hidden;
    DWORD workspace;  // from 1; 0: on every workspace, or none named
    int here;         // HERE_*
};

// Writes a tab, a line end, a backslash and the other control bytes as
// \t, \n, \\ and \xHH, and every other byte as it stands.
static void WriteEscaped(const char* text, int length)
{
    for (int i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\t')
            fputs("\\t", stdout);
        else if (c == '\n')
            fputs("\\n", stdout);
        else if (c == '\\')
            fputs("\\\\", stdout);
        else if (c < 0x20 || c == 0x7F)
            printf("\\x%02X", c);
        else
            putchar(c);
    }
}

// The length of the UTF-8 character at text, or 0 when the bytes there are
// not one: a stray continuation byte, a cut or overlong sequence, a
// surrogate, or a code point past U+10FFFF.
static int Utf8Length(const unsigned char* text, int left)
{
    unsigned char c = text[0];
    int length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || length > left)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    }
    if ((c == 0xE0 && text[1] < 0xA0) || (c == 0xED && text[1] > 0x9F) || (c == 0xF0 && text[1] < 0x90) ||
        (c == 0xF4 && text[1] > 0x8F))
        return 0;
    return length;
}

// A JSON string: quotes, backslashes and controls escaped, and each byte
// that is not part of a UTF-8 character as U+FFFD.
static void WriteJsonString(const char* text, int length)
{
    const unsigned char* bytes = (const unsigned char*)text;
    putchar('"');
    for (int i = 0; i < length;) {
        unsigned char c = bytes[i];
        int n = Utf8Length(bytes + i, length - i);
        if (n == 0) {
            fputs("\xEF\xBF\xBD", stdout);
            n = 1;
        } else if (c == '"' || c == '\\') {
            putchar('\\');
            putchar(c);
        } else if (c == '\n') {
            fputs("\\n", stdout);
        } else if (c == '\t') {
            fputs("\\t", stdout);
        } else if (c < 0x20 || c == 0x7F) {
            printf("\\u%04x", c);
        } else {
            fwrite(bytes + i, 1, (size_t)n, stdout);
        }
        i += n;
    }
    putchar('"');
}

static void WriteLine(const ListedWindow* w)
{
    putchar(w->chosen ? '*' : '-');
    putchar('\t');
    if (w->active)
        putchar('a');
    if (w->minimised)
        putchar('m');
    if (w->maximised)
        putchar('M');
    if (w->hidden)
        putchar('h');
    if (w->here == HERE_NO)
        putchar('o');
    if (!w->active && !w->minimised && !w->maximised && !w->hidden && w->here != HERE_NO)
        putchar('-');
    putchar('\t');
    // The names, each ended by a NUL, joined by dots.
    for (int start = 0; start < w->classesLength;) {
        int length = (int)strlen(w->classes + start);
        if (start)
            putchar('.');
        WriteEscaped(w->classes + start, length);
        start += length + 1;
    }
    putchar('\t');
    WriteEscaped(w->title, w->titleLength);
    putchar('\n');
}

static void WriteJsonObject(const ListedWindow* w)
{
    printf("{\"chosen\":%s,\"active\":%s,\"minimised\":%s,\"maximised\":%s,\"hidden\":%s,",
           w->chosen ? "true" : "false", w->active ? "true" : "false", w->minimised ? "true" : "false",
           w->maximised ? "true" : "false", w->hidden ? "true" : "false");
    if (w->workspace)
        printf("\"workspace\":%lu,", (unsigned long)w->workspace);
    else
        fputs("\"workspace\":null,", stdout);
    fputs(w->here == HERE_YES ? "\"here\":true," : w->here == HERE_NO ? "\"here\":false," : "\"here\":null,", stdout);
    fputs("\"classes\":[", stdout);
    for (int start = 0; start < w->classesLength;) {
        int length = (int)strlen(w->classes + start);
        if (start)
            putchar(',');
        WriteJsonString(w->classes + start, length);
        start += length + 1;
    }
    fputs("],\"title\":", stdout);
    WriteJsonString(w->title, w->titleLength);
    putchar('}');
}

enum Read {
    READ_OK,
    READ_GONE,  // the window closed since it was listed
    READ_NO_MEMORY,
};

// Reads what the list tells of a window.
static Read ReadListedWindow(const RankedWindow* ranked, HWND chosen, HWND active, ListedWindow* w)
{
    memset(w, 0, sizeof *w);
    w->chosen = ranked->window == chosen;
    w->active = ranked->window == active;
    w->hidden = !ranked->visible;

    int length = GetWindowTextLengthA(ranked->window);
    w->title = static_cast<char*>(malloc((size_t)(length > 0 ? length : 0) + 1));
    if (!w->title)
        return READ_NO_MEMORY;
    w->titleLength = GetWindowTextA(ranked->window, w->title, length + 1);

    w->classesLength = GetClassNameA(ranked->window, w->classes, NAME_READ_LIMIT);
    // The search compares a class name that is empty or cannot be read as
    // one empty name, which a query of -C "" matches: the list shows it.
    if (w->classesLength <= 0)
        w->classesLength = 1;

    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    placement.length = sizeof placement;
    if (!GetWindowPlacement(ranked->window, &placement)) {
        free(w->title);
        return READ_GONE;
    }
    w->workspace = GetWindowWorkspace(ranked->window, &w->here);
    w->minimised = placement.showCmd == SW_SHOWMINIMIZED;
    w->maximised = placement.showCmd == SW_SHOWMAXIMIZED ||
                   (w->minimised && (placement.flags & WPF_RESTORETOMAXIMIZED));
    return READ_OK;
}

int WriteWindowList(const RankedWindow* windows, DWORD count, HWND chosen, bool json)
{
    HWND active = GetForegroundWindow();
    int written = 0;
    if (json)
        putchar('[');
    for (DWORD i = 0; i < count; ++i) {
        ListedWindow w;
        Read read = ReadListedWindow(&windows[i], chosen, active, &w);
        if (read == READ_NO_MEMORY)
            return -1;
        if (read == READ_GONE)
            continue;
        if (json) {
            fputs(written ? ",\n" : "\n", stdout);
            WriteJsonObject(&w);
        } else {
            WriteLine(&w);
        }
        free(w.title);
        ++written;
    }
    if (json)
        fputs(written ? "\n]\n" : "]\n", stdout);
    return written;
}
