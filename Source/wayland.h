// What the Wayland desktops share: the connection to the compositor, its
// seat and round trips, the list of windows with what every family knows of
// them, and the shape of a protocol family. The connection starts the first
// family of those desktop_wayland.cpp lists whose manager the compositor
// offers; a new family is one more file and one more row there.
#ifndef FRONTLY_WAYLAND_H
#define FRONTLY_WAYLAND_H

#include <wayland-client-core.h>

#include "desktop.h"

// libwayland-client is loaded only when Wayland is tried (LoadLibwayland):
// linked into frontly, it and libffi would cost every X11 run a tenth of its
// time to start. These are the functions called, directly or by the
// protocols' inline functions; the protocols' interfaces, the core's
// included, are frontly's own, generated at build time.
#define LIBWAYLAND_FUNCTIONS(F)   \
    F(display_cancel_read)        \
    F(display_connect)            \
    F(display_disconnect)         \
    F(display_dispatch)           \
    F(display_dispatch_pending)   \
    F(display_flush)              \
    F(display_get_error)          \
    F(display_get_fd)             \
    F(display_get_protocol_error) \
    F(display_prepare_read)       \
    F(display_read_events)        \
    F(display_roundtrip)          \
    F(proxy_add_listener)         \
    F(proxy_destroy)              \
    F(proxy_get_version)          \
    F(proxy_marshal_flags)

struct Libwayland {
#define DECLARE_FUNCTION(name) decltype(&wl_##name) name;
    LIBWAYLAND_FUNCTIONS(DECLARE_FUNCTION)
#undef DECLARE_FUNCTION
};
extern Libwayland g_libwayland;

#define wl_display_cancel_read g_libwayland.display_cancel_read
#define wl_display_connect g_libwayland.display_connect
#define wl_display_disconnect g_libwayland.display_disconnect
#define wl_display_dispatch g_libwayland.display_dispatch
#define wl_display_dispatch_pending g_libwayland.display_dispatch_pending
#define wl_display_flush g_libwayland.display_flush
#define wl_display_get_error g_libwayland.display_get_error
#define wl_display_get_fd g_libwayland.display_get_fd
#define wl_display_get_protocol_error g_libwayland.display_get_protocol_error
#define wl_display_prepare_read g_libwayland.display_prepare_read
#define wl_display_read_events g_libwayland.display_read_events
#define wl_display_roundtrip g_libwayland.display_roundtrip
#define wl_proxy_add_listener g_libwayland.proxy_add_listener
#define wl_proxy_destroy g_libwayland.proxy_destroy
#define wl_proxy_get_version g_libwayland.proxy_get_version
#define wl_proxy_marshal_flags g_libwayland.proxy_marshal_flags

#include <wayland-client-protocol.h>

extern wl_display* g_display;  // the connection to the compositor
extern wl_seat* g_seat;        // the first seat the compositor offers; null when none

// Waits until the compositor has handled every request sent so far, and
// dispatches what it sent before. A lost connection ends the run.
void RoundTrip(void);
// The same, returning false on a lost connection.
bool TryRoundTrip(void);
// Ends the run with what broke the connection.
[[noreturn]] void FailLostConnection(void);
// Connects again after the compositor dropped the connection, with a new
// seat; returns the registry and the name of manager's global in it (0 when
// it is no longer offered).
uint32_t Reconnect(const wl_interface* manager, wl_registry** registry);

// A family of window-management protocols, known by the interface of the
// global that manages the windows.
struct WaylandFamily {
    const wl_interface* manager;
    // Binds the manager that the registry offers as name at version, reads
    // every window, numbers them (g_order) and fills the desktop's
    // ShowWindow, SetForegroundWindow and stacked. Returns false, having
    // bound nothing, when the family cannot serve this compositor.
    bool (*Start)(wl_registry* registry, uint32_t name, uint32_t version, Desktop* desktop);
    // After WaitForWindowChange has dispatched what the compositor sent:
    // asks for what newly announced windows need, waits for it, and
    // numbers the windows again (g_order).
    void (*Refresh)(void);
    // Sees every global the compositor offers, its interface, name and
    // version, at each connection; may be null.
    void (*SeeGlobal)(const char* interface, uint32_t name, uint32_t version);
    // After no family could start: why this family's compositor, when it
    // is the one reached, lets frontly manage no windows; null when it is
    // not, or when the family has nothing to say. May itself be null.
    const char* (*Refusal)(void);
};

extern const WaylandFamily WLROOTS_FAMILY;  // desktop_wlroots.cpp
extern const WaylandFamily PLASMA_FAMILY;   // desktop_plasma.cpp

#define MAX_WAYLAND_FAMILIES 4
// Connects to the compositor and starts the first of the families (at most
// MAX_WAYLAND_FAMILIES, in order of preference) that it offers and that can
// serve it; false when there is no compositor or none can.
bool ConnectFamilies(Desktop* desktop, const WaylandFamily* const* families, size_t count);
// After ConnectFamilies failed: as WaylandRefusal (desktop.h).
const char* FamiliesRefusal(void);

// A window as the compositor last described it.
struct WaylandWindow {
    void* object;  // the family's protocol object for the window
    uint32_t id;   // the compositor's number for the window, where the family has one
    char* title;   // heap copies; null: none given
    char* appId;
    bool minimized;
    bool maximized;
    bool active;
    bool gone;  // closed or unmapped: reads as empty texts, hidden, zeroed placement
};

// Every window in the order the compositor announced it, and never
// shortened: HWND i + 1 names g_windows[i] for the whole run. The families'
// protocol objects carry their index as user data, so the list may grow.
extern WaylandWindow* g_windows;
extern int g_windowCount;
// The indices of the windows EnumWindows gives, in its order: the top of
// the stacking order first, or the active window first where there is none.
extern int* g_order;
extern int g_orderCount;

// Appends an empty window; returns its index.
int AddWindow(void);
// The window whose index a protocol object carries as user data.
WaylandWindow* WindowAt(void* data);
// Empties g_order and makes room in it for every window announced so far,
// for the family to fill.
int* NewOrder(void);
// The window an HWND names; null when there is none or it has gone.
WaylandWindow* FindWindow(HWND window);
// Replaces *text with a heap copy of value; a copy that cannot be made
// reads as no text.
void SetText(char** text, const char* value);

#endif
