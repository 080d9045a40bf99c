// The X11 events that tell frontly of changes, and the wait for them: a
// wait selects them at its first call, then blocks on the connection's
// socket until one tells of a window mapped, closed or changed.
#include <limits.h>
#include <poll.h>
#include <stdlib.h>

#include "frontly.h"
#include "x11_events.h"
#include "x11_reads.h"
#include "x11_stacking.h"

// What an event tells of the windows.
enum Change {
    CHANGE_NONE,
    CHANGE_WINDOW,  // a window's title, class or state
    CHANGE_LIST,    // which windows there are, or their order
};

// Listens to every listed window that is not listened to yet.
static void ListenToListed(void)
{
    for (uint32_t i = 0; i < g_listedCount; ++i) {
        if (!Listed(i)->listened && !Listed(i)->gone)
            Listen(Listed(i));
    }
}

// The read that a property of a window answers, or SLOT_COUNT.
static Slot SlotOfProperty(xcb_atom_t atom)
{
    const struct {
        xcb_atom_t atom;
        Slot slot;
    } PROPERTIES[] = {
        {g_atoms.NET_WM_NAME, SLOT_TITLE},     {XCB_ATOM_WM_NAME, SLOT_NAME},
        {XCB_ATOM_WM_CLASS, SLOT_CLASS},       {g_atoms.NET_WM_STATE, SLOT_NET_STATE},
        {g_atoms.NET_WM_DESKTOP, SLOT_DESKTOP}, {g_atoms.NET_WM_WINDOW_TYPE, SLOT_TYPE},
        {g_atoms.WM_STATE, SLOT_WM_STATE},
    };
    for (const auto& property : PROPERTIES) {
        if (property.atom == atom)
            return property.slot;
    }
    return SLOT_COUNT;
}

// Takes in one event: what changed is forgotten, to be read again. Under a
// window manager its lists on the root tell of the windows; without one,
// the root's children being mapped, unmapped, reparented or destroyed. A
// window destroyed, or found gone by a request that failed, keeps its HWND
// to itself: another window that comes to have its id is another window.
static Change TakeEvent(xcb_generic_event_t* event)
{
    X11Window* w;
    switch (event->response_type & 0x7F) {
    case 0: {
        xcb_generic_error_t* error = reinterpret_cast<xcb_generic_error_t*>(event);
        if (error->error_code == XCB_WINDOW && (w = FindById(error->resource_id)))
            w->gone = true;
        return CHANGE_NONE;
    }
    case XCB_PROPERTY_NOTIFY: {
        xcb_property_notify_event_t* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->window == g_root)
            return g_managed && (notify->atom == g_atoms.NET_CLIENT_LIST ||
                                 notify->atom == g_atoms.NET_CLIENT_LIST_STACKING)
                       ? CHANGE_LIST
                       : CHANGE_NONE;
        Slot slot = SlotOfProperty(notify->atom);
        if (slot == SLOT_COUNT || !(w = FindById(notify->window)))
            return CHANGE_NONE;
        Forget(w, SLOT_BIT(slot));
        if (slot == SLOT_WM_STATE)
            Forget(w, SLOT_BIT(SLOT_ATTRIBUTES));
        ResetReadAhead();
        return CHANGE_WINDOW;
    }
    case XCB_DESTROY_NOTIFY: {
        xcb_destroy_notify_event_t* notify = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        if ((w = FindById(notify->window)))
            w->gone = true;
        return g_managed || notify->event != g_root ? CHANGE_NONE : CHANGE_LIST;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
        // The event field of the three is in the same place.
        return !g_managed && reinterpret_cast<xcb_map_notify_event_t*>(event)->event == g_root ? CHANGE_LIST
                                                                                             : CHANGE_NONE;
    default:
        return CHANGE_NONE;
    }
}

// Blocks on the connection's socket until an event tells of a change or
// the time is up. The events are selected at the first wait, and what was
// read before then is read again, since it may have changed unseen.
BOOL WaitForEvents(DWORD milliseconds)
{
    Change change = CHANGE_NONE;
    if (!g_listening) {
        const uint32_t mask =
            XCB_EVENT_MASK_PROPERTY_CHANGE | (g_managed ? 0 : XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        xcb_change_window_attributes(g_connection, g_root, XCB_CW_EVENT_MASK, &mask);
        ListenToListed();
        ForgetAll();
        g_listening = true;
        change = CHANGE_LIST;
    }

    DWORD start = GetTickCount();
    for (;;) {
        xcb_flush(g_connection);
        while (xcb_generic_event_t* event = xcb_poll_for_event(g_connection)) {
            Change taken = TakeEvent(event);
            free(event);
            if (taken > change)
                change = taken;
        }
        CheckConnection();
        if (change != CHANGE_NONE)
            break;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds)
            return FALSE;
        DWORD left = milliseconds - elapsed;
        pollfd socket = {xcb_get_file_descriptor(g_connection), POLLIN, 0};
        poll(&socket, 1, left > INT_MAX ? INT_MAX : int(left));
    }
    if (change == CHANGE_LIST) {
        ReadWindows();
        ListenToListed();
    }
    return TRUE;
}
