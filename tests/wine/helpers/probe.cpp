// Probe: looks at and acts on the windows of the desktop for the tests.
//
//   probe state <wait-ms> <foreground> <window>...
//       Waits up to wait-ms for <foreground> to be the foreground window
//       (0: does not wait), then prints "foreground <handle>" and, for each
//       window, "<handle> <normal|min|max|hidden|hiddenmin>".
//   probe find <title-prefix>      prints the handles of the visible windows
//                                  whose title begins with the prefix, each with its
//                                  title in UTF-8
//   probe front <window>           brings the window to the foreground
//   probe minimize <window>        minimises the window
//   probe close <window>           asks the window to close
//   probe msgbox <wait-ms> <text-file>
//       Waits for the message box captioned "Frontly help", writes its text
//       to text-file, prints its owner and buttons, and presses OK.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HWND ParseWindow(const char* text)
{
    return (HWND)(UINT_PTR)strtoul(text, NULL, 10);
}

static const char* StateOf(HWND window)
{
    if (!IsWindowVisible(window))
        return IsIconic(window) ? "hiddenmin" : "hidden";
    if (IsIconic(window))
        return "min";
    if (IsZoomed(window))
        return "max";
    return "normal";
}

static int State(int argc, char** argv)
{
    DWORD wait = strtoul(argv[2], NULL, 10);
    HWND expected = ParseWindow(argv[3]);
    DWORD start = GetTickCount();
    // Another process's SetForegroundWindow takes effect a few milliseconds later.
    while (expected && GetForegroundWindow() != expected && GetTickCount() - start < wait)
        Sleep(5);
    printf("foreground %lu\n", (unsigned long)(UINT_PTR)GetForegroundWindow());
    for (int i = 4; i < argc; ++i)
        printf("%s %s\n", argv[i], StateOf(ParseWindow(argv[i])));
    return 0;
}

static const char* g_findPrefix;

static BOOL CALLBACK PrintIfTitled(HWND window, LPARAM)
{
    WCHAR wide[512];
    char title[4 * 512];
    if (!GetWindowTextW(window, wide, 512))
        wide[0] = L'\0';
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, title, sizeof title, NULL, NULL);
    if (IsWindowVisible(window) && !strncmp(title, g_findPrefix, strlen(g_findPrefix)))
        printf("%lu %s\n", (unsigned long)(UINT_PTR)window, title);
    return TRUE;
}

struct BoxContents {
    char text[4096];
    char buttons[256];
};

static BOOL CALLBACK ReadBoxChild(HWND child, LPARAM context)
{
    BoxContents* contents = (BoxContents*)context;
    char className[64];
    char text[4096];
    GetClassNameA(child, className, sizeof className);
    GetWindowTextA(child, text, sizeof text);
    if (!IsWindowVisible(child))
        return TRUE;
    if (!lstrcmpiA(className, "Button")) {
        strcat(contents->buttons, " ");
        strcat(contents->buttons, text);
    } else if (!lstrcmpiA(className, "Static") && strlen(text) > strlen(contents->text)) {
        strcpy(contents->text, text);
    }
    return TRUE;
}

static int MessageBoxProbe(char** argv)
{
    DWORD wait = strtoul(argv[2], NULL, 10);
    DWORD start = GetTickCount();
    HWND box;
    // The box is shown once it is set up: before that it holds every kind
    // of button and no text.
    while (!(box = FindWindowA("#32770", "Frontly help")) || !IsWindowVisible(box)) {
        if (GetTickCount() - start > wait) {
            printf("no box\n");
            return 1;
        }
        Sleep(10);
    }
    static BoxContents contents;
    EnumChildWindows(box, ReadBoxChild, (LPARAM)&contents);
    FILE* file = fopen(argv[3], "wb");
    if (!file)
        return 1;
    fputs(contents.text, file);
    fclose(file);
    printf("owner %lu\nbuttons%s\n", (unsigned long)(UINT_PTR)GetWindow(box, GW_OWNER), contents.buttons);
    // WM_CLOSE would make the box return IDCANCEL; this is a press of OK.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 4 && !strcmp(argv[1], "state"))
        return State(argc, argv);
    if (argc == 3 && !strcmp(argv[1], "find")) {
        g_findPrefix = argv[2];
        EnumWindows(PrintIfTitled, 0);
        return 0;
    }
    if (argc == 3 && !strcmp(argv[1], "front"))
        return SetForegroundWindow(ParseWindow(argv[2])) ? 0 : 1;
    if (argc == 3 && !strcmp(argv[1], "minimize"))
        return ShowWindow(ParseWindow(argv[2]), SW_MINIMIZE) >= 0 ? 0 : 1;
    if (argc == 3 && !strcmp(argv[1], "close"))
        return PostMessageA(ParseWindow(argv[2]), WM_CLOSE, 0, 0) ? 0 : 1;
    if (argc == 4 && !strcmp(argv[1], "msgbox"))
        return MessageBoxProbe(argv);
    fprintf(stderr, "probe: unknown command\n");
    return 2;
}
