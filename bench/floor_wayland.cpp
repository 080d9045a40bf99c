// Floors on Wayland: the least that a program must do to list the windows
// through a compositor's window-management protocol, built like frontly,
// with no matching. It connects, reads the globals (one round trip), binds
// the manager and takes round trips until every window is announced with
// its texts and states:
//   wlroots  zwlr_foreign_toplevel_manager_v1 sends every toplevel, with
//            its title, app id and states, as it is bound: one round trip;
//   plasma   org_kde_plasma_window_management, bound at the version KWin
//            offers (up to the newest frontly knows, as frontly binds it),
//            sends the windows' ids and uuids, and up to version 16 the
//            stacking order, as it is bound (one round trip); each window's
//            texts and states come once it is asked for by its uuid, all at
//            once here, and from version 17 the stacking order with them
//            (one more).
// Each window's events go to handlers that do nothing: the least a program
// that reads the titles must do, since libwayland drops the events of an
// object without a listener unread.
//   plasma-activate TITLE  plasma, then activates the window whose title is
//                   TITLE and waits for KWin to have done it (one more round
//                   trip): the same change of the desktop as frontly's;
//                   plasma-batched TITLE and plasma-batches SIZE TITLE do
//                   the same after their listings.
// For the breakdown of a run's cost:
//   connect         only the connection and the globals;
//   roundtrips      the same and twenty round trips;
//   plasma-batches  plasma, the windows asked for SIZE at a time, each batch
//                   a round trip: the plain way that KWin never drops for
//                   what it leaves unread, whatever the titles, where SIZE
//                   answers of the largest size (9 KiB) fit in what KWin
//                   holds for a client: 16 on KWin 5.27 (about 150 KB), 64
//                   on KWin 6 (about 1.2 MB);
//   plasma-batched  plasma, the windows asked for as frontly asks for them,
//                   no more at a time than its budget of answers unread.
//
//   floor_wayland connect | roundtrips | wlroots | plasma | plasma-batched [TITLE] |
//                 plasma-batches SIZE TITLE | plasma-activate TITLE
#include <stdlib.h>
#include <string.h>

#include <wayland-client.h>

#include "plasma_protocol.h"
#include "wlr-foreign-toplevel-client-protocol.h"

// Round trips of the roundtrips mode: enough that their cost stands out of
// the noise of a run.
#define ROUND_TRIPS 20

// frontly's budget of answers unread (Source/desktop_plasma.cpp).
#define PLASMA_ANSWER_MAX (2 * 4096 + 1024)
#define PLASMA_BUDGET (128 * 1024)
#define PLASMA_LARGE_BUDGET (512 * 1024)
#define PLASMA_LARGE_BUDGET_VERSION 18

static wl_display* g_display;
static const wl_interface* g_wanted;  // the manager's interface
static uint32_t g_managerName;        // its global's name; 0: not offered
static uint32_t g_managerVersion;
static uint32_t g_ids[4096];          // the plasma windows announced
static char* g_uuids[4096];           // their uuids; null before version 13
static int g_idCount;
static int g_toplevelCount;           // the wlroots toplevels announced
static const char* g_target;          // plasma-activate: the title looked for
static org_kde_plasma_window* g_match;  // the first window with that title

static void registry_handle_global(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version)
{
    if (g_wanted && !strcmp(interface, g_wanted->name)) {
        g_managerName = name;
        g_managerVersion = version;
    }
}

static void registry_handle_global_remove(void*, wl_registry*, uint32_t)
{
}

static const wl_registry_listener registry_listener = {
    registry_handle_global,
    registry_handle_global_remove,
};

static void toplevel_handle_text(void*, zwlr_foreign_toplevel_handle_v1*, const char*)
{
}

static void toplevel_handle_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*)
{
}

static void toplevel_handle_state(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*)
{
}

static void toplevel_handle_nothing(void*, zwlr_foreign_toplevel_handle_v1*)
{
}

static void toplevel_handle_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*)
{
}

static const zwlr_foreign_toplevel_handle_v1_listener toplevel_listener = {
    toplevel_handle_text,           // title
    toplevel_handle_text,           // app_id
    toplevel_handle_output,         // output_enter
    toplevel_handle_output,         // output_leave
    toplevel_handle_state,          // state
    toplevel_handle_nothing,        // done
    toplevel_handle_nothing,        // closed
    toplevel_handle_parent,         // parent
};

static void toplevel_manager_handle_toplevel(void*, zwlr_foreign_toplevel_manager_v1*,
                                             zwlr_foreign_toplevel_handle_v1* handle)
{
    ++g_toplevelCount;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevel_listener, NULL);
}

static void toplevel_manager_handle_finished(void*, zwlr_foreign_toplevel_manager_v1*)
{
}

static const zwlr_foreign_toplevel_manager_v1_listener toplevel_manager_listener = {
    toplevel_manager_handle_toplevel,
    toplevel_manager_handle_finished,
};

static void window_handle_text(void*, org_kde_plasma_window*, const char*)
{
}

static void window_handle_title(void*, org_kde_plasma_window* window, const char* title)
{
    if (g_target && !g_match && !strcmp(title, g_target))
        g_match = window;
}

static void window_handle_texts(void*, org_kde_plasma_window*, const char*, const char*)
{
}

static void window_handle_unsigned(void*, org_kde_plasma_window*, uint32_t)
{
}

static void window_handle_number(void*, org_kde_plasma_window*, int32_t)
{
}

static void window_handle_nothing(void*, org_kde_plasma_window*)
{
}

static void window_handle_parent_window(void*, org_kde_plasma_window*, org_kde_plasma_window*)
{
}

static void window_handle_geometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t)
{
}

static const org_kde_plasma_window_listener window_listener = {
    window_handle_title,          // title_changed
    window_handle_text,           // app_id_changed
    window_handle_unsigned,       // state_changed
    window_handle_number,         // virtual_desktop_changed
    window_handle_text,           // themed_icon_name_changed
    window_handle_nothing,        // unmapped
    window_handle_nothing,        // initial_state
    window_handle_parent_window,  // parent_window
    window_handle_geometry,       // geometry
    window_handle_nothing,        // icon_changed
    window_handle_unsigned,       // pid_changed
    window_handle_text,           // virtual_desktop_entered
    window_handle_text,           // virtual_desktop_left
    window_handle_texts,          // application_menu
    window_handle_text,           // activity_entered
    window_handle_text,           // activity_left
    window_handle_text,           // resource_name_changed
    window_handle_geometry,       // client_geometry
};

static void window_management_handle_show_desktop_changed(void*, org_kde_plasma_window_management*, uint32_t)
{
}

static void window_management_handle_window(void*, org_kde_plasma_window_management*, uint32_t id)
{
    if (g_idCount < int(sizeof g_ids / sizeof g_ids[0]))
        g_ids[g_idCount++] = id;
}

static void window_management_handle_stacking_order_changed(void*, org_kde_plasma_window_management*, wl_array*)
{
}

static void window_management_handle_stacking_order_uuid_changed(void*, org_kde_plasma_window_management*,
                                                                 const char*)
{
}

static void window_management_handle_window_with_uuid(void*, org_kde_plasma_window_management*, uint32_t id,
                                                      const char* uuid)
{
    if (g_idCount < int(sizeof g_ids / sizeof g_ids[0])) {
        g_uuids[g_idCount] = strdup(uuid);
        g_ids[g_idCount++] = id;
    }
}

static void window_management_handle_stacking_order_changed_2(void*, org_kde_plasma_window_management*)
{
}

static const org_kde_plasma_window_management_listener window_management_listener = {
    window_management_handle_show_desktop_changed,
    window_management_handle_window,
    window_management_handle_stacking_order_changed,
    window_management_handle_stacking_order_uuid_changed,
    window_management_handle_window_with_uuid,
    window_management_handle_stacking_order_changed_2,
};

static void stacking_order_handle_window(void*, org_kde_plasma_stacking_order*, const char*)
{
}

static void stacking_order_handle_done(void*, org_kde_plasma_stacking_order* order)
{
    org_kde_plasma_stacking_order_destroy(order);
}

static const org_kde_plasma_stacking_order_listener stacking_order_listener = {
    stacking_order_handle_window,
    stacking_order_handle_done,
};

// Asks for the window at index, by its uuid where it has one.
static void GetWindow(org_kde_plasma_window_management* manager, int index)
{
    org_kde_plasma_window* window = g_uuids[index]
                                        ? org_kde_plasma_window_management_get_window_by_uuid(manager, g_uuids[index])
                                        : org_kde_plasma_window_management_get_window(manager, g_ids[index]);
    org_kde_plasma_window_add_listener(window, &window_listener, NULL);
}

static int g_batchesRead;  // batches whose answers have all come

static void batch_handle_done(void*, wl_callback* callback, uint32_t)
{
    ++g_batchesRead;
    wl_callback_destroy(callback);
}

static const wl_callback_listener batch_listener = {batch_handle_done};

// Asks for every window's texts and states in batches of half frontly's
// budget, two unanswered at a time: the least of frontly's way, which also
// reads each window's end to free its room earlier.
static bool GetWindowsBatched(org_kde_plasma_window_management* manager, uint32_t version)
{
    int budget = version >= PLASMA_LARGE_BUDGET_VERSION ? PLASMA_LARGE_BUDGET : PLASMA_BUDGET;
    int batch = budget / PLASMA_ANSWER_MAX / 2;
    int batchesSent = 0;
    for (int index = 0; index < g_idCount || g_batchesRead < batchesSent;) {
        if (index < g_idCount && batchesSent - g_batchesRead < 2) {
            for (int end = index + batch; index < g_idCount && index < end; ++index)
                GetWindow(manager, index);
            wl_callback_add_listener(wl_display_sync(g_display), &batch_listener, NULL);
            ++batchesSent;
        } else if (wl_display_dispatch(g_display) < 0) {
            return false;
        }
    }
    return true;
}

// Asks for every window's texts and states in batches of a fixed size,
// waiting for each batch's answers before the next.
static bool GetWindowsInBatchesOf(org_kde_plasma_window_management* manager, int size)
{
    for (int index = 0; index < g_idCount;) {
        for (int end = index + size; index < g_idCount && index < end; ++index)
            GetWindow(manager, index);
        if (index < g_idCount && wl_display_roundtrip(g_display) < 0)
            return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    bool batched = argc >= 2 && !strcmp(argv[1], "plasma-batched");
    int batchSize = argc == 4 && !strcmp(argv[1], "plasma-batches") ? atoi(argv[2]) : 0;
    bool activate = (argc == 3 && (batched || !strcmp(argv[1], "plasma-activate"))) || batchSize > 0;
    if (argc != 2 && !activate)
        return 2;
    g_target = activate ? argv[argc - 1] : NULL;
    bool wlroots = !strcmp(argv[1], "wlroots");
    bool plasma = batched || activate || !strcmp(argv[1], "plasma");
    g_wanted = wlroots  ? &zwlr_foreign_toplevel_manager_v1_interface
               : plasma ? &org_kde_plasma_window_management_interface
                        : NULL;

    g_display = wl_display_connect(NULL);
    if (!g_display)
        return 1;
    wl_registry* registry = wl_display_get_registry(g_display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    if (wl_display_roundtrip(g_display) < 0)
        return 1;
    if (!strcmp(argv[1], "roundtrips")) {
        for (int i = 0; i < ROUND_TRIPS; ++i) {
            if (wl_display_roundtrip(g_display) < 0)
                return 1;
        }
    }
    if (!g_wanted)
        return 0;
    if (!g_managerName)
        return 1;

    if (wlroots) {
        zwlr_foreign_toplevel_manager_v1* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, g_managerName, g_wanted, g_managerVersion < 3 ? g_managerVersion : 3));
        zwlr_foreign_toplevel_manager_v1_add_listener(manager, &toplevel_manager_listener, NULL);
        return wl_display_roundtrip(g_display) < 0 ? 1 : 0;
    }

    uint32_t version = g_managerVersion < PLASMA_PROTOCOL_VERSION ? g_managerVersion : PLASMA_PROTOCOL_VERSION;
    org_kde_plasma_window_management* manager = static_cast<org_kde_plasma_window_management*>(
        wl_registry_bind(registry, g_managerName, g_wanted, version));
    org_kde_plasma_window_management_add_listener(manager, &window_management_listener, NULL);
    if (wl_display_roundtrip(g_display) < 0)
        return 1;
    if (batched && !GetWindowsBatched(manager, version))
        return 1;
    if (batchSize > 0 && !GetWindowsInBatchesOf(manager, batchSize))
        return 1;
    if (!batched && batchSize == 0) {
        for (int i = 0; i < g_idCount; ++i)
            GetWindow(manager, i);
    }
    if (version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION)
        org_kde_plasma_stacking_order_add_listener(org_kde_plasma_window_management_get_stacking_order(manager),
                                                   &stacking_order_listener, NULL);
    if (wl_display_roundtrip(g_display) < 0)
        return 1;
    if (!activate)
        return 0;
    if (!g_match)
        return 1;
    org_kde_plasma_window_set_state(g_match, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    return wl_display_roundtrip(g_display) < 0 ? 1 : 0;
}
