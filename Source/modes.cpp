// Run-or-raise as people bind it to keys: the search that stops as soon as
// nothing can beat its match, cycling through a program's windows, toggling
// it away, listing what the search sees, waiting for the window of a
// program just started, and the current workspace. Written against the
// run's window functions and the few desktop services that frontly.h adds,
// so that a build that provides those may offer the options too.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frontly.h"

RunOptions g_options;

static RankedWindow* g_ranked;  // the matching windows, best first
static DWORD g_rankedCount;
static DWORD g_rankedCapacity;
static DWORD g_placesSeen;  // windows enumerated so far by RankWindows
static bool g_rankingFull;  // a window did not fit in the list

// Makes room in a growing array for one element more; false, with
// g_rankingFull set, when there is no memory for it.
static bool MakeRoom(void** array, DWORD count, DWORD* capacity, size_t size)
{
    if (count < *capacity)
        return true;
    DWORD larger = *capacity ? 2 * *capacity : 64;
    void* grown = realloc(*array, larger * size);
    if (!grown) {
        g_rankingFull = true;
        return false;
    }
    *array = grown;
    *capacity = larger;
    return true;
}

// Whether the window may match: with --this-workspace, only one on the
// current workspace or on every one.
static bool MayMatch(HWND window)
{
    int here = HERE_YES;
    if (g_options.thisWorkspace)
        GetWindowWorkspace(window, &here);
    return here != HERE_NO;
}

// The search's own test, but a window elsewhere cannot become the best with
// --this-workspace. A class alone compares the same in every window it
// matches, so once the search holds a visible match no later window can
// win, and the enumeration ends there.
static BOOL CALLBACK MatchHereProc(HWND window, LPARAM context)
{
    HWND best = g_bestWindow;
    DWORD length = g_bestLength;
    bool visible = g_bestVisible;
    MatchWindowProc(window, context);
    if (g_bestWindow == window && !MayMatch(window)) {
        g_bestWindow = best;
        g_bestLength = length;
        g_bestVisible = visible;
    }
    return !(g_className && !g_titlePrefix && g_bestWindow && g_bestVisible);
}

// Tells the desktop what the search reads of each window.
static void PlanQuery(bool stopsEarly)
{
    PlanSearch({g_className != NULL, g_titlePrefix != NULL, stopsEarly && g_className && !g_titlePrefix});
}

// Brings the window forward, with --here on the current workspace.
static bool BringHere(HWND window)
{
    if (g_options.here)
        MoveToCurrentWorkspace(window);
    return BringForward(window);
}

// Keeps the window when it matches the query. The search's own test is
// asked of one window at a time: with no best match yet, any match becomes
// the best, with its compared length and visibility. A window elsewhere is
// left out with --this-workspace, as if it were not there.
static BOOL CALLBACK RankWindowProc(HWND window, LPARAM)
{
    DWORD place = g_placesSeen++;
    g_bestWindow = NULL;
    MatchWindowProc(window, 0);
    if (g_bestWindow != window || !MayMatch(window))
        return TRUE;
    if (!MakeRoom(reinterpret_cast<void**>(&g_ranked), g_rankedCount, &g_rankedCapacity, sizeof *g_ranked))
        return FALSE;
    g_ranked[g_rankedCount++] = {window, g_bestLength, place, g_bestVisible};
    return TRUE;
}

// The search's order: a visible window before a hidden one, then the
// shorter compared text, then the desktop's order.
static int CompareRank(const void* a, const void* b)
{
    const RankedWindow* x = static_cast<const RankedWindow*>(a);
    const RankedWindow* y = static_cast<const RankedWindow*>(b);
    if (x->visible != y->visible)
        return x->visible ? -1 : 1;
    if (x->length != y->length)
        return x->length < y->length ? -1 : 1;
    return x->place < y->place ? -1 : x->place > y->place;
}

// Lists the windows that match the query, every window when there is none,
// best first; g_bestWindow is then the window the search would bring
// forward, or null. False, with the run failed, when the list cannot hold
// them all.
static bool RankWindows(void)
{
    g_rankedCount = 0;
    g_placesSeen = 0;
    PlanQuery(false);
    EnumWindows(RankWindowProc, 0);
    if (g_rankingFull) {
        ShowFailure("out of memory for the list of windows");
        g_result = RESULT_FAILED;
        return false;
    }
    if (g_rankedCount > 1)
        qsort(g_ranked, g_rankedCount, sizeof *g_ranked, CompareRank);
    g_bestWindow = g_rankedCount && g_ranked[0].visible ? g_ranked[0].window : NULL;
    return true;
}

static const RankedWindow* FindRanked(HWND window)
{
    for (DWORD i = 0; i < g_rankedCount; ++i) {
        if (g_ranked[i].window == window && g_ranked[i].visible)
            return &g_ranked[i];
    }
    return NULL;
}

// The window that --cycle brings forward. While the active window is one of
// the visible matches, the next of them: in a stacking order the lowest, the
// one used least recently, so that presses visit each in turn; in the
// desktop's own order the one after the active window, wrapping round.
// Otherwise the search's choice.
static HWND NextInCycle(HWND active)
{
    const RankedWindow* current = FindRanked(active);
    if (!current)
        return g_bestWindow;
    bool stacked = IsStackingOrder() != FALSE;
    const RankedWindow* next = NULL;
    const RankedWindow* first = NULL;
    for (DWORD i = 0; i < g_rankedCount; ++i) {
        const RankedWindow* w = &g_ranked[i];
        if (!w->visible || w == current)
            continue;
        if (!first || w->place < first->place)
            first = w;
        if (stacked ? (!next || w->place > next->place)
                    : (w->place > current->place && (!next || w->place < next->place)))
            next = w;
    }
    if (!next)
        next = first;
    return next ? next->window : active;
}

// Whether window is one of those listed in before, which is sorted.
static bool IsListed(HWND window, const HWND* before, DWORD count)
{
    DWORD low = 0, high = count;
    while (low < high) {
        DWORD middle = low + (high - low) / 2;
        if (before[middle] == window)
            return true;
        if (before[middle] < window)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

static int CompareHandles(const void* a, const void* b)
{
    HWND x = *static_cast<const HWND*>(a), y = *static_cast<const HWND*>(b);
    return x < y ? -1 : x > y;
}

static HWND* g_before;  // every window listed before the launch, sorted
static DWORD g_beforeCount;
static DWORD g_beforeCapacity;

static BOOL CALLBACK RememberWindowProc(HWND window, LPARAM)
{
    if (!MakeRoom(reinterpret_cast<void**>(&g_before), g_beforeCount, &g_beforeCapacity, sizeof *g_before))
        return FALSE;
    g_before[g_beforeCount++] = window;
    return TRUE;
}

// Starts the command, when there is one, and waits for a visible window
// that matches the query and was not there before, to bring it forward:
// desktops that keep a new program behind the window in front let frontly
// activate it. Without a command, only waits.
static void LaunchAndWait(const char* command)
{
    g_beforeCount = 0;
    EnumWindows(RememberWindowProc, 0);
    if (g_rankingFull) {
        ShowFailure("out of memory for the list of windows");
        g_result = RESULT_FAILED;
        return;
    }
    if (g_beforeCount > 1)
        qsort(g_before, g_beforeCount, sizeof *g_before, CompareHandles);

    bool launching = *command != '\0';
    if (launching && !Launch(command))
        return;
    DWORD start = GetTickCount();
    for (DWORD waited = 0; waited < g_options.waitMilliseconds; waited = GetTickCount() - start) {
        WaitForWindowChange(g_options.waitMilliseconds - waited);
        if (!RankWindows())
            return;
        for (DWORD i = 0; i < g_rankedCount && g_ranked[i].visible; ++i) {
            if (!IsListed(g_ranked[i].window, g_before, g_beforeCount) && BringHere(g_ranked[i].window)) {
                g_result = launching ? RESULT_LAUNCHED : RESULT_FOUND;
                return;
            }
        }
    }
    if (launching) {
        // The time as it was given: whole seconds, or with its decimals.
        char seconds[16];
        DWORD whole = g_options.waitMilliseconds / 1000, fraction = g_options.waitMilliseconds % 1000;
        int length = snprintf(seconds, sizeof seconds, "%lu.%03lu", (unsigned long)whole, (unsigned long)fraction);
        while (seconds[length - 1] == '0')
            seconds[--length] = '\0';
        if (seconds[length - 1] == '.')
            seconds[--length] = '\0';
        ShowFailure("the command started, but no window that matches appeared within %s s", seconds);
        g_result = RESULT_FAILED;
    } else {
        g_result = RESULT_NONE;
    }
}

// The plain run: the search's choice brought forward, or the command
// started when there is none, or only hidden ones.
static void ActivateOrLaunchHere(const char* command)
{
    PlanQuery(true);
    g_bestWindow = NULL;
    EnumWindows(MatchHereProc, 0);
    if (g_bestWindow) {
        g_result = RESULT_FOUND;
        if (g_bestVisible && BringHere(g_bestWindow))
            return;
    }
    if (*command != '\0')
        Launch(command);
}

void RunWithOptions(void)
{
    char arg[ARG_BUFFER_SIZE];
    const char* command = ReadQuery(SkipProgramName(GetCommandLineA()), arg);
    if (!command)
        return;
    bool query = g_titlePrefix || g_className;
    if (!query && !g_options.list) {
        if (*command == '\0')
            ShowUsage();
        else
            Launch(command);
        return;
    }
    if (g_options.here || g_options.thisWorkspace) {
        const char* missing = WorkspacesMissing();
        if (missing) {
            ShowFailure("%s cannot work on this desktop: %s", g_options.here ? "--here" : "--this-workspace", missing);
            g_result = RESULT_FAILED;
            return;
        }
    }
    if (!g_options.cycle && !g_options.toggle && !g_options.list && !g_options.waitMilliseconds) {
        ActivateOrLaunchHere(command);
        return;
    }
    if (!RankWindows())
        return;
    if (g_options.list) {
        int listed = WriteWindowList(g_ranked, g_rankedCount, query ? g_bestWindow : NULL, g_options.json);
        g_result = listed > 0 ? RESULT_FOUND : RESULT_NONE;
        if (listed < 0) {
            ShowFailure("out of memory for a window's title");
            g_result = RESULT_FAILED;
        }
        return;
    }

    HWND active = g_options.cycle || g_options.toggle ? GetForegroundWindow() : NULL;
    HWND target = g_options.cycle ? NextInCycle(active) : g_bestWindow;
    if (target) {
        g_result = RESULT_FOUND;
        if (target == active && g_options.toggle)
            ShowWindow(target, SW_MINIMIZE);
        if ((target == active && (g_options.toggle || g_options.cycle)) || BringHere(target))
            return;
    }

    // Only hidden matches, or none, or the match gone since it was listed:
    // as without the options, the command is started, and a match alone
    // still counts as found.
    if (g_options.waitMilliseconds) {
        LaunchAndWait(command);
    } else if (*command != '\0') {
        Launch(command);
    } else {
        g_result = g_rankedCount ? RESULT_FOUND : RESULT_NONE;
    }
}
