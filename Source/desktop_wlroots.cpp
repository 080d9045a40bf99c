// wlroots compositors (sway, Hyprland, labwc, wayfire, river, phoc and
// others): the windows are the toplevels of zwlr_foreign_toplevel_manager_v1.
//
// The protocol has no stacking order, and compositors differ in the order
// they list their toplevels (sway 1.12 and labwc 0.20 the oldest first,
// sway 1.7 and 1.10 and labwc 0.8 the newest first). The toplevels are
// numbered in the compositor's order turned round to start at the active
// one: a tie goes to the active window, then to the compositor's order from
// the one after it, wrapping round; --cycle goes on in the same order.
#include "wayland.h"

#include "wlr-foreign-toplevel-client-protocol.h"

static zwlr_foreign_toplevel_manager_v1* g_manager;

static void toplevel_handle_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title)
{
    SetText(&WindowAt(data)->title, title);
}

static void toplevel_handle_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId)
{
    SetText(&WindowAt(data)->appId, appId);
}

static void toplevel_handle_output_enter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*)
{
}

static void toplevel_handle_output_leave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*)
{
}

static void toplevel_handle_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
{
    WaylandWindow* window = WindowAt(data);
    window->minimized = window->maximized = window->active = false;
    const uint32_t* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof *state; ++i) {
        if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED)
            window->minimized = true;
        else if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED)
            window->maximized = true;
        else if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            window->active = true;
    }
}

// A done ends a batch of changes. A toplevel is numbered from its first,
// which ends its description (title, app id, states); until then its
// object is unset.
static void toplevel_handle_done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    WindowAt(data)->object = handle;
}

// The handle is inert from now on, so it is let go at once.
static void toplevel_handle_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    WindowAt(data)->gone = true;
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

static void toplevel_handle_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*)
{
}

static const zwlr_foreign_toplevel_handle_v1_listener toplevel_listener = {
    toplevel_handle_title,  toplevel_handle_app_id, toplevel_handle_output_enter, toplevel_handle_output_leave,
    toplevel_handle_state,  toplevel_handle_done,   toplevel_handle_closed,       toplevel_handle_parent,
};

static void manager_handle_toplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    intptr_t index = AddWindow();
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevel_listener, reinterpret_cast<void*>(index));
}

// The compositor stops managing windows for us; those already listed stay
// as they are.
static void manager_handle_finished(void*, zwlr_foreign_toplevel_manager_v1*)
{
}

static const zwlr_foreign_toplevel_manager_v1_listener manager_listener = {
    manager_handle_toplevel,
    manager_handle_finished,
};

// Numbers the described toplevels in the order announced, from the active
// one on.
static void NumberToplevels(void)
{
    int* order = NewOrder();
    int first = 0;
    for (int i = 0; i < g_windowCount; ++i) {
        if (g_windows[i].object && !g_windows[i].gone && g_windows[i].active) {
            first = i;
            break;
        }
    }
    for (int n = 0; n < g_windowCount; ++n) {
        int i = (first + n) % g_windowCount;
        if (g_windows[i].object && !g_windows[i].gone)
            order[g_orderCount++] = i;
    }
}

// Minimises the toplevel (labwc and wayfire do; sway and phoc ignore it),
// or un-minimises it, asking for it maximised again when it was.
static BOOL WlrootsShowWindow(HWND window, int show)
{
    WaylandWindow* found = FindWindow(window);
    // A toplevel announced but not yet described has no handle to ask.
    if (!found || !found->object)
        return FALSE;
    zwlr_foreign_toplevel_handle_v1* handle = static_cast<zwlr_foreign_toplevel_handle_v1*>(found->object);
    if (show == SW_MINIMIZE) {
        zwlr_foreign_toplevel_handle_v1_set_minimized(handle);
        RoundTrip();
        return TRUE;
    }
    zwlr_foreign_toplevel_handle_v1_unset_minimized(handle);
    if (show == SW_SHOWMAXIMIZED)
        zwlr_foreign_toplevel_handle_v1_set_maximized(handle);
    return TRUE;
}

// Activates the toplevel for the seat. A toplevel that closed after the
// listing is inert, and the compositor ignores the request.
static BOOL WlrootsSetForegroundWindow(HWND window)
{
    WaylandWindow* found = FindWindow(window);
    // A toplevel announced but not yet described has no handle to ask.
    if (!found || !found->object)
        return FALSE;
    zwlr_foreign_toplevel_handle_v1_activate(static_cast<zwlr_foreign_toplevel_handle_v1*>(found->object), g_seat);
    RoundTrip();
    return TRUE;
}

static bool StartWlroots(wl_registry* registry, uint32_t name, uint32_t version, Desktop* desktop)
{
    // Activation names a seat: without one, nothing could be brought forward.
    if (!g_seat)
        return false;
    g_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, version < 3 ? version : 3));
    zwlr_foreign_toplevel_manager_v1_add_listener(g_manager, &manager_listener, NULL);
    // The compositor announces every toplevel, with its texts and states,
    // as the manager is bound.
    RoundTrip();

    NumberToplevels();
    desktop->ShowWindow = WlrootsShowWindow;
    desktop->SetForegroundWindow = WlrootsSetForegroundWindow;
    desktop->noWorkspaces =
        "the wlroots window management protocol has no workspaces: sway, labwc, wayfire, phoc and the other "
        "compositors that frontly reaches through it cannot say which workspace a window is on, nor move one";
    desktop->stacked = false;
    return true;
}

const WaylandFamily WLROOTS_FAMILY = {&zwlr_foreign_toplevel_manager_v1_interface, StartWlroots, NumberToplevels, NULL, NULL};
