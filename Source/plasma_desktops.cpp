// KWin's virtual desktops: org_kde_plasma_virtual_desktop_management
// announces each desktop with its place in KWin's order as it is bound, and
// each desktop's own object says whether it is the current one; and where a
// window is among them.
//
// frontly binds at most version 2, whatever the system's protocol file
// describes (2 on Debian 12 and 13, 4 on unstable): the desktops' objects
// take the manager's version, and from 3 KWin would send them events
// (position, output_entered) that frontly's listeners do not cover. The
// place that desktop_created gives is enough to keep the order.
#include <stdlib.h>
#include <string.h>

#include "failure.h"
#include "wayland.h"

#include "plasma-virtual-desktop-client-protocol.h"
#include "plasma_protocol.h"
#include "plasma_desktops.h"

#define PLASMA_DESKTOPS_VERSION 2
// KWin lets a user have 25 desktops at most.
#define PLASMA_DESKTOPS_MAX 64

struct PlasmaDesktop {
    char* id;
    org_kde_plasma_virtual_desktop* object;  // null: not asked for yet
    bool current;
};

static uint32_t g_managerName;  // the manager's global; 0: not offered
static uint32_t g_managerVersion;
static org_kde_plasma_virtual_desktop_management* g_manager;
static PlasmaDesktop g_desktops[PLASMA_DESKTOPS_MAX];  // in KWin's order
static int g_desktopCount;

// The events of the manager up to version 2, in the protocol's order.
struct ManagerListener {
    void (*desktop_created)(void* data, org_kde_plasma_virtual_desktop_management* manager, const char* id,
                            uint32_t position);
    void (*desktop_removed)(void* data, org_kde_plasma_virtual_desktop_management* manager, const char* id);
    void (*done)(void* data, org_kde_plasma_virtual_desktop_management* manager);
    void (*rows)(void* data, org_kde_plasma_virtual_desktop_management* manager, uint32_t rows);
};

// The events of a desktop at version 1 and 2.
struct DesktopListener {
    void (*desktop_id)(void* data, org_kde_plasma_virtual_desktop* desktop, const char* id);
    void (*name)(void* data, org_kde_plasma_virtual_desktop* desktop, const char* name);
    void (*activated)(void* data, org_kde_plasma_virtual_desktop* desktop);
    void (*deactivated)(void* data, org_kde_plasma_virtual_desktop* desktop);
    void (*done)(void* data, org_kde_plasma_virtual_desktop* desktop);
    void (*removed)(void* data, org_kde_plasma_virtual_desktop* desktop);
};

// The desktop of an object; null when it has been removed.
static PlasmaDesktop* DesktopOf(org_kde_plasma_virtual_desktop* object)
{
    for (int i = 0; i < g_desktopCount; ++i) {
        if (g_desktops[i].object == object)
            return &g_desktops[i];
    }
    return NULL;
}

static void desktop_handle_text(void*, org_kde_plasma_virtual_desktop*, const char*)
{
}

static void desktop_handle_activated(void*, org_kde_plasma_virtual_desktop* object)
{
    PlasmaDesktop* desktop = DesktopOf(object);
    if (desktop)
        desktop->current = true;
}

static void desktop_handle_deactivated(void*, org_kde_plasma_virtual_desktop* object)
{
    PlasmaDesktop* desktop = DesktopOf(object);
    if (desktop)
        desktop->current = false;
}

static void desktop_handle_nothing(void*, org_kde_plasma_virtual_desktop*)
{
}

static const DesktopListener desktop_listener = {
    desktop_handle_text,  // desktop_id
    desktop_handle_text,  // name
    desktop_handle_activated,
    desktop_handle_deactivated,
    desktop_handle_nothing,  // done
    desktop_handle_nothing,  // removed, which desktop_removed tells too
};

// Puts a new desktop at position, or last when that is past the end.
static void manager_handle_desktop_created(void*, org_kde_plasma_virtual_desktop_management*, const char* id,
                                           uint32_t position)
{
    if (g_desktopCount == PLASMA_DESKTOPS_MAX)
        Fail("KWin has more than %d virtual desktops", PLASMA_DESKTOPS_MAX);
    int at = position < (uint32_t)g_desktopCount ? (int)position : g_desktopCount;
    memmove(&g_desktops[at + 1], &g_desktops[at], (size_t)(g_desktopCount - at) * sizeof *g_desktops);
    g_desktops[at] = {strdup(id), NULL, false};
    if (!g_desktops[at].id)
        Fail("out of memory for KWin's virtual desktops");
    ++g_desktopCount;
}

static void manager_handle_desktop_removed(void*, org_kde_plasma_virtual_desktop_management*, const char* id)
{
    int at = PlasmaDesktopPosition(id);
    if (at < 0)
        return;
    free(g_desktops[at].id);
    if (g_desktops[at].object)
        org_kde_plasma_virtual_desktop_destroy(g_desktops[at].object);
    --g_desktopCount;
    memmove(&g_desktops[at], &g_desktops[at + 1], (size_t)(g_desktopCount - at) * sizeof *g_desktops);
}

static void manager_handle_done(void*, org_kde_plasma_virtual_desktop_management*)
{
}

static void manager_handle_rows(void*, org_kde_plasma_virtual_desktop_management*, uint32_t)
{
}

static const ManagerListener manager_listener = {
    manager_handle_desktop_created,
    manager_handle_desktop_removed,
    manager_handle_done,
    manager_handle_rows,
};

void SeePlasmaDesktops(const char* interface, uint32_t name, uint32_t version)
{
    if (!strcmp(interface, org_kde_plasma_virtual_desktop_management_interface.name)) {
        g_managerName = name;
        g_managerVersion = version;
    }
}

void BindPlasmaDesktops(wl_registry* registry)
{
    if (!g_managerName)
        return;
    uint32_t version = g_managerVersion < PLASMA_DESKTOPS_VERSION ? g_managerVersion : PLASMA_DESKTOPS_VERSION;
    g_manager = static_cast<org_kde_plasma_virtual_desktop_management*>(
        wl_registry_bind(registry, g_managerName, &org_kde_plasma_virtual_desktop_management_interface, version));
    wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(g_manager),
                          reinterpret_cast<void (**)(void)>(const_cast<ManagerListener*>(&manager_listener)), NULL);
}

void AskForPlasmaDesktops(void)
{
    for (int i = 0; i < g_desktopCount; ++i) {
        if (g_desktops[i].object)
            continue;
        g_desktops[i].object =
            org_kde_plasma_virtual_desktop_management_get_virtual_desktop(g_manager, g_desktops[i].id);
        wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(g_desktops[i].object),
                              reinterpret_cast<void (**)(void)>(const_cast<DesktopListener*>(&desktop_listener)),
                              NULL);
    }
}

void ForgetPlasmaDesktops(void)
{
    for (int i = 0; i < g_desktopCount; ++i) {
        free(g_desktops[i].id);
        if (g_desktops[i].object)
            org_kde_plasma_virtual_desktop_destroy(g_desktops[i].object);
    }
    g_desktopCount = 0;
    if (g_manager)
        org_kde_plasma_virtual_desktop_management_destroy(g_manager);
    g_manager = NULL;
}

bool HasPlasmaDesktops(void)
{
    return g_manager != NULL;
}

int PlasmaDesktopPosition(const char* id)
{
    for (int i = 0; i < g_desktopCount; ++i) {
        if (!strcmp(g_desktops[i].id, id))
            return i;
    }
    return -1;
}

const char* PlasmaDesktopId(int position)
{
    return position >= 0 && position < g_desktopCount ? g_desktops[position].id : NULL;
}

int CurrentPlasmaDesktop(void)
{
    for (int i = 0; i < g_desktopCount; ++i) {
        if (g_desktops[i].current)
            return i;
    }
    return -1;
}

// The bytes of a list of desktops' ids before its last NUL.
static size_t IdsLength(const char* ids)
{
    const char* end = ids;
    while (end && *end)
        end += strlen(end) + 1;
    return (size_t)(end - ids);
}

void EnterDesktop(DesktopPlacement* placement, const char* id)
{
    size_t used = IdsLength(placement->ids);
    size_t length = strlen(id) + 1;
    if (length == 1)
        return;
    char* grown = static_cast<char*>(realloc(placement->ids, used + length + 1));
    if (!grown)
        Fail("out of memory for a window's virtual desktops");
    memcpy(grown + used, id, length);
    grown[used + length] = '\0';
    placement->ids = grown;
}

// Takes the id out of the window's desktops, each time it is there.
void LeaveDesktop(DesktopPlacement* placement, const char* id)
{
    for (char* at = placement->ids; at && *at;) {
        size_t length = strlen(at) + 1;
        if (!strcmp(at, id))
            memmove(at, at + length, IdsLength(at + length) + 1);
        else
            at += length;
    }
}

// KWin counts a window on no desktop as on every one. On several but not
// all, the window is on the current desktop when that is one of them, else
// on the first of them in KWin's order.
DWORD PlacementWorkspace(const DesktopPlacement* placement, bool byIds, int* here)
{
    *here = HERE_UNKNOWN;
    int current = CurrentPlasmaDesktop();
    int first = -1;  // the first of its desktops that KWin names; -1: none
    bool onSome = false;
    if (!byIds) {
        onSome = placement->number >= 0;
        first = PlasmaDesktopId(placement->number) ? placement->number : -1;
    }
    for (const char* id = byIds ? placement->ids : NULL; id && *id; id += strlen(id) + 1) {
        onSome = true;
        int position = PlasmaDesktopPosition(id);
        if (position >= 0 && (position == current || first < 0 || (first != current && position < first)))
            first = position;
    }
    if (placement->onAll || !onSome) {
        *here = HERE_YES;
        return 0;
    }
    if (first < 0) {
        *here = HERE_NO;
        return 0;
    }
    if (current >= 0)
        *here = first == current ? HERE_YES : HERE_NO;
    return (DWORD)first + 1;
}

// The window enters the current desktop first and then leaves the others,
// since KWin would count it on every desktop for the moment it was on none.
// The activation that follows reaches KWin after these, so it finds the
// window here and stays here. A window that closed meanwhile takes the
// requests as nothing: its object stays its own.
BOOL MoveToCurrentDesktop(org_kde_plasma_window* window, const DesktopPlacement* placement, bool byIds)
{
    int here;
    PlacementWorkspace(placement, byIds, &here);
    const char* current = PlasmaDesktopId(CurrentPlasmaDesktop());
    if (here != HERE_NO || !current)
        return here == HERE_YES;
    if (!byIds) {
        org_kde_plasma_window_set_virtual_desktop(window, (uint32_t)CurrentPlasmaDesktop());
        return TRUE;
    }
    org_kde_plasma_window_request_enter_virtual_desktop(window, current);
    for (const char* id = placement->ids; id && *id; id += strlen(id) + 1) {
        if (strcmp(id, current))
            org_kde_plasma_window_request_leave_virtual_desktop(window, id);
    }
    return TRUE;
}
