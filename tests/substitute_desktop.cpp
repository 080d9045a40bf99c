// The substitute desktop: a real implementation of the Win32 declarations
// that Frontly uses, over an in-memory list of windows.
#include "substitute_desktop.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "frontly.h"

namespace {

// Keeps a whole desktop in globals and answers the program's window, workspace, wait and launch
// calls from it. Tests fill it through StartProcess, AddWindow and SetForegroundWindowOf; the
// program's calls then read and change the same lists, and many also append a line to g_calls for
// tests to inspect. Windows are not removed one by one, so a handle stays valid until StartProcess
// clears the list. Time is g_clock, which only WaitForWindowChange moves on, letting queued
// windows appear as it does.
std::vector<SubstituteWindow> g_windows;  // HWND n is g_windows[n - 1]
std::vector<size_t> g_stacking;           // indices into g_windows, topmost first
size_t g_foreground;                      // HWND of the foreground window; 0: none
bool g_listingOrder;                      // enumerate in the order added, from the foreground on
DWORD g_clock;                            // milliseconds since the start
DWORD g_workspaces;                       // how many there are; 0: the desktop has none
DWORD g_currentWorkspace;
SearchPlan g_plan;
struct LaterWindow {
    SubstituteWindow window;
    // A point on g_clock, not a delay counted from the moment of queuing.
    DWORD at;
};
std::vector<LaterWindow> g_later;
std::vector<std::string> g_calls;
std::string g_commandLine;
std::string g_directory;
bool g_directoryUnreadable;
bool g_enumerationFails;
ShellExecuteCall g_lastShellExecute;

// Keeps a null pointer apart from an empty string in the log: NULL against a pair of quotes.
std::string Quoted(const char* text)
{
    return text ? "\"" + std::string(text) + "\"" : "NULL";
}

// Returns null for handle 0 and for numbers past the end. The pointer lasts only until a window is
// added, as the vector may then move its elements.
const SubstituteWindow* Find(HWND window)
{
    uintptr_t index = reinterpret_cast<uintptr_t>(window);
    return (index >= 1 && index <= g_windows.size()) ? &g_windows[index - 1] : nullptr;
}

int ReadText(const std::string& text, bool unreadable, char* buffer, int nMaxCount)
{
    // Also keeps nMaxCount - 1 from going negative below, where the conversion to size_t would
    // turn it into a huge length.
    if (unreadable || nMaxCount <= 0)
        return 0;
    // Cuts the text to leave room for the terminator: "Terminal" with nMaxCount 5 is stored as
    // "Term" and 4 is returned.
    size_t length = text.size() < size_t(nMaxCount - 1) ? text.size() : size_t(nMaxCount - 1);
    memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return int(length);
}

}  // namespace

void StartAnotherProcess(const std::string& commandLine)
{
    // The tests run in one process, so globals that a new process would find at their initial
    // values must be put back by hand. The desktop and g_options are left as they are.
    g_result = 0;
    g_titlePrefix = nullptr;
    g_className = nullptr;
    g_bestWindow = nullptr;
    g_bestLength = 0;
    g_bestVisible = false;

    g_calls.clear();
    g_commandLine = commandLine;
    g_lastShellExecute = ShellExecuteCall();
}

void StartProcess(const std::string& commandLine)
{
    StartAnotherProcess(commandLine);
    g_windows.clear();
    g_stacking.clear();
    g_foreground = 0;
    g_listingOrder = false;
    g_clock = 0;
    g_workspaces = 4;
    g_currentWorkspace = 1;
    g_plan = SearchPlan();
    g_later.clear();
    g_directory = "C:\\Work";
    g_directoryUnreadable = false;
    g_enumerationFails = false;
}

HWND AddWindow(const SubstituteWindow& window)
{
    // Accepts only the states a placement can report here. SW_MINIMIZE, for one, is a command for
    // ShowWindow and not a state.
    if (window.showCmd != SW_SHOWNORMAL && window.showCmd != SW_SHOWMINIMIZED && window.showCmd != SW_SHOWMAXIMIZED)
        abort();
    g_windows.push_back(window);
    // Goes to the bottom of the stack, so windows added earlier lie above it until one is
    // activated.
    g_stacking.push_back(g_windows.size() - 1);
    return reinterpret_cast<HWND>(uintptr_t(g_windows.size()));
}

void AddWindowLater(const SubstituteWindow& window, DWORD milliseconds)
{
    g_later.push_back({window, milliseconds});
}

// Moves the window to the top of the stack: with indices 0 1 2, handle 3 gives 2 0 1. The handle
// must belong to a listed window, which SetForegroundWindow checks first. The show state is not
// changed, so a minimised window stays minimised.
void SetForegroundWindowOf(HWND window)
{
    size_t index = reinterpret_cast<uintptr_t>(window) - 1;
    for (size_t i = 0; i < g_stacking.size(); ++i) {
        if (g_stacking[i] == index) {
            g_stacking.erase(g_stacking.begin() + long(i));
            break;
        }
    }
    g_stacking.insert(g_stacking.begin(), index);
    g_foreground = index + 1;
    // The desktop follows the window to its workspace; 0, meaning every workspace, or a number
    // beyond the count leaves the current one.
    DWORD workspace = g_windows[index].workspace;
    if (workspace != 0 && workspace <= g_workspaces)
        g_currentWorkspace = workspace;
}

HWND ForegroundWindow() { return reinterpret_cast<HWND>(uintptr_t(g_foreground)); }

// With no window, handle 0, the index wraps round and at() throws instead of reading outside the
// list.
const SubstituteWindow& WindowState(HWND window) { return g_windows.at(reinterpret_cast<uintptr_t>(window) - 1); }

std::vector<HWND> StackingOrder()
{
    std::vector<HWND> order;
    for (size_t index : g_stacking)
        order.push_back(reinterpret_cast<HWND>(uintptr_t(index + 1)));
    return order;
}

void UseListingOrder() { g_listingOrder = true; }

HWND AddWindow(const std::string& className, const std::string& title)
{
    SubstituteWindow window;
    window.className = className;
    window.title = title;
    return AddWindow(window);
}

void SetCurrentDirectoryText(const std::string& directory) { g_directory = directory; }
void MakeCurrentDirectoryUnreadable() { g_directoryUnreadable = true; }
void MakeEnumerationFail() { g_enumerationFails = true; }

const std::vector<std::string>& Calls() { return g_calls; }

std::vector<std::string> CallsBesidesReads()
{
    std::vector<std::string> calls;
    for (const std::string& call : g_calls) {
        // Leaves out the reads made while looking at windows, whose number depends on how many
        // windows are looked at.
        if (call.rfind("GetClassNameA(", 0) != 0 && call.rfind("GetWindowTextA(", 0) != 0 &&
            call.rfind("IsWindowVisible(", 0) != 0)
            calls.push_back(call);
    }
    return calls;
}

ShellExecuteCall LastShellExecute() { return g_lastShellExecute; }

std::string WindowName(HWND window)
{
    return window ? "W" + std::to_string(reinterpret_cast<uintptr_t>(window)) : "NULL";
}

LPSTR WINAPI GetCommandLineA(void)
{
    g_calls.push_back("GetCommandLineA()");
    // Points into g_commandLine itself, so it holds only until StartAnotherProcess assigns the
    // next command line.
    return &g_commandLine[0];
}

// For "C:\Work", 7 characters, a buffer of 7 stays unwritten and 8 is returned; a buffer of 8 is
// filled and 7 is returned.
DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer)
{
    g_calls.push_back("GetCurrentDirectoryA(" + std::to_string(nBufferLength) + ")");
    if (g_directoryUnreadable)
        return 0;
    // Like Windows: a directory that does not fit is not written, and the
    // size it needs is returned.
    if (g_directory.size() + 1 > nBufferLength)
        return DWORD(g_directory.size() + 1);
    memcpy(lpBuffer, g_directory.c_str(), g_directory.size() + 1);
    return DWORD(g_directory.size());
}

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    g_calls.push_back("EnumWindows(" + std::to_string(lParam) + ")");
    if (g_enumerationFails)
        return FALSE;
    // A copy, because the callback may activate a window and so reorder g_stacking during the
    // loop.
    std::vector<size_t> order = g_stacking;
    if (g_listingOrder) {
        order.clear();
        // With five windows and handle 3 in front, start is 2 and the indices run 2, 3, 4, 0, 1.
        size_t start = g_foreground ? g_foreground - 1 : 0;
        for (size_t i = 0; i < g_windows.size(); ++i)
            order.push_back((start + i) % g_windows.size());
    }
    for (size_t index : order) {
        // A callback that stops the search makes the result FALSE, just as a failed enumeration
        // does, so the result alone cannot tell them apart.
        if (!lpEnumFunc(reinterpret_cast<HWND>(uintptr_t(index + 1)), lParam))
            return FALSE;
    }
    return TRUE;
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount)
{
    g_calls.push_back("GetClassNameA(" + WindowName(hWnd) + ", " + std::to_string(nMaxCount) + ")");
    const SubstituteWindow* window = Find(hWnd);
    return window ? ReadText(window->className, window->classUnreadable, lpClassName, nMaxCount) : 0;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    g_calls.push_back("GetWindowTextA(" + WindowName(hWnd) + ", " + std::to_string(nMaxCount) + ")");
    const SubstituteWindow* window = Find(hWnd);
    return window ? ReadText(window->title, window->titleUnreadable, lpString, nMaxCount) : 0;
}

int WINAPI GetWindowTextLengthA(HWND hWnd)
{
    g_calls.push_back("GetWindowTextLengthA(" + WindowName(hWnd) + ")");
    const SubstituteWindow* window = Find(hWnd);
    return window && !window->titleUnreadable ? int(window->title.size()) : 0;
}

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    g_calls.push_back("IsWindowVisible(" + WindowName(hWnd) + ")");
    const SubstituteWindow* window = Find(hWnd);
    return window && window->visible;
}

BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl)
{
    g_calls.push_back("GetWindowPlacement(" + WindowName(hWnd) + ", length " + std::to_string(lpwndpl->length) + ")");
    const SubstituteWindow* window = Find(hWnd);
    // Leaves the caller's structure untouched on failure. placementFails lets a window be listed
    // and yet be gone when it is used.
    if (!window || window->placementFails)
        return FALSE;
    lpwndpl->flags = window->flags;
    lpwndpl->showCmd = window->showCmd;
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase)
{
    g_calls.push_back("InvalidateRect(" + WindowName(hWnd) + ", " + (lpRect ? "rect" : "NULL") + ", " +
                      std::to_string(bErase) + ")");
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    g_calls.push_back("ShowWindow(" + WindowName(hWnd) + ", " + std::to_string(nCmdShow) + ")");
    SubstituteWindow* window = const_cast<SubstituteWindow*>(Find(hWnd));
    if (!window)
        return FALSE;
    if (nCmdShow == SW_MINIMIZE) {
        // Remembers a maximised state only on the way into minimised; minimising twice would
        // otherwise overwrite WPF_RESTORETOMAXIMIZED with 0.
        if (window->showCmd != SW_SHOWMINIMIZED)
            window->flags = window->showCmd == SW_SHOWMAXIMIZED ? WPF_RESTORETOMAXIMIZED : 0;
        window->showCmd = SW_SHOWMINIMIZED;
        if (g_foreground == reinterpret_cast<uintptr_t>(hWnd)) {
            // The foreground passes to the topmost visible window that is not minimised, or stays
            // 0 if there is none. This window is skipped because its state was changed above; the
            // stack keeps its order.
            g_foreground = 0;
            for (size_t index : g_stacking) {
                if (g_windows[index].visible && g_windows[index].showCmd != SW_SHOWMINIMIZED) {
                    g_foreground = index + 1;
                    break;
                }
            }
        }
    } else if (nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOWMAXIMIZED) {
        window->showCmd = UINT(nCmdShow);
        window->flags = 0;
    }
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd)
{
    g_calls.push_back("UpdateWindow(" + WindowName(hWnd) + ")");
    return TRUE;
}

BOOL WINAPI LockSetForegroundWindow(UINT uLockCode)
{
    g_calls.push_back("LockSetForegroundWindow(" + std::to_string(uLockCode) + ")");
    return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    g_calls.push_back("SetForegroundWindow(" + WindowName(hWnd) + ")");
    if (!Find(hWnd))
        return FALSE;
    SetForegroundWindowOf(hWnd);
    return TRUE;
}

HWND WINAPI GetForegroundWindow(void)
{
    g_calls.push_back("GetForegroundWindow()");
    return ForegroundWindow();
}

DWORD WINAPI GetTickCount(void)
{
    // Leaves no log entry, and tests use it to read how long a wait took.
    return g_clock;
}

BOOL IsStackingOrder(void)
{
    return !g_listingOrder;
}

void SetWorkspaces(DWORD count, DWORD current)
{
    g_workspaces = count;
    g_currentWorkspace = current;
}

void UseNoWorkspaces()
{
    g_workspaces = 0;
}

DWORD CurrentWorkspace()
{
    return g_currentWorkspace;
}

SearchPlan LastSearchPlan()
{
    return g_plan;
}

void PlanSearch(const SearchPlan& plan)
{
    g_plan = plan;
}

// The result 0 is ambiguous, so callers need *here: with four workspaces and 2 current, a window
// on 0 gives HERE_YES and 0, one on 3 gives HERE_NO and 3, and one on 5 gives HERE_NO and 0.
DWORD GetWindowWorkspace(HWND window, int* here)
{
    const SubstituteWindow* w = Find(window);
    if (!g_workspaces || !w) {
        *here = g_workspaces ? HERE_NO : HERE_UNKNOWN;
        return 0;
    }
    if (w->workspace > g_workspaces) {
        *here = HERE_NO;
        return 0;
    }
    *here = w->workspace == 0 || w->workspace == g_currentWorkspace ? HERE_YES : HERE_NO;
    return w->workspace;
}

BOOL MoveToCurrentWorkspace(HWND window)
{
    g_calls.push_back("MoveToCurrentWorkspace(" + WindowName(window) + ")");
    uintptr_t index = reinterpret_cast<uintptr_t>(window);
    if (!g_workspaces || index < 1 || index > g_windows.size())
        return FALSE;
    // A window on every workspace is here already; giving it a number would take it off the
    // others.
    if (g_windows[index - 1].workspace != 0)
        g_windows[index - 1].workspace = g_currentWorkspace;
    return TRUE;
}

const char* WorkspacesMissing(void)
{
    return g_workspaces ? nullptr : "this desktop has no workspaces";
}

BOOL WaitForWindowChange(DWORD milliseconds)
{
    g_calls.push_back("WaitForWindowChange(" + std::to_string(milliseconds) + ")");
    size_t next = g_later.size();
    for (size_t i = 0; i < g_later.size(); ++i) {
        // Picks the earliest arrival within the wait; of two due at the same time, the one queued
        // first. At clock 500 with arrivals at 700 and 2000, a wait of 9500 takes 700 and leaves
        // the other for the next call.
        if (g_later[i].at <= g_clock + milliseconds && (next == g_later.size() || g_later[i].at < g_later[next].at))
            next = i;
    }
    if (next == g_later.size()) {
        g_clock += milliseconds;
        return FALSE;
    }
    // A window whose time has already passed appears at once, and the clock does not go back.
    g_clock = g_later[next].at > g_clock ? g_later[next].at : g_clock;
    g_windows.push_back(g_later[next].window);
    // On top of the stack, but g_foreground is unchanged: bringing the window forward is left to
    // the program.
    g_stacking.insert(g_stacking.begin(), g_windows.size() - 1);
    g_later.erase(g_later.begin() + long(next));
    return TRUE;
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    g_calls.push_back("MessageBoxA(" + WindowName(hWnd) + ", " + Quoted(lpText) + ", " + Quoted(lpCaption) + ", " +
                      std::to_string(uType) + ")");
    return 1;
}

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, int nShowCmd)
{
    g_lastShellExecute.made = true;
    g_lastShellExecute.file = lpFile ? lpFile : "";
    g_lastShellExecute.parameters = lpParameters ? lpParameters : "";
    g_calls.push_back("ShellExecuteA(" + WindowName(hwnd) + ", " + Quoted(lpOperation) + ", " + Quoted(lpFile) + ", " +
                      Quoted(lpParameters) + ", " + Quoted(lpDirectory) + ", " + std::to_string(nShowCmd) + ")");
    // ShellExecuteA reports success with a value above 32. No window is made here; a test queues
    // one with AddWindowLater.
    return reinterpret_cast<HINSTANCE>(uintptr_t(33));
}
