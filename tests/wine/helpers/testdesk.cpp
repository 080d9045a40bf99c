// Test desktop: creates top-level windows from a list, in a known stacking
// order, writes their handles to a file, keeps a window of its own in the
// foreground and pumps messages until a stop file appears.
//
//   testdesk <windows-file> <handles-file> <stop-file>
//
// Each line of the windows file is "state<TAB>class<TAB>title" in UTF-8,
// state being normal, min, max, maxmin (maximised, then minimised), hidden
// or hiddenmin (minimised, then hidden). The first line is the top of the
// stacking order; at most MAX_WINDOWS lines. The handles file gets one
// handle a line, in the same order, then the handle of the foreground
// keeper. Classes and titles are made through the wide functions, so that
// they do not pass through the ANSI code page.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#define MAX_WINDOWS 4096

static const char* g_stopFile;
static DWORD g_startTime;

static LRESULT CALLBACK DeskProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER) {
        // A forgotten desktop ends by itself after two minutes.
        if (GetFileAttributesA(g_stopFile) != INVALID_FILE_ATTRIBUTES || GetTickCount() - g_startTime > 120000)
            PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

static HWND CreateTestWindow(const char* classUtf8, const char* titleUtf8)
{
    static WCHAR className[1024];
    static WCHAR title[1024];
    MultiByteToWideChar(CP_UTF8, 0, classUtf8, -1, className, 1024);
    MultiByteToWideChar(CP_UTF8, 0, titleUtf8, -1, title, 1024);
    WNDCLASSW windowClass;
    if (!GetClassInfoW(GetModuleHandleW(NULL), className, &windowClass)) {
        memset(&windowClass, 0, sizeof windowClass);
        windowClass.lpfnWndProc = DeskProc;
        windowClass.hInstance = GetModuleHandleW(NULL);
        windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
        windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
        windowClass.lpszClassName = className;
        RegisterClassW(&windowClass);
    }
    return CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, 40, 40, 360, 240, NULL, NULL,
                           GetModuleHandleW(NULL), NULL);
}

static void ShowInState(HWND window, const char* state)
{
    if (!strcmp(state, "normal")) {
        ShowWindow(window, SW_SHOWNORMAL);
    } else if (!strcmp(state, "min")) {
        ShowWindow(window, SW_SHOWMINIMIZED);
    } else if (!strcmp(state, "max")) {
        ShowWindow(window, SW_SHOWMAXIMIZED);
    } else if (!strcmp(state, "maxmin")) {
        ShowWindow(window, SW_SHOWMAXIMIZED);
        ShowWindow(window, SW_SHOWMINIMIZED);
    } else if (!strcmp(state, "hiddenmin")) {
        ShowWindow(window, SW_SHOWMINIMIZED);
        ShowWindow(window, SW_HIDE);
    }
    // "hidden": created and never shown.
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    g_stopFile = argv[3];
    g_startTime = GetTickCount();

    static char lines[MAX_WINDOWS][1024];
    int count = 0;
    FILE* list = fopen(argv[1], "rb");
    if (!list)
        return 3;
    while (count < MAX_WINDOWS && fgets(lines[count], sizeof lines[count], list)) {
        lines[count][strcspn(lines[count], "\r\n")] = '\0';
        if (lines[count][0])
            ++count;
    }
    fclose(list);

    // Created bottom first: each new window goes on top of those before it.
    static HWND windows[MAX_WINDOWS];
    for (int i = count - 1; i >= 0; --i) {
        char* state = lines[i];
        char* className = strchr(state, '\t');
        char* title = className ? strchr(className + 1, '\t') : NULL;
        if (!title)
            return 4;
        *className++ = '\0';
        *title++ = '\0';
        windows[i] = CreateTestWindow(className, title);
        ShowInState(windows[i], state);
    }

    char keeperTitle[64];
    sprintf(keeperTitle, "Frontly test keeper %lu", GetCurrentProcessId());
    HWND keeper = CreateTestWindow("FrontlyTestKeeper", keeperTitle);
    ShowWindow(keeper, SW_SHOWNORMAL);
    SetForegroundWindow(keeper);
    SetTimer(keeper, 1, 20, NULL);

    // Written under another name first, so a reader never sees half a file.
    char partial[MAX_PATH + 8];
    sprintf(partial, "%s.part", argv[2]);
    FILE* handles = fopen(partial, "w");
    if (!handles)
        return 5;
    for (int i = 0; i < count; ++i)
        fprintf(handles, "%lu\n", (unsigned long)(UINT_PTR)windows[i]);
    fprintf(handles, "%lu\n", (unsigned long)(UINT_PTR)keeper);
    fclose(handles);
    MoveFileA(partial, argv[2]);

    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
