// KDE Plasma (KWin): the windows of org_kde_plasma_window_management,
// numbered in KWin's stacking order, the top first, and where they are among
// KWin's virtual desktops (plasma_desktops.cpp).
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "failure.h"
#include "wayland.h"

#include "plasma_protocol.h"
#include "plasma_desktops.h"

// KWin 6 answers get_window(id) with the window and then, on the same
// object, with an empty placeholder, and falls over at the next minimise or
// close of a window read so. So frontly binds the newest version it knows,
// reads each window by its uuid (announced from version 13), and from 17
// asks for the stacking order, which comes one uuid a message.
#define PLASMA_UUID_VERSION 13
// Up to 16 KWin sends the stacking order by itself, as it is bound and at
// each change, in one message (at most 4,096 bytes), and drops a client it
// does not fit: the uuids from 12 (at about 100 windows), the ids at 11
// (1,021). KWin 5.27 offers 16; frontly then connects again at 11, then at
// 10, which has no stacking order.
#define PLASMA_ID_STACKING_VERSION 11
#define PLASMA_UNSTACKED_VERSION 10
// KWin drops a client that leaves too much of what KWin sent it unread: at
// about 150 KiB on KWin 5.27 (its socket's buffer), at about 1.2 MiB on 6.3
// and 6.7, which hold a megabyte more for a client that reads late. A
// window's answer is a few hundred bytes but for its title and app id, each
// at most a message (4 KiB). So frontly keeps the windows asked for and not
// read yet so few that their answers, each of the largest size, would stay
// within a budget below what KWin holds (128 KiB, 14 windows, on 5.27), and
// asks for more as it reads them: a window read frees its room at once, not
// at the end of its batch.
#define PLASMA_ANSWER_MAX (2 * 4096 + 1024)
#define PLASMA_BUDGET (128 * 1024)
#define PLASMA_LARGE_BUDGET (512 * 1024)
#define PLASMA_LARGE_BUDGET_VERSION 18  // KWin 6.3 offers 18, 6.7 20; 5.27 16

static org_kde_plasma_window_management* g_manager;
static uint32_t g_version;     // the version bound
// What frontly keeps of a window beyond WaylandWindow, by the same index.
struct PlasmaWindow {
    char* uuid;          // null: announced without one (before version 13)
    DesktopPlacement placement;
    bool answered;       // its answer to get_window has been read whole
};
static PlasmaWindow* g_plasmaWindows;
static int g_plasmaCapacity;   // windows g_plasmaWindows has room for
static int g_windowsAsked;     // the windows from index 0 that have been asked for (and answered, between refreshes)
static int g_answersDue;       // windows asked for whose answer has not been read whole
static uint32_t* g_stackingIds;  // versions 11 and 12: the ids in KWin's stacking order, bottom first
static size_t g_stackingIdCount;
// From 13: the uuids in KWin's stacking order, bottom first, each ended by
// a NUL, which no uuid can hold, in g_stackingLength bytes.
static char* g_stackingUuids;
static size_t g_stackingLength;
static char* g_nextStacking;  // the uuids that get_stacking_order has sent so far
static size_t g_nextStackingLength;
static bool g_stackingDue;     // from 17: the stacking order may have changed since it was asked for
static bool g_stackingRead;    // its answer is complete
static bool g_stackingKnown;   // KWin has given a stacking order
static bool g_kwin;            // the compositor offers org_kde_plasma_shell: it is KWin

// Appends text and its NUL to *list, a heap block of *used bytes.
static void AppendUuid(char** list, size_t* used, const char* text)
{
    size_t length = strlen(text) + 1;
    char* grown = static_cast<char*>(realloc(*list, *used + length));
    if (!grown)
        Fail("out of memory for KWin's stacking order");
    memcpy(grown + *used, text, length);
    *used += length;
    *list = grown;
}

static void window_handle_title_changed(void* data, org_kde_plasma_window*, const char* title)
{
    SetText(&WindowAt(data)->title, title);
}

static void window_handle_app_id_changed(void* data, org_kde_plasma_window*, const char* appId)
{
    SetText(&WindowAt(data)->appId, appId);
}

static PlasmaWindow* PlasmaWindowAt(void* data)
{
    return &g_plasmaWindows[reinterpret_cast<intptr_t>(data)];
}

static void window_handle_state_changed(void* data, org_kde_plasma_window*, uint32_t flags)
{
    WaylandWindow* window = WindowAt(data);
    window->active = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
    window->minimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
    window->maximized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
    PlasmaWindowAt(data)->placement.onAll = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ON_ALL_DESKTOPS;
}

static void window_handle_virtual_desktop_changed(void* data, org_kde_plasma_window*, int32_t number)
{
    PlasmaWindowAt(data)->placement.number = number;
}

static void window_handle_virtual_desktop_entered(void* data, org_kde_plasma_window*, const char* id)
{
    EnterDesktop(&PlasmaWindowAt(data)->placement, id);
}

static void window_handle_virtual_desktop_left(void* data, org_kde_plasma_window*, const char* id)
{
    LeaveDesktop(&PlasmaWindowAt(data)->placement, id);
}

// Frees the room of a window whose answer has been read whole: KWin ends
// its answer to get_window with initial_state, or with unmapped for a
// window that had gone.
static void AnswerRead(void* data)
{
    PlasmaWindow* window = PlasmaWindowAt(data);
    if (!window->answered) {
        window->answered = true;
        --g_answersDue;
    }
}

static void window_handle_initial_state(void* data, org_kde_plasma_window*)
{
    AnswerRead(data);
}

// KWin answers a window that has gone by the time it is asked for with a
// placeholder that it unmaps at once, and KWin 5.27 takes a destroy request
// for that as a protocol error: only frontly's side of a window goes.
static void window_handle_unmapped(void* data, org_kde_plasma_window* plasmaWindow)
{
    WaylandWindow* window = WindowAt(data);
    window->gone = true;
    window->object = NULL;
    org_kde_plasma_window_forget(plasmaWindow);
    AnswerRead(data);
}

// The events that Frontly does not read.
static void window_handle_text(void*, org_kde_plasma_window*, const char*)
{
}

static void window_handle_texts(void*, org_kde_plasma_window*, const char*, const char*)
{
}

static void window_handle_nothing(void*, org_kde_plasma_window*)
{
}

static void window_handle_unsigned(void*, org_kde_plasma_window*, uint32_t)
{
}

static void window_handle_parent_window(void*, org_kde_plasma_window*, org_kde_plasma_window*)
{
}

static void window_handle_geometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t)
{
}

static const org_kde_plasma_window_listener window_listener = {
    window_handle_title_changed,
    window_handle_app_id_changed,
    window_handle_state_changed,
    window_handle_virtual_desktop_changed,
    window_handle_text,           // themed_icon_name_changed
    window_handle_unmapped,
    window_handle_initial_state,
    window_handle_parent_window,
    window_handle_geometry,
    window_handle_nothing,        // icon_changed
    window_handle_unsigned,       // pid_changed
    window_handle_virtual_desktop_entered,
    window_handle_virtual_desktop_left,
    window_handle_texts,          // application_menu
    window_handle_text,           // activity_entered
    window_handle_text,           // activity_left
    window_handle_text,           // resource_name_changed
    window_handle_geometry,       // client_geometry
};

static void manager_handle_show_desktop_changed(void*, org_kde_plasma_window_management*, uint32_t)
{
}

// Appends a window announced with id and uuid (null before version 13).
static void AddPlasmaWindow(uint32_t id, const char* uuid)
{
    int index = AddWindow();
    g_windows[index].id = id;
    if (index >= g_plasmaCapacity) {
        int capacity = g_plasmaCapacity ? 2 * g_plasmaCapacity : 256;
        void* windows = realloc(g_plasmaWindows, (size_t)capacity * sizeof *g_plasmaWindows);
        if (!windows)
            Fail("out of memory for the list of windows");
        g_plasmaWindows = static_cast<PlasmaWindow*>(windows);
        g_plasmaCapacity = capacity;
    }
    g_plasmaWindows[index] = {NULL, {NULL, -1, false}, false};
    SetText(&g_plasmaWindows[index].uuid, uuid);
    g_stackingDue = true;
}

static void manager_handle_window(void*, org_kde_plasma_window_management*, uint32_t id)
{
    AddPlasmaWindow(id, NULL);
}

static void manager_handle_window_with_uuid(void*, org_kde_plasma_window_management*, uint32_t id, const char* uuid)
{
    AddPlasmaWindow(id, uuid);
}

static void manager_handle_stacking_order_changed(void*, org_kde_plasma_window_management*, wl_array* ids)
{
    void* stacking = realloc(g_stackingIds, ids->size ? ids->size : 1);
    if (!stacking)
        Fail("out of memory for KWin's stacking order");
    g_stackingIds = static_cast<uint32_t*>(stacking);
    g_stackingIdCount = ids->size / sizeof *g_stackingIds;
    memcpy(g_stackingIds, ids->data, g_stackingIdCount * sizeof *g_stackingIds);
    g_stackingKnown = true;
}

static void manager_handle_stacking_order_uuid_changed(void*, org_kde_plasma_window_management*, const char* uuids)
{
    // Up to 16 the order comes as one text, the uuids joined by ';'.
    free(g_stackingUuids);
    g_stackingUuids = NULL;
    g_stackingLength = 0;
    AppendUuid(&g_stackingUuids, &g_stackingLength, uuids);
    for (size_t i = 0; i < g_stackingLength; ++i) {
        if (g_stackingUuids[i] == ';')
            g_stackingUuids[i] = '\0';
    }
    g_stackingKnown = true;
}

static void manager_handle_stacking_order_changed_2(void*, org_kde_plasma_window_management*)
{
    g_stackingDue = true;
}

static const org_kde_plasma_window_management_listener manager_listener = {
    manager_handle_show_desktop_changed,
    manager_handle_window,
    manager_handle_stacking_order_changed,
    manager_handle_stacking_order_uuid_changed,
    manager_handle_window_with_uuid,
    manager_handle_stacking_order_changed_2,
};

static void stacking_order_handle_window(void*, org_kde_plasma_stacking_order*, const char* uuid)
{
    AppendUuid(&g_nextStacking, &g_nextStackingLength, uuid);
}

static void stacking_order_handle_done(void*, org_kde_plasma_stacking_order* order)
{
    free(g_stackingUuids);
    g_stackingUuids = g_nextStacking;
    g_stackingLength = g_nextStackingLength;
    g_nextStacking = NULL;
    g_nextStackingLength = 0;
    g_stackingRead = true;
    g_stackingKnown = true;
    org_kde_plasma_stacking_order_destroy(order);
}

static const org_kde_plasma_stacking_order_listener stacking_order_listener = {
    stacking_order_handle_window,
    stacking_order_handle_done,
};

static int g_batchesDue;     // batches of windows whose round trip has not come back
static intptr_t g_batchesEnd;  // the windows before it are in batches whose round trip has

// Every answer to a batch has come once its round trip has: those KWin did
// not end as AnswerRead expects are taken as read whole too.
static void batch_handle_done(void* data, wl_callback* callback, uint32_t)
{
    intptr_t end = reinterpret_cast<intptr_t>(data);
    for (; g_batchesEnd < end; ++g_batchesEnd)
        AnswerRead(reinterpret_cast<void*>(g_batchesEnd));
    --g_batchesDue;
    wl_callback_destroy(callback);
}

static const wl_callback_listener batch_listener = {batch_handle_done};

// From version 17: asks KWin for its stacking order, which
// stacking_order_handle_done tells has all come.
static void AskForStackingOrder(void)
{
    g_stackingDue = false;
    g_stackingRead = false;
    org_kde_plasma_stacking_order* order = org_kde_plasma_window_management_get_stacking_order(g_manager);
    org_kde_plasma_stacking_order_add_listener(order, &stacking_order_listener, NULL);
}

// Asks for the texts and states of every window not asked for yet, and
// from version 17 for the stacking order with the last of them, and waits
// for them, reading while KWin answers. A batch fills half the budget, so
// that KWin has the next one to answer while the first is read; windows
// announced meanwhile are asked for in a later batch.
static void AskForNewWindows(void)
{
    int budget = g_version >= PLASMA_LARGE_BUDGET_VERSION ? PLASMA_LARGE_BUDGET : PLASMA_BUDGET;
    int room = budget / PLASMA_ANSWER_MAX;  // windows whose answers may be unread at a time
    g_answersDue = 0;
    g_batchesDue = 0;
    g_batchesEnd = g_windowsAsked;
    g_stackingRead = true;
    bool asksStacking = g_version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION;
    while (g_windowsAsked < g_windowCount || g_batchesDue > 0 || !g_stackingRead ||
           (asksStacking && g_stackingDue)) {
        // One order asked at a time: a done does not say which order it
        // ends, so the first answer's would be taken for the second's.
        if (asksStacking && g_stackingDue && g_stackingRead && g_windowsAsked == g_windowCount) {
            AskForStackingOrder();
            continue;
        }
        int left = g_windowCount - g_windowsAsked;
        int batch = left < room / 2 ? left : room / 2;
        if (left > 0 && room - g_answersDue >= batch) {
            intptr_t first = g_windowsAsked;
            for (; g_windowsAsked < first + batch; ++g_windowsAsked) {
                intptr_t index = g_windowsAsked;
                const char* uuid = g_plasmaWindows[index].uuid;
                org_kde_plasma_window* plasmaWindow =
                    uuid ? org_kde_plasma_window_management_get_window_by_uuid(g_manager, uuid)
                         : org_kde_plasma_window_management_get_window(g_manager, g_windows[index].id);
                g_windows[index].object = plasmaWindow;
                org_kde_plasma_window_add_listener(plasmaWindow, &window_listener, reinterpret_cast<void*>(index));
                ++g_answersDue;
            }
            wl_callback_add_listener(wl_display_sync(g_display), &batch_listener,
                                     reinterpret_cast<void*>(g_windowsAsked));
            ++g_batchesDue;
        } else if (wl_display_dispatch(g_display) < 0) {
            FailLostConnection();
        }
    }
}

static int CompareIds(uint32_t left, uint32_t right)
{
    return left < right ? -1 : left > right;
}

// Orders window indices by the windows' ids.
static int CompareWindowIds(const void* a, const void* b)
{
    return CompareIds(g_windows[*static_cast<const int*>(a)].id, g_windows[*static_cast<const int*>(b)].id);
}

// Compares an id with the id of the window an index names.
static int CompareIdWithWindow(const void* id, const void* index)
{
    return CompareIds(*static_cast<const uint32_t*>(id), g_windows[*static_cast<const int*>(index)].id);
}

// Orders window indices by the windows' uuids.
static int CompareWindowUuids(const void* a, const void* b)
{
    return strcmp(g_plasmaWindows[*static_cast<const int*>(a)].uuid, g_plasmaWindows[*static_cast<const int*>(b)].uuid);
}

// Compares a uuid with the uuid of the window an index names.
static int CompareUuidWithWindow(const void* uuid, const void* index)
{
    return strcmp(static_cast<const char*>(uuid), g_plasmaWindows[*static_cast<const int*>(index)].uuid);
}

// The windows that EnumWindows gives: read, and not gone.
static bool IsListed(int index)
{
    return index < g_windowsAsked && !g_windows[index].gone;
}

// Lists in order the windows that KWin's stacking order names, from its
// top down; marks each listed in placed.
static void ListStacked(int* order, bool* placed)
{
    bool byUuid = g_version >= PLASMA_UUID_VERSION;
    // The windows' indices sorted by what the stacking order names them by.
    int* sorted = static_cast<int*>(malloc((size_t)(g_windowsAsked ? g_windowsAsked : 1) * sizeof *sorted));
    if (!sorted)
        Fail("out of memory for the list of windows");
    int count = 0;
    for (int i = 0; i < g_windowsAsked; ++i) {
        if (IsListed(i) && (!byUuid || g_plasmaWindows[i].uuid))
            sorted[count++] = i;
    }
    qsort(sorted, (size_t)count, sizeof *sorted, byUuid ? CompareWindowUuids : CompareWindowIds);

    // The uuids are taken from the end, each after the NUL before it.
    const char* uuids = g_stackingUuids;
    size_t entries = byUuid ? (uuids ? g_stackingLength : 0) : g_stackingIdCount;
    while (entries > 0) {
        const int* found;
        if (byUuid) {
            --entries;
            while (entries > 0 && uuids[entries - 1] != '\0')
                --entries;
            found = static_cast<const int*>(
                bsearch(uuids + entries, sorted, (size_t)count, sizeof *sorted, CompareUuidWithWindow));
        } else {
            found = static_cast<const int*>(
                bsearch(&g_stackingIds[--entries], sorted, (size_t)count, sizeof *sorted, CompareIdWithWindow));
        }
        if (found && !placed[*found]) {
            placed[*found] = true;
            order[g_orderCount++] = *found;
        }
    }
    free(sorted);
}

// Numbers the windows that have been read: those in the stacking order from
// its top down, then any it leaves out (all of them without one) in the
// order KWin announced them, from the active one on, wrapping round.
static void NumberWindows(void)
{
    bool* placed = static_cast<bool*>(calloc((size_t)(g_windowCount ? g_windowCount : 1), sizeof *placed));
    if (!placed)
        Fail("out of memory for the list of windows");
    int* order = NewOrder();
    if (g_stackingKnown)
        ListStacked(order, placed);
    int first = 0;
    while (first < g_windowsAsked && !(IsListed(first) && g_windows[first].active))
        ++first;
    for (int n = 0; n < g_windowsAsked; ++n) {
        int i = (first + n) % g_windowsAsked;
        if (IsListed(i) && !placed[i])
            order[g_orderCount++] = i;
    }
    free(placed);
}

// Reads the windows announced since the last time, and the stacking order
// where it has to be asked for, until no more windows come; then numbers
// them.
static void RefreshPlasma(void)
{
    AskForPlasmaDesktops();
    AskForNewWindows();
    NumberWindows();
}

// From version 8 a window is on any number of desktops, each named by its
// id; before, on one, by its number.
static bool UsesDesktopIds(void)
{
    return g_version >= ORG_KDE_PLASMA_WINDOW_REQUEST_ENTER_VIRTUAL_DESKTOP_SINCE_VERSION;
}

static BOOL PlasmaSetState(HWND window, uint32_t flags, uint32_t state)
{
    WaylandWindow* found = FindWindow(window);
    if (!found || !found->object)
        return FALSE;
    org_kde_plasma_window_set_state(static_cast<org_kde_plasma_window*>(found->object), flags, state);
    return TRUE;
}

// Minimises the window, or un-minimises it, which activating it follows.
// KWin keeps a window's maximised state while it is minimised; asking for
// it again costs nothing.
static BOOL PlasmaShowWindow(HWND window, int show)
{
    if (show == SW_MINIMIZE) {
        if (!PlasmaSetState(window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED,
                            ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED))
            return FALSE;
        RoundTrip();
        return TRUE;
    }
    uint32_t maximized = show == SW_SHOWMAXIMIZED ? ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED : 0;
    return PlasmaSetState(window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED | maximized, maximized);
}

static BOOL PlasmaSetForegroundWindow(HWND window)
{
    if (!PlasmaSetState(window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE))
        return FALSE;
    RoundTrip();
    return TRUE;
}

// Where a window is among KWin's desktops, as GetWindowWorkspace tells it.
static DWORD PlasmaGetWindowWorkspace(HWND window, int* here)
{
    WaylandWindow* found = FindWindow(window);
    *here = HERE_UNKNOWN;
    if (!found)
        return 0;
    return PlacementWorkspace(&g_plasmaWindows[found - g_windows].placement, UsesDesktopIds(), here);
}

// Brings a window that is elsewhere to the current desktop alone.
static BOOL PlasmaMoveToCurrentWorkspace(HWND window)
{
    // What KWin sent since the listing says where the window is now.
    if (wl_display_dispatch_pending(g_display) < 0)
        FailLostConnection();
    WaylandWindow* found = FindWindow(window);
    if (!found || !found->object)
        return FALSE;
    return MoveToCurrentDesktop(static_cast<org_kde_plasma_window*>(found->object),
                                &g_plasmaWindows[found - g_windows].placement, UsesDesktopIds());
}

// Forgets the windows and stacking order of a connection that KWin dropped.
static void ForgetWindows(void)
{
    for (int i = 0; i < g_windowCount; ++i) {
        free(g_plasmaWindows[i].uuid);
        free(g_plasmaWindows[i].placement.ids);
        free(g_windows[i].title);
        free(g_windows[i].appId);
    }
    g_windowCount = 0;
    g_windowsAsked = 0;
    g_stackingIdCount = 0;
    free(g_stackingUuids);
    g_stackingUuids = NULL;
    g_stackingLength = 0;
    g_stackingKnown = false;
}

// Binds the manager, and that of the desktops. KWin announces every window,
// then up to version 16 the stacking order, and every desktop, as they are
// bound; returns false when it dropped the connection.
static bool BindManager(wl_registry* registry, uint32_t name, uint32_t version)
{
    ForgetWindows();
    g_version = version;
    g_manager = static_cast<org_kde_plasma_window_management*>(
        wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, version));
    org_kde_plasma_window_management_add_listener(g_manager, &manager_listener, NULL);
    BindPlasmaDesktops(registry);
    return TryRoundTrip();
}

static bool StartPlasma(wl_registry* registry, uint32_t name, uint32_t version, Desktop* desktop)
{
    if (version > PLASMA_PROTOCOL_VERSION)
        version = PLASMA_PROTOCOL_VERSION;
    while (!BindManager(registry, name, version)) {
        org_kde_plasma_window_management_destroy(g_manager);
        ForgetPlasmaDesktops();
        if (version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION ||
            version <= PLASMA_UNSTACKED_VERSION)
            FailLostConnection();
        version = version > PLASMA_ID_STACKING_VERSION ? PLASMA_ID_STACKING_VERSION : PLASMA_UNSTACKED_VERSION;
        name = Reconnect(&org_kde_plasma_window_management_interface, &registry);
        if (!name)
            Fail("the Wayland compositor stopped offering window management");
    }

    RefreshPlasma();
    desktop->ShowWindow = PlasmaShowWindow;
    desktop->SetForegroundWindow = PlasmaSetForegroundWindow;
    if (HasPlasmaDesktops()) {
        desktop->GetWindowWorkspace = PlasmaGetWindowWorkspace;
        desktop->MoveToCurrentWorkspace = PlasmaMoveToCurrentWorkspace;
    } else {
        desktop->noWorkspaces = "KWin does not show frontly its virtual desktops "
                                "(org_kde_plasma_virtual_desktop_management)";
    }
    desktop->stacked = g_stackingKnown;
    return true;
}

// Notes the global of KWin's virtual desktops, and whether the compositor is
// KWin: KWin offers Plasma's shell protocol to every client (5.27 to 6.7 at
// least), and no other compositor offers it.
static void SeePlasmaGlobal(const char* interface, uint32_t name, uint32_t version)
{
    if (!strcmp(interface, "org_kde_plasma_shell"))
        g_kwin = true;
    SeePlasmaDesktops(interface, name, version);
}

// KWin offers window management only to a program that a desktop entry
// names, by the absolute path in its Exec, with the interface in its
// X-KDE-Wayland-Interfaces: the installed frontly's.
static const char* PlasmaRefusal(void)
{
    static char message[PATH_MAX + 256];
    char self[PATH_MAX];
    if (!g_kwin)
        return NULL;
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    snprintf(message, sizeof message,
             "KWin lets only the installed frontly manage windows, the one that frontly.desktop in "
             "share/applications names, and this frontly (%s) is not it: install frontly (its package, or "
             "cmake --install) and run the installed one",
             self);
    return message;
}

const WaylandFamily PLASMA_FAMILY = {&org_kde_plasma_window_management_interface, StartPlasma, RefreshPlasma,
                                     SeePlasmaGlobal, PlasmaRefusal};
