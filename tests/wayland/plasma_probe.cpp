// Probe of KWin's windows through org_kde_plasma_window_management, and of
// its virtual desktops through org_kde_plasma_virtual_desktop_management,
// written apart from frontly's own reading of them:
//   plasma_probe          prints "desktop POSITION CURRENT ID" for each
//                         virtual desktop in KWin's order (CURRENT 1 for the
//                         current one); then "window STACKED STATE APP_ID
//                         TITLE DESKTOPS" for each window, top of the
//                         stacking order first, then those the stacking order
//                         leaves out (STACKED 0); texts in hex, "-" when
//                         empty, DESKTOPS the ids of its desktops joined by
//                         ',', "-" for none; then "windows COUNT STACKING
//                         VERSION", STACKING the number of windows in the
//                         stacking order, VERSION the version bound
//   plasma_probe set TITLE FLAGS STATE
//                         sets the state flags of the windows so titled (hex)
//   plasma_probe move TITLE ID
//                         puts the windows so titled on that desktop alone,
//                         or with ID "-" on none, which KWin counts as all
//   plasma_probe switch ID
//                         makes that desktop the current one
// It binds version 11 (windows by id, the stacking order as an array) where
// KWin offers less than 17, else the newest both know (windows by uuid, the
// stacking order asked for): KWin 6 answers get_window(id) wrongly.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wayland-client.h>

#include "hex.h"
#include "plasma-virtual-desktop-client-protocol.h"
#include "plasma_protocol.h"

struct Window {
    uint32_t id;
    char* uuid;
    org_kde_plasma_window* window;
    char* title;
    char* appId;
    uint32_t state;
    char desktops[1024];  // the ids of its desktops, each followed by ','
    bool unmapped;
    bool printed;
};

struct Desktop {
    char* id;
    org_kde_plasma_virtual_desktop* desktop;
    bool current;
};

static wl_display* g_display;
static org_kde_plasma_window_management* g_manager;
static Window g_windows[8192];
static int g_count;
static uint32_t g_version;
// The stacking order, bottom first: ids up to version 16, else indices
// into g_windows.
static uint32_t g_stacking[8192];
static size_t g_stackingCount;
static bool g_stackingDone;
static org_kde_plasma_virtual_desktop_management* g_desktopManager;
static Desktop g_desktops[64];  // in KWin's order
static int g_desktopCount;

// On return the listeners have run for the events the compositor sent before its answer, so
// callers can read the globals filled by them.
static void Sync(void)
{
    if (wl_display_roundtrip(g_display) < 0) {
        fprintf(stderr, "plasma_probe: lost the connection\n");
        exit(1);
    }
}

// The pointer holds no address but the index that main passed when adding the listener.
static Window* Of(void* data)
{
    return &g_windows[(intptr_t)data];
}

// The text is valid only during the call, hence the copy. The event may repeat, so the old copy
// goes first; it is null at the start, which free accepts.
static void title(void* data, org_kde_plasma_window*, const char* text)
{
    free(Of(data)->title);
    Of(data)->title = strdup(text);
}

static void app_id(void* data, org_kde_plasma_window*, const char* text)
{
    free(Of(data)->appId);
    Of(data)->appId = strdup(text);
}

static void state(void* data, org_kde_plasma_window*, uint32_t flags)
{
    Of(data)->state = flags;
}

// Removing the entry would shift the indices held by listeners and g_stacking, so it is only
// marked for main to skip.
static void unmapped(void* data, org_kde_plasma_window*)
{
    Of(data)->unmapped = true;
}

static void entered(void* data, org_kde_plasma_window*, const char* id)
{
    char* list = Of(data)->desktops;
    snprintf(list + strlen(list), sizeof Of(data)->desktops - strlen(list), "%s,", id);
}

static void left(void* data, org_kde_plasma_window*, const char* id)
{
    char* list = Of(data)->desktops;
    char entry[256];
    snprintf(entry, sizeof entry, "%s,", id);
    char* at = strstr(list, entry);
    if (at)
        memmove(at, at + strlen(entry), strlen(at + strlen(entry)) + 1);
}

// libwayland aborts on an event whose listener slot is null, so events of no interest need a
// function too.
static void ignore_int(void*, org_kde_plasma_window*, int32_t) {}
static void ignore_text(void*, org_kde_plasma_window*, const char*) {}
static void ignore_texts(void*, org_kde_plasma_window*, const char*, const char*) {}
static void ignore(void*, org_kde_plasma_window*) {}
static void ignore_uint(void*, org_kde_plasma_window*, uint32_t) {}
static void ignore_parent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
static void ignore_geometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {}

static const org_kde_plasma_window_listener window_listener = {
    title, app_id, state, ignore_int, ignore_text, unmapped, ignore, ignore_parent, ignore_geometry,
    ignore, ignore_uint, entered, left, ignore_texts, ignore_text, ignore_text, ignore_text,
    ignore_geometry,
};

// The events of version 2, which the probe binds, whatever the protocol
// file describes.
struct DesktopManagerEvents {
    void (*created)(void*, org_kde_plasma_virtual_desktop_management*, const char*, uint32_t);
    void (*removed)(void*, org_kde_plasma_virtual_desktop_management*, const char*);
    void (*done)(void*, org_kde_plasma_virtual_desktop_management*);
    void (*rows)(void*, org_kde_plasma_virtual_desktop_management*, uint32_t);
};

static void desktop_created(void*, org_kde_plasma_virtual_desktop_management*, const char* id, uint32_t position)
{
    if (g_desktopCount == 64)
        return;
    int at = position < (uint32_t)g_desktopCount ? (int)position : g_desktopCount;
    memmove(&g_desktops[at + 1], &g_desktops[at], (size_t)(g_desktopCount++ - at) * sizeof *g_desktops);
    g_desktops[at] = {strdup(id), NULL, false};
}

static void desktop_gone(void*, org_kde_plasma_virtual_desktop_management*, const char*) {}
static void desktops_done(void*, org_kde_plasma_virtual_desktop_management*) {}
static void desktop_rows(void*, org_kde_plasma_virtual_desktop_management*, uint32_t) {}

static const DesktopManagerEvents desktop_manager_events = {desktop_created, desktop_gone, desktops_done,
                                                           desktop_rows};

struct DesktopEvents {
    void (*id)(void*, org_kde_plasma_virtual_desktop*, const char*);
    void (*name)(void*, org_kde_plasma_virtual_desktop*, const char*);
    void (*activated)(void*, org_kde_plasma_virtual_desktop*);
    void (*deactivated)(void*, org_kde_plasma_virtual_desktop*);
    void (*done)(void*, org_kde_plasma_virtual_desktop*);
    void (*removed)(void*, org_kde_plasma_virtual_desktop*);
};

static void desktop_text(void*, org_kde_plasma_virtual_desktop*, const char*) {}
static void desktop_on(void* data, org_kde_plasma_virtual_desktop*)
{
    g_desktops[(intptr_t)data].current = true;
}
static void desktop_off(void* data, org_kde_plasma_virtual_desktop*)
{
    g_desktops[(intptr_t)data].current = false;
}
static void desktop_nothing(void*, org_kde_plasma_virtual_desktop*) {}

static const DesktopEvents desktop_events = {desktop_text, desktop_text, desktop_on, desktop_off, desktop_nothing,
                                             desktop_nothing};

static void show_desktop(void*, org_kde_plasma_window_management*, uint32_t) {}

// Leaves uuid null, which makes main ask for this window by its id.
static void window(void*, org_kde_plasma_window_management*, uint32_t id)
{
    if (g_count < 8192)
        g_windows[g_count++].id = id;
}

static void window_uuid(void*, org_kde_plasma_window_management*, uint32_t id, const char* uuid)
{
    if (g_count < 8192) {
        g_windows[g_count].id = id;
        g_windows[g_count++].uuid = strdup(uuid);
    }
}

// Each event replaces the whole order. The ids are stored as they come and matched to windows only
// when printing.
static void stacking(void*, org_kde_plasma_window_management*, wl_array* ids)
{
    g_stackingCount = ids->size / sizeof(uint32_t);
    if (g_stackingCount > 8192)
        g_stackingCount = 8192;
    memcpy(g_stacking, ids->data, g_stackingCount * sizeof(uint32_t));
}

static void stacking_uuid(void*, org_kde_plasma_window_management*, const char*) {}
static void stacking_changed(void*, org_kde_plasma_window_management*) {}

static const org_kde_plasma_window_management_listener manager_listener = {
    show_desktop, window, stacking, stacking_uuid, window_uuid, stacking_changed,
};

// Stores the index of the window, not its uuid. A uuid that matches no collected window is left
// out, so STACKING does not count it.
static void stacked_window(void*, org_kde_plasma_stacking_order*, const char* uuid)
{
    for (int i = 0; i < g_count; ++i) {
        if (g_windows[i].uuid && !strcmp(g_windows[i].uuid, uuid) && g_stackingCount < 8192)
            g_stacking[g_stackingCount++] = (uint32_t)i;
    }
}

static void stacking_done(void*, org_kde_plasma_stacking_order* order)
{
    g_stackingDone = true;
    org_kde_plasma_stacking_order_destroy(order);
}

static const org_kde_plasma_stacking_order_listener stacking_order_listener = {stacked_window, stacking_done};

static void registry_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (!strcmp(interface, org_kde_plasma_window_management_interface.name)) {
        g_version = version < ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION ? 11
                    : version < PLASMA_PROTOCOL_VERSION                                        ? version
                                                                                               : PLASMA_PROTOCOL_VERSION;
        g_manager = static_cast<org_kde_plasma_window_management*>(
            wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, g_version));
        org_kde_plasma_window_management_add_listener(g_manager, &manager_listener, NULL);
    }
    if (!strcmp(interface, org_kde_plasma_virtual_desktop_management_interface.name)) {
        g_desktopManager = static_cast<org_kde_plasma_virtual_desktop_management*>(wl_registry_bind(
            registry, name, &org_kde_plasma_virtual_desktop_management_interface, version < 2 ? version : 2));
        wl_proxy_add_listener((wl_proxy*)g_desktopManager, (void (**)(void))&desktop_manager_events, NULL);
    }
}

static void registry_remove(void*, wl_registry*, uint32_t) {}

static const wl_registry_listener registry_listener = {registry_global, registry_remove};

// The window of an entry of the stacking order.
static Window* Stacked(uint32_t entry)
{
    // stacked_window has already turned uuids into indices, while ids still need the search below;
    // an id without a window gives null, which main skips.
    if (g_version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION)
        return &g_windows[entry];
    for (int i = 0; i < g_count; ++i) {
        if (g_windows[i].id == entry)
            return &g_windows[i];
    }
    return NULL;
}

// Ends a window's line with its desktops.
static void PrintDesktops(Window* w)
{
    size_t length = strlen(w->desktops);
    if (length)
        w->desktops[length - 1] = '\0';
    printf(" %s\n", length ? w->desktops : "-");
}

int main(int argc, char** argv)
{
    g_display = wl_display_connect(NULL);
    if (!g_display) {
        fprintf(stderr, "plasma_probe: no compositor\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(g_display), &registry_listener, NULL);
    Sync();
    if (!g_manager) {
        fprintf(stderr, "plasma_probe: no org_kde_plasma_window_management\n");
        return 2;
    }
    Sync();
    for (intptr_t i = 0; i < g_desktopCount; ++i) {
        g_desktops[i].desktop = org_kde_plasma_virtual_desktop_management_get_virtual_desktop(g_desktopManager,
                                                                                            g_desktops[i].id);
        wl_proxy_add_listener((wl_proxy*)g_desktops[i].desktop, (void (**)(void))&desktop_events, (void*)i);
    }
    for (intptr_t i = 0; i < g_count; ++i) {
        g_windows[i].window = g_windows[i].uuid
                                  ? org_kde_plasma_window_management_get_window_by_uuid(g_manager, g_windows[i].uuid)
                                  : org_kde_plasma_window_management_get_window(g_manager, g_windows[i].id);
        org_kde_plasma_window_add_listener(g_windows[i].window, &window_listener, (void*)i);
        // KWin drops a client that leaves too much unread; the answers of
        // 4 windows are at most about 34 KiB.
        if (i % 4 == 3)
            Sync();
    }
    Sync();
    if (g_version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION) {
        org_kde_plasma_stacking_order_add_listener(org_kde_plasma_window_management_get_stacking_order(g_manager),
                                                   &stacking_order_listener, NULL);
        while (!g_stackingDone)
            Sync();
    }

    if ((argc == 5 && !strcmp(argv[1], "set")) || (argc == 4 && !strcmp(argv[1], "move"))) {
        char* wanted = Unhex(argv[2]);
        for (int i = 0; i < g_count; ++i) {
            if (g_windows[i].unmapped || !g_windows[i].title || strcmp(g_windows[i].title, wanted))
                continue;
            if (argc == 5) {
                org_kde_plasma_window_set_state(g_windows[i].window, (uint32_t)strtoul(argv[3], NULL, 0),
                                                (uint32_t)strtoul(argv[4], NULL, 0));
                continue;
            }
            // Into the new desktop first: KWin counts a window on none as on all.
            if (strcmp(argv[3], "-"))
                org_kde_plasma_window_request_enter_virtual_desktop(g_windows[i].window, argv[3]);
            for (char* id = strtok(g_windows[i].desktops, ","); id; id = strtok(NULL, ",")) {
                if (strcmp(id, argv[3]))
                    org_kde_plasma_window_request_leave_virtual_desktop(g_windows[i].window, id);
            }
        }
        Sync();
        return 0;
    }
    if (argc == 3 && !strcmp(argv[1], "switch")) {
        for (int i = 0; i < g_desktopCount; ++i) {
            if (!strcmp(g_desktops[i].id, argv[2]))
                org_kde_plasma_virtual_desktop_request_activate(g_desktops[i].desktop);
        }
        Sync();
        return 0;
    }

    for (int i = 0; i < g_desktopCount; ++i)
        printf("desktop %d %d %s\n", i, g_desktops[i].current, g_desktops[i].id);

    for (size_t s = g_stackingCount; s-- > 0;) {
        Window* w = Stacked(g_stacking[s]);
        if (!w || w->unmapped || w->printed)
            continue;
        printf("window 1 %u", w->state);
        PrintHex(w->appId);
        PrintHex(w->title);
        PrintDesktops(w);
        w->printed = true;
    }
    for (int i = 0; i < g_count; ++i) {
        if (g_windows[i].unmapped || g_windows[i].printed)
            continue;
        printf("window 0 %u", g_windows[i].state);
        PrintHex(g_windows[i].appId);
        PrintHex(g_windows[i].title);
        PrintDesktops(&g_windows[i]);
    }
    printf("windows %d %zu %u\n", g_count, g_stackingCount, g_version);
    return 0;
}
