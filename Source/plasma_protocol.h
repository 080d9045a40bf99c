// KDE's window-management protocol, org_kde_plasma_window_management, as
// frontly speaks it, up to version 20: its three interfaces, the requests
// frontly sends, and the listeners of every event KWin may send up to that
// version. Its own description rather than code generated from the
// system's protocol file, which on Debian 12 stops at version 16.
//
// Include it after wayland.h in frontly (whose requests go through the
// libwayland it loads), or after <wayland-client.h> in a test helper.
#ifndef FRONTLY_PLASMA_PROTOCOL_H
#define FRONTLY_PLASMA_PROTOCOL_H

#include <wayland-client-core.h>

// The newest version described here.
#define PLASMA_PROTOCOL_VERSION 20

struct org_kde_plasma_window_management;
struct org_kde_plasma_window;
struct org_kde_plasma_stacking_order;

extern const wl_interface org_kde_plasma_window_management_interface;
extern const wl_interface org_kde_plasma_window_interface;
extern const wl_interface org_kde_plasma_stacking_order_interface;

// The flags of a window's state (state_changed, set_state).
#define ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE 0x1
#define ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED 0x2
#define ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED 0x4
#define ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ON_ALL_DESKTOPS 0x40

// The versions that brought what frontly uses.
#define ORG_KDE_PLASMA_WINDOW_INITIAL_STATE_SINCE_VERSION 4
#define ORG_KDE_PLASMA_WINDOW_REQUEST_ENTER_VIRTUAL_DESKTOP_SINCE_VERSION 8
#define ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_SINCE_VERSION 11
#define ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW_BY_UUID_SINCE_VERSION 12
#define ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION 17

struct org_kde_plasma_window_management_listener {
    void (*show_desktop_changed)(void* data, org_kde_plasma_window_management* manager, uint32_t state);
    // Up to version 12 a window is announced by its id alone; from 13 by
    // window_with_uuid instead.
    void (*window)(void* data, org_kde_plasma_window_management* manager, uint32_t id);
    // Versions 11 to 16: the ids, bottom first.
    void (*stacking_order_changed)(void* data, org_kde_plasma_window_management* manager, wl_array* ids);
    // Versions 12 to 16: the uuids, bottom first, separated by ';'.
    void (*stacking_order_uuid_changed)(void* data, org_kde_plasma_window_management* manager, const char* uuids);
    void (*window_with_uuid)(void* data, org_kde_plasma_window_management* manager, uint32_t id, const char* uuid);
    // From version 17, instead of the two above: get_stacking_order tells.
    void (*stacking_order_changed_2)(void* data, org_kde_plasma_window_management* manager);
};

struct org_kde_plasma_window_listener {
    void (*title_changed)(void* data, org_kde_plasma_window* window, const char* title);
    void (*app_id_changed)(void* data, org_kde_plasma_window* window, const char* app_id);
    void (*state_changed)(void* data, org_kde_plasma_window* window, uint32_t flags);
    void (*virtual_desktop_changed)(void* data, org_kde_plasma_window* window, int32_t number);
    void (*themed_icon_name_changed)(void* data, org_kde_plasma_window* window, const char* name);
    void (*unmapped)(void* data, org_kde_plasma_window* window);
    void (*initial_state)(void* data, org_kde_plasma_window* window);
    void (*parent_window)(void* data, org_kde_plasma_window* window, org_kde_plasma_window* parent);
    void (*geometry)(void* data, org_kde_plasma_window* window, int32_t x, int32_t y, uint32_t width,
                     uint32_t height);
    void (*icon_changed)(void* data, org_kde_plasma_window* window);
    void (*pid_changed)(void* data, org_kde_plasma_window* window, uint32_t pid);
    void (*virtual_desktop_entered)(void* data, org_kde_plasma_window* window, const char* id);
    void (*virtual_desktop_left)(void* data, org_kde_plasma_window* window, const char* id);
    void (*application_menu)(void* data, org_kde_plasma_window* window, const char* service_name,
                             const char* object_path);
    void (*activity_entered)(void* data, org_kde_plasma_window* window, const char* id);
    void (*activity_left)(void* data, org_kde_plasma_window* window, const char* id);
    void (*resource_name_changed)(void* data, org_kde_plasma_window* window, const char* resource_name);
    void (*client_geometry)(void* data, org_kde_plasma_window* window, int32_t x, int32_t y, uint32_t width,
                            uint32_t height);
};

// The stacking order, bottom first, one window an event; KWin destroys the
// object after done.
struct org_kde_plasma_stacking_order_listener {
    void (*window)(void* data, org_kde_plasma_stacking_order* order, const char* uuid);
    void (*done)(void* data, org_kde_plasma_stacking_order* order);
};

// The requests' numbers, in the order the protocol lists them.
enum {
    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW = 1,
    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW_BY_UUID = 2,
    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER = 3,
};
enum {
    ORG_KDE_PLASMA_WINDOW_SET_STATE = 0,
    ORG_KDE_PLASMA_WINDOW_SET_VIRTUAL_DESKTOP = 1,
    ORG_KDE_PLASMA_WINDOW_REQUEST_ENTER_VIRTUAL_DESKTOP = 9,
    ORG_KDE_PLASMA_WINDOW_REQUEST_LEAVE_VIRTUAL_DESKTOP = 11,
};

static inline int org_kde_plasma_window_management_add_listener(
    org_kde_plasma_window_management* manager, const org_kde_plasma_window_management_listener* listener, void* data)
{
    return wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(manager), (void (**)(void))listener, data);
}

static inline void org_kde_plasma_window_management_destroy(org_kde_plasma_window_management* manager)
{
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
}

static inline org_kde_plasma_window* org_kde_plasma_window_management_get_window(
    org_kde_plasma_window_management* manager, uint32_t id)
{
    wl_proxy* proxy = reinterpret_cast<wl_proxy*>(manager);
    return reinterpret_cast<org_kde_plasma_window*>(
        wl_proxy_marshal_flags(proxy, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW, &org_kde_plasma_window_interface,
                               wl_proxy_get_version(proxy), 0, NULL, id));
}

static inline org_kde_plasma_window* org_kde_plasma_window_management_get_window_by_uuid(
    org_kde_plasma_window_management* manager, const char* uuid)
{
    wl_proxy* proxy = reinterpret_cast<wl_proxy*>(manager);
    return reinterpret_cast<org_kde_plasma_window*>(
        wl_proxy_marshal_flags(proxy, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW_BY_UUID,
                               &org_kde_plasma_window_interface, wl_proxy_get_version(proxy), 0, NULL, uuid));
}

static inline org_kde_plasma_stacking_order* org_kde_plasma_window_management_get_stacking_order(
    org_kde_plasma_window_management* manager)
{
    wl_proxy* proxy = reinterpret_cast<wl_proxy*>(manager);
    return reinterpret_cast<org_kde_plasma_stacking_order*>(
        wl_proxy_marshal_flags(proxy, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER,
                               &org_kde_plasma_stacking_order_interface, wl_proxy_get_version(proxy), 0, NULL));
}

static inline int org_kde_plasma_window_add_listener(org_kde_plasma_window* window,
                                                     const org_kde_plasma_window_listener* listener, void* data)
{
    return wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(window), (void (**)(void))listener, data);
}

static inline void org_kde_plasma_window_set_state(org_kde_plasma_window* window, uint32_t flags, uint32_t state)
{
    wl_proxy* proxy = reinterpret_cast<wl_proxy*>(window);
    wl_proxy_marshal_flags(proxy, ORG_KDE_PLASMA_WINDOW_SET_STATE, NULL, wl_proxy_get_version(proxy), 0, flags,
                           state);
}

// Before version 8: moves the window to the desktop of that number, from 0.
static inline void org_kde_plasma_window_set_virtual_desktop(org_kde_plasma_window* window, uint32_t number)
{
    wl_proxy* proxy = reinterpret_cast<wl_proxy*>(window);
    wl_proxy_marshal_flags(proxy, ORG_KDE_PLASMA_WINDOW_SET_VIRTUAL_DESKTOP, NULL, wl_proxy_get_version(proxy), 0,
                           number);
}

static inline void org_kde_plasma_window_request_enter_virtual_desktop(org_kde_plasma_window* window, const char* id)
{
    wl_proxy* proxy = reinterpret_cast<wl_proxy*>(window);
    wl_proxy_marshal_flags(proxy, ORG_KDE_PLASMA_WINDOW_REQUEST_ENTER_VIRTUAL_DESKTOP, NULL,
                           wl_proxy_get_version(proxy), 0, id);
}

static inline void org_kde_plasma_window_request_leave_virtual_desktop(org_kde_plasma_window* window, const char* id)
{
    wl_proxy* proxy = reinterpret_cast<wl_proxy*>(window);
    wl_proxy_marshal_flags(proxy, ORG_KDE_PLASMA_WINDOW_REQUEST_LEAVE_VIRTUAL_DESKTOP, NULL,
                           wl_proxy_get_version(proxy), 0, id);
}

// Frees frontly's side of a window; KWin's stays until the connection ends.
static inline void org_kde_plasma_window_forget(org_kde_plasma_window* window)
{
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(window));
}

static inline int org_kde_plasma_stacking_order_add_listener(org_kde_plasma_stacking_order* order,
                                                             const org_kde_plasma_stacking_order_listener* listener,
                                                             void* data)
{
    return wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(order), (void (**)(void))listener, data);
}

static inline void org_kde_plasma_stacking_order_destroy(org_kde_plasma_stacking_order* order)
{
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(order));
}

#endif
