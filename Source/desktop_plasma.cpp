// KDE Plasma (KWin): the windows of org_kde_plasma_window_management,
// numbered in KWin's stacking order, the top first.
#include <stdlib.h>
#include <string.h>

#include "failure.h"
#include "wayland.h"

#include "plasma-window-management-client-protocol.h"

// From version 12 KWin also sends the stacking order as one string of
// uuids, which stops fitting in a message at about a hundred windows, and
// KWin then drops the client. Version 11 sends it only as an array of ids,
// which fits up to 1,021 windows (a message is at most 4,096 bytes); past
// that KWin drops a client of version 11 too, as it binds, and frontly
// connects again at version 10, which has no stacking order.
#define PLASMA_VERSION 11
#define PLASMA_UNSTACKED_VERSION 10
// KWin drops a client whose socket fills up (at about 200 KiB unread), so
// the windows are asked for in batches, no more than two unanswered at a
// time. A window's answer is about 200 bytes with its title and app id, each
// at most a message (4 KiB): two batches of 8 windows stay far below the
// limit, whatever their texts.
#define PLASMA_BATCH 8

static org_kde_plasma_window_management* g_manager;
static uint32_t* g_stacking;  // the ids in KWin's stacking order, bottom first
static size_t g_stackingCount;

static void window_handle_title_changed(void* data, org_kde_plasma_window*, const char* title)
{
    SetText(&WindowAt(data)->title, title);
}

static void window_handle_app_id_changed(void* data, org_kde_plasma_window*, const char* appId)
{
    SetText(&WindowAt(data)->appId, appId);
}

static void window_handle_state_changed(void* data, org_kde_plasma_window*, uint32_t flags)
{
    WaylandWindow* window = WindowAt(data);
    window->active = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
    window->minimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
    window->maximized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
}

static void window_handle_unmapped(void* data, org_kde_plasma_window* plasmaWindow)
{
    WindowAt(data)->gone = true;
    org_kde_plasma_window_destroy(plasmaWindow);
}

// The events that Frontly does not read.
static void window_handle_number(void*, org_kde_plasma_window*, int32_t)
{
}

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
    window_handle_number,         // virtual_desktop_changed
    window_handle_text,           // themed_icon_name_changed
    window_handle_unmapped,
    window_handle_nothing,        // initial_state
    window_handle_parent_window,
    window_handle_geometry,
    window_handle_nothing,        // icon_changed
    window_handle_unsigned,       // pid_changed
    window_handle_text,           // virtual_desktop_entered
    window_handle_text,           // virtual_desktop_left
    window_handle_texts,          // application_menu
    window_handle_text,           // activity_entered
    window_handle_text,           // activity_left
    window_handle_text,           // resource_name_changed
};

static void manager_handle_show_desktop_changed(void*, org_kde_plasma_window_management*, uint32_t)
{
}

static void manager_handle_window(void*, org_kde_plasma_window_management*, uint32_t id)
{
    int index = AddWindow();
    g_windows[index].id = id;
}

static void manager_handle_stacking_order_changed(void*, org_kde_plasma_window_management*, wl_array* ids)
{
    void* stacking = realloc(g_stacking, ids->size ? ids->size : 1);
    if (!stacking)
        return;
    g_stacking = static_cast<uint32_t*>(stacking);
    g_stackingCount = ids->size / sizeof *g_stacking;
    memcpy(g_stacking, ids->data, g_stackingCount * sizeof *g_stacking);
}

static void manager_handle_stacking_order_uuid_changed(void*, org_kde_plasma_window_management*, const char*)
{
}

static void manager_handle_window_with_uuid(void*, org_kde_plasma_window_management*, uint32_t, const char*)
{
}

static const org_kde_plasma_window_management_listener manager_listener = {
    manager_handle_show_desktop_changed,
    manager_handle_window,
    manager_handle_stacking_order_changed,
    manager_handle_stacking_order_uuid_changed,
    manager_handle_window_with_uuid,
};

static int g_batchesRead;  // batches of windows whose answers have all been read

static void batch_handle_done(void*, wl_callback* callback, uint32_t)
{
    ++g_batchesRead;
    wl_callback_destroy(callback);
}

static const wl_callback_listener batch_listener = {batch_handle_done};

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

// Numbers the windows: those in the stacking order from its top down, then
// any it leaves out (all of them at version 10): the active one, then the
// newest first.
static void NumberWindows(void)
{
    // The windows' indices sorted by id, to find each stacking entry's.
    int* byId = static_cast<int*>(malloc((size_t)(g_windowCount ? g_windowCount : 1) * sizeof *byId));
    bool* placed = static_cast<bool*>(calloc((size_t)(g_windowCount ? g_windowCount : 1), sizeof *placed));
    if (!byId || !placed)
        Fail("out of memory for the list of windows");
    for (int i = 0; i < g_windowCount; ++i)
        byId[i] = i;
    qsort(byId, (size_t)g_windowCount, sizeof *byId, CompareWindowIds);

    int* order = NewOrder();
    for (size_t s = g_stackingCount; s-- > 0;) {
        const int* found = static_cast<const int*>(
            bsearch(&g_stacking[s], byId, (size_t)g_windowCount, sizeof *byId, CompareIdWithWindow));
        if (found && !placed[*found]) {
            placed[*found] = true;
            order[g_orderCount++] = *found;
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = g_windowCount; i-- > 0;) {
            if (!placed[i] && g_windows[i].active == (pass == 0))
                order[g_orderCount++] = i;
        }
    }
    free(byId);
    free(placed);
}

static BOOL PlasmaSetState(HWND window, uint32_t flags, uint32_t state)
{
    WaylandWindow* found = FindWindow(window);
    if (!found)
        return FALSE;
    org_kde_plasma_window_set_state(static_cast<org_kde_plasma_window*>(found->object), flags, state);
    return TRUE;
}

// Un-minimises the window. KWin keeps a window's maximised state while it
// is minimised; asking for it again costs nothing.
static BOOL PlasmaShowWindow(HWND window, int show)
{
    uint32_t maximized = show == SW_SHOWMAXIMIZED ? ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED : 0;
    return PlasmaSetState(window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED | maximized, maximized);
}

static BOOL PlasmaSetForegroundWindow(HWND window)
{
    if (!PlasmaSetState(window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE))
        return FALSE;
    RoundTrip();
    return TRUE;
}

// Binds the manager. KWin announces every window's id, then the stacking
// order, as it is bound; returns false when it dropped the connection.
static bool BindManager(wl_registry* registry, uint32_t name, uint32_t version)
{
    g_windowCount = 0;
    g_stackingCount = 0;
    g_manager = static_cast<org_kde_plasma_window_management*>(
        wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, version));
    org_kde_plasma_window_management_add_listener(g_manager, &manager_listener, NULL);
    return TryRoundTrip();
}

static bool StartPlasma(wl_registry* registry, uint32_t name, uint32_t version, Desktop* desktop)
{
    if (!BindManager(registry, name, version < PLASMA_VERSION ? version : PLASMA_VERSION)) {
        org_kde_plasma_window_management_destroy(g_manager);
        name = Reconnect(&org_kde_plasma_window_management_interface, &registry);
        if (!name)
            Fail("the Wayland compositor stopped offering window management");
        if (!BindManager(registry, name, version < PLASMA_UNSTACKED_VERSION ? version : PLASMA_UNSTACKED_VERSION))
            FailLostConnection();
    }

    // Each window's texts and states come once it is asked for. Two
    // batches are in flight at a time, so that KWin always has one to
    // answer while the other is read; windows announced meanwhile are asked
    // for in a later batch.
    int batchesSent = 0;
    for (intptr_t index = 0; index < g_windowCount || g_batchesRead < batchesSent;) {
        if (index < g_windowCount && batchesSent - g_batchesRead < 2) {
            for (intptr_t end = index + PLASMA_BATCH; index < g_windowCount && index < end; ++index) {
                org_kde_plasma_window* plasmaWindow =
                    org_kde_plasma_window_management_get_window(g_manager, g_windows[index].id);
                g_windows[index].object = plasmaWindow;
                org_kde_plasma_window_add_listener(plasmaWindow, &window_listener, reinterpret_cast<void*>(index));
            }
            wl_callback_add_listener(wl_display_sync(g_display), &batch_listener, NULL);
            ++batchesSent;
        } else if (wl_display_dispatch(g_display) < 0) {
            FailLostConnection();
        }
    }

    NumberWindows();
    desktop->ShowWindow = PlasmaShowWindow;
    desktop->SetForegroundWindow = PlasmaSetForegroundWindow;
    return true;
}

const WaylandFamily PLASMA_FAMILY = {&org_kde_plasma_window_management_interface, StartPlasma};
