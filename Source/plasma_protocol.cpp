// The tables from which libwayland writes frontly's requests of KDE's
// window-management protocol and reads KWin's events, up to version 20
// (plasma_protocol.h). Every event KWin may send at that version is here,
// since libwayland must know each one's arguments to read it; requests only
// as far as the last one frontly sends. A signature's leading number is the
// version that brought the message.
#include <stddef.h>

#include "plasma_protocol.h"

// One entry per argument, null where libwayland needs no interface. Five suffice because the
// longest signature using this array, "ouuuu", has five arguments; a longer one would make
// libwayland read past its end.
static const wl_interface* NO_TYPES[] = {NULL, NULL, NULL, NULL, NULL};
// Entry 0 types the new object ("n"); the null covers the id or uuid after it.
static const wl_interface* NEW_WINDOW[] = {&org_kde_plasma_window_interface, NULL};
static const wl_interface* NEW_STACKING_ORDER[] = {&org_kde_plasma_stacking_order_interface};
static const wl_interface* WINDOW[] = {&org_kde_plasma_window_interface};

// A row's index is the number sent on the wire, so the rows must keep step with the header's enum:
// get_stacking_order is row 3.
static const wl_message MANAGER_REQUESTS[] = {
    {"show_desktop", "u", NO_TYPES},
    {"get_window", "nu", NEW_WINDOW},
    {"get_window_by_uuid", "12ns", NEW_WINDOW},
    {"get_stacking_order", "17n", NEW_STACKING_ORDER},
};

// The event's number picks both the row here and the listener's slot, so both must keep the same
// order. "13us" reads as version 13, then an unsigned integer and a string.
static const wl_message MANAGER_EVENTS[] = {
    {"show_desktop_changed", "u", NO_TYPES},
    {"window", "u", NO_TYPES},
    {"stacking_order_changed", "11a", NO_TYPES},
    {"stacking_order_uuid_changed", "12s", NO_TYPES},
    {"window_with_uuid", "13us", NO_TYPES},
    {"stacking_order_changed_2", "17", NO_TYPES},
};

// Rows that frontly never sends hold the places of later ones: request_enter_virtual_desktop must
// stay at index 9.
static const wl_message WINDOW_REQUESTS[] = {
    {"set_state", "uu", NO_TYPES},
    {"set_virtual_desktop", "u", NO_TYPES},
    {"set_minimized_geometry", "ouuuu", NO_TYPES},
    {"unset_minimized_geometry", "o", NO_TYPES},
    {"close", "", NO_TYPES},
    {"request_move", "3", NO_TYPES},
    {"request_resize", "3", NO_TYPES},
    {"destroy", "4", NO_TYPES},
    {"get_icon", "7h", NO_TYPES},
    {"request_enter_virtual_desktop", "8s", NO_TYPES},
    {"request_enter_new_virtual_desktop", "8", NO_TYPES},
    {"request_leave_virtual_desktop", "8s", NO_TYPES},
};

// In "5?o" the question mark lets the parent be null; without it libwayland would reject such an
// event.
static const wl_message WINDOW_EVENTS[] = {
    {"title_changed", "s", NO_TYPES},
    {"app_id_changed", "s", NO_TYPES},
    {"state_changed", "u", NO_TYPES},
    {"virtual_desktop_changed", "i", NO_TYPES},
    {"themed_icon_name_changed", "s", NO_TYPES},
    {"unmapped", "", NO_TYPES},
    {"initial_state", "4", NO_TYPES},
    {"parent_window", "5?o", WINDOW},
    {"geometry", "6iiuu", NO_TYPES},
    {"icon_changed", "7", NO_TYPES},
    {"pid_changed", "8u", NO_TYPES},
    {"virtual_desktop_entered", "8s", NO_TYPES},
    {"virtual_desktop_left", "8s", NO_TYPES},
    {"application_menu", "10ss", NO_TYPES},
    {"activity_entered", "14s", NO_TYPES},
    {"activity_left", "14s", NO_TYPES},
    {"resource_name_changed", "16s", NO_TYPES},
    {"client_geometry", "18iiuu", NO_TYPES},
};

static const wl_message STACKING_ORDER_EVENTS[] = {
    {"window", "s", NO_TYPES},
    {"done", "", NO_TYPES},
};

// Takes an array, not a pointer, whose size would give a wrong count.
#define COUNT(messages) (int)(sizeof messages / sizeof messages[0])

// The header's extern declaration gives this const external linkage; alone it would be local to
// the file in C++.
const wl_interface org_kde_plasma_window_management_interface = {
    "org_kde_plasma_window_management", PLASMA_PROTOCOL_VERSION,
    COUNT(MANAGER_REQUESTS), MANAGER_REQUESTS, COUNT(MANAGER_EVENTS), MANAGER_EVENTS,
};

const wl_interface org_kde_plasma_window_interface = {
    "org_kde_plasma_window", PLASMA_PROTOCOL_VERSION,
    COUNT(WINDOW_REQUESTS), WINDOW_REQUESTS, COUNT(WINDOW_EVENTS), WINDOW_EVENTS,
};

// With no requests, destroying this object only frees the client's proxy and sends nothing.
const wl_interface org_kde_plasma_stacking_order_interface = {
    "org_kde_plasma_stacking_order", PLASMA_PROTOCOL_VERSION,
    0, NULL, COUNT(STACKING_ORDER_EVENTS), STACKING_ORDER_EVENTS,
};
