// Probe of KWin's windows through org_kde_plasma_window_management, written
// apart from frontly's own reading of it:
//   plasma_probe          prints "window STACKED STATE APP_ID TITLE" for each
//                         window, top of the stacking order first, then those
//                         the stacking order leaves out (STACKED 0); texts in
//                         hex, "-" when empty; then "windows COUNT STACKING",
//                         STACKING the number of windows in the stacking
//                         order, VERSION the version bound
//   plasma_probe set TITLE FLAGS STATE
//                         sets the state flags of the windows so titled (hex)
// It binds version 11 (windows by id, the stacking order as an array) where
// KWin offers less than 17, else the newest both know (windows by uuid, the
// stacking order asked for): KWin 6 answers get_window(id) wrongly.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wayland-client.h>

#include "hex.h"
#include "plasma_protocol.h"

// Lists the windows KWin announces, or sets state flags on those with a given title. One round
// trip finds and binds the manager, a second collects windows in g_windows, and later ones fill in
// their titles, application ids and states. Listeners receive an index into g_windows as their
// data, so entries keep their place and are marked unmapped instead of being removed. On newer
// versions the stacking order is requested last, because its uuids are looked up among the windows
// already collected.
struct Window {
    uint32_t id;
    char* uuid;
    org_kde_plasma_window* window;
    char* title;
    char* appId;
    uint32_t state;
    bool unmapped;
    bool printed;
};

static wl_display* g_display;
static org_kde_plasma_window_management* g_manager;
static Window g_windows[8192];
static int g_count;
// The version bound; it decides how Stacked reads g_stacking and whether main has to request the
// order.
static uint32_t g_version;
// The stacking order, bottom first: ids up to version 16, else indices
// into g_windows.
static uint32_t g_stacking[8192];
static size_t g_stackingCount;
static bool g_stackingDone;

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

// libwayland aborts on an event whose listener slot is null, so events of no interest need a
// function too.
static void ignore_int(void*, org_kde_plasma_window*, int32_t) {}
static void ignore_text(void*, org_kde_plasma_window*, const char*) {}
static void ignore_texts(void*, org_kde_plasma_window*, const char*, const char*) {}
static void ignore(void*, org_kde_plasma_window*) {}
static void ignore_uint(void*, org_kde_plasma_window*, uint32_t) {}
static void ignore_parent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
static void ignore_geometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {}

// libwayland picks the function by the event's position in the protocol, so the order here must
// match it.
static const org_kde_plasma_window_listener window_listener = {
    title, app_id, state, ignore_int, ignore_text, unmapped, ignore, ignore_parent, ignore_geometry,
    ignore, ignore_uint, ignore_text, ignore_text, ignore_texts, ignore_text, ignore_text, ignore_text,
    ignore_geometry,
};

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
        // An offer of 16 binds 11, not 16; from 17 up it is the smaller of the offer and
        // PLASMA_PROTOCOL_VERSION.
        g_version = version < ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION ? 11
                    : version < PLASMA_PROTOCOL_VERSION                                        ? version
                                                                                               : PLASMA_PROTOCOL_VERSION;
        g_manager = static_cast<org_kde_plasma_window_management*>(
            wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, g_version));
        // Added within the handler, before any event of the manager can be dispatched.
        org_kde_plasma_window_management_add_listener(g_manager, &manager_listener, NULL);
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
    // The bind was made while the first round trip was being handled; this one brings the events
    // that follow it.
    Sync();
    // g_count is read anew on each pass, so windows announced during the round trips inside the
    // loop are asked for too.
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
    // Fetches what the loop left over: of 10 windows, it synced after indices 3 and 7, so 8 and 9
    // are answered here.
    Sync();
    if (g_version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION) {
        org_kde_plasma_stacking_order_add_listener(org_kde_plasma_window_management_get_stacking_order(g_manager),
                                                   &stacking_order_listener, NULL);
        // Waits for the done event itself, however many round trips that takes.
        while (!g_stackingDone)
            Sync();
    }

    if (argc == 5 && !strcmp(argv[1], "set")) {
        char* wanted = Unhex(argv[2]);
        // Every window with this title is changed. Base 0 lets the numbers be decimal or hex, so
        // 16 and 0x10 are the same.
        for (int i = 0; i < g_count; ++i) {
            if (!g_windows[i].unmapped && g_windows[i].title && !strcmp(g_windows[i].title, wanted))
                org_kde_plasma_window_set_state(g_windows[i].window, (uint32_t)strtoul(argv[3], NULL, 0),
                                                (uint32_t)strtoul(argv[4], NULL, 0));
        }
        // Requests are only queued until a flush, so exiting without this could lose them.
        Sync();
        return 0;
    }

    // The test comes before the decrement, so the unsigned s ends cleanly: a count of 2 visits 1,
    // then 0, and an empty order visits nothing.
    for (size_t s = g_stackingCount; s-- > 0;) {
        Window* w = Stacked(g_stacking[s]);
        if (!w || w->unmapped || w->printed)
            continue;
        printf("window 1 %u", w->state);
        PrintHex(w->appId);
        PrintHex(w->title);
        putchar('\n');
        // Keeps the second loop from listing the window again, and a repeated stacking entry from
        // printing twice.
        w->printed = true;
    }
    for (int i = 0; i < g_count; ++i) {
        if (g_windows[i].unmapped || g_windows[i].printed)
            continue;
        printf("window 0 %u", g_windows[i].state);
        PrintHex(g_windows[i].appId);
        PrintHex(g_windows[i].title);
        putchar('\n');
    }
    // The count includes unmapped windows, so it can exceed the number of lines printed above.
    printf("windows %d %zu %u\n", g_count, g_stackingCount, g_version);
    return 0;
}
