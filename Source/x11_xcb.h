// What every X11 room shares: libxcb, loaded only when X11 is tried, the
// connection with its root and atoms, and the reads of 32-bit properties.
#ifndef FRONTLY_X11_XCB_H
#define FRONTLY_X11_XCB_H

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

// The functions of libxcb that are called, looked up by LoadLibxcb.
#define LIBXCB_FUNCTIONS(F)              \
    F(change_property)                   \
    F(change_window_attributes)          \
    F(configure_window)                  \
    F(connect)                           \
    F(connection_has_error)              \
    F(discard_reply)                     \
    F(disconnect)                        \
    F(flush)                             \
    F(get_file_descriptor)               \
    F(get_input_focus)                   \
    F(get_input_focus_reply)             \
    F(get_property)                      \
    F(get_property_reply)                \
    F(get_property_value)                \
    F(get_property_value_length)         \
    F(get_setup)                         \
    F(get_window_attributes)             \
    F(get_window_attributes_reply)       \
    F(intern_atom)                       \
    F(intern_atom_reply)                 \
    F(map_window)                        \
    F(poll_for_event)                    \
    F(query_tree)                        \
    F(query_tree_children)               \
    F(query_tree_children_length)        \
    F(query_tree_reply)                  \
    F(screen_next)                       \
    F(send_event)                        \
    F(set_input_focus_checked)           \
    F(setup_roots_iterator)              \
    F(unmap_window)

struct Libxcb {
#define DECLARE_FUNCTION(name) decltype(&xcb_##name) name;
    LIBXCB_FUNCTIONS(DECLARE_FUNCTION)
#undef DECLARE_FUNCTION
};
extern Libxcb g_libxcb;

#define xcb_change_property g_libxcb.change_property
#define xcb_change_window_attributes g_libxcb.change_window_attributes
#define xcb_configure_window g_libxcb.configure_window
#define xcb_connect g_libxcb.connect
#define xcb_connection_has_error g_libxcb.connection_has_error
#define xcb_discard_reply g_libxcb.discard_reply
#define xcb_disconnect g_libxcb.disconnect
#define xcb_flush g_libxcb.flush
#define xcb_get_file_descriptor g_libxcb.get_file_descriptor
#define xcb_get_input_focus g_libxcb.get_input_focus
#define xcb_get_input_focus_reply g_libxcb.get_input_focus_reply
#define xcb_get_property g_libxcb.get_property
#define xcb_get_property_reply g_libxcb.get_property_reply
#define xcb_get_property_value g_libxcb.get_property_value
#define xcb_get_property_value_length g_libxcb.get_property_value_length
#define xcb_get_setup g_libxcb.get_setup
#define xcb_get_window_attributes g_libxcb.get_window_attributes
#define xcb_get_window_attributes_reply g_libxcb.get_window_attributes_reply
#define xcb_intern_atom g_libxcb.intern_atom
#define xcb_intern_atom_reply g_libxcb.intern_atom_reply
#define xcb_map_window g_libxcb.map_window
#define xcb_poll_for_event g_libxcb.poll_for_event
#define xcb_query_tree g_libxcb.query_tree
#define xcb_query_tree_children g_libxcb.query_tree_children
#define xcb_query_tree_children_length g_libxcb.query_tree_children_length
#define xcb_query_tree_reply g_libxcb.query_tree_reply
#define xcb_screen_next g_libxcb.screen_next
#define xcb_send_event g_libxcb.send_event
#define xcb_set_input_focus_checked g_libxcb.set_input_focus_checked
#define xcb_setup_roots_iterator g_libxcb.setup_roots_iterator
#define xcb_unmap_window g_libxcb.unmap_window

// Finds libxcb and the functions of it that are called; false when any is
// missing.
bool LoadLibxcb(void);

extern xcb_connection_t* g_connection;
extern int g_screen;
extern xcb_window_t g_root;
extern bool g_managed;  // an EWMH window manager runs

// The atoms that X does not predefine, of the EWMH and the ICCCM: XCB_NONE
// until interned. A missing property's type is XCB_NONE too, so an atom is
// compared with a reply only once it is interned.
struct Atoms {
    xcb_atom_t NET_SUPPORTING_WM_CHECK, NET_CLIENT_LIST_STACKING, NET_CLIENT_LIST, NET_ACTIVE_WINDOW,
        NET_CURRENT_DESKTOP, NET_NUMBER_OF_DESKTOPS, NET_WM_DESKTOP, NET_WM_NAME, UTF8_STRING, NET_WM_STATE,
        NET_WM_STATE_HIDDEN, NET_WM_STATE_MAXIMIZED_VERT, NET_WM_STATE_MAXIMIZED_HORZ, NET_WM_STATE_ABOVE,
        NET_WM_STATE_BELOW, NET_WM_WINDOW_TYPE, NET_WM_WINDOW_TYPE_DOCK, WM_STATE, WM_CHANGE_STATE, COMPOUND_TEXT;
};
extern Atoms g_atoms;

// Each atom of Atoms, in its order, as a bit of a set.
enum {
    ATOM_NET_SUPPORTING_WM_CHECK, ATOM_NET_CLIENT_LIST_STACKING, ATOM_NET_CLIENT_LIST, ATOM_NET_ACTIVE_WINDOW,
    ATOM_NET_CURRENT_DESKTOP, ATOM_NET_NUMBER_OF_DESKTOPS, ATOM_NET_WM_DESKTOP, ATOM_NET_WM_NAME, ATOM_UTF8_STRING,
    ATOM_NET_WM_STATE, ATOM_NET_WM_STATE_HIDDEN, ATOM_NET_WM_STATE_MAXIMIZED_VERT, ATOM_NET_WM_STATE_MAXIMIZED_HORZ,
    ATOM_NET_WM_STATE_ABOVE, ATOM_NET_WM_STATE_BELOW, ATOM_NET_WM_WINDOW_TYPE, ATOM_NET_WM_WINDOW_TYPE_DOCK,
    ATOM_WM_STATE, ATOM_WM_CHANGE_STATE, ATOM_COMPOUND_TEXT,
};
#define ATOM_BIT(atom) (1u << (atom))

// The sets of atoms that a run interns as it comes to need them.
enum {
    // The window manager's check, its stacking list, the active window and
    // the desktops, read together; and what a search reads of a window
    // beside its class and title, and an activation needs: its desktop
    // and its _NET_WM_STATE, minimised and maximised. (icewm and xfwm4 give
    // the active window _NET_WM_STATE_FOCUSED, so a window's states are
    // often not empty.)
    ATOMS_START = ATOM_BIT(ATOM_NET_SUPPORTING_WM_CHECK) | ATOM_BIT(ATOM_NET_CLIENT_LIST_STACKING) |
                  ATOM_BIT(ATOM_NET_ACTIVE_WINDOW) | ATOM_BIT(ATOM_NET_CURRENT_DESKTOP) |
                  ATOM_BIT(ATOM_NET_NUMBER_OF_DESKTOPS) | ATOM_BIT(ATOM_NET_WM_DESKTOP) | ATOM_BIT(ATOM_NET_WM_STATE) |
                  ATOM_BIT(ATOM_NET_WM_STATE_HIDDEN) | ATOM_BIT(ATOM_NET_WM_STATE_MAXIMIZED_VERT) |
                  ATOM_BIT(ATOM_NET_WM_STATE_MAXIMIZED_HORZ),
    ATOMS_TITLE = ATOM_BIT(ATOM_NET_WM_NAME) | ATOM_BIT(ATOM_UTF8_STRING),
    // What tells a window's layer, for a stacking list that may be stale.
    ATOMS_LAYERS = ATOM_BIT(ATOM_NET_WM_STATE_ABOVE) | ATOM_BIT(ATOM_NET_WM_STATE_BELOW) |
                   ATOM_BIT(ATOM_NET_WM_WINDOW_TYPE) | ATOM_BIT(ATOM_NET_WM_WINDOW_TYPE_DOCK),
};

// Sends the interning of the atoms of a set that are not interned yet;
// TakeAtoms waits for the answers. InternAtoms does both, and nothing when
// every atom of the set is known.
void SendAtoms(unsigned set);
void TakeAtoms(void);
void InternAtoms(unsigned set);
// Whether every atom of the set is interned.
bool AtomsKnown(unsigned set);

// Ends the run when the server has closed the connection.
void CheckConnection(void);
// Doubles an array's capacity, from 256 elements of size, until it holds
// count of them, in one reallocation; ends the run when there is no memory.
void* Grow(void* block, uint32_t* capacity, uint32_t count, size_t size);

// A property reply's 32-bit values and their count; null, 0 for any other.
const uint32_t* Values32(xcb_get_property_reply_t* reply, int* count);
// Reads a property of 32-bit values of the given type, at most words of them.
xcb_get_property_cookie_t ReadValues(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t words);
// The answer to ReadValues, or null, with nothing to free, when the
// property is missing or not of the type asked for.
xcb_get_property_reply_t* TakeValues(xcb_get_property_cookie_t cookie, xcb_atom_t type);
// The first value of a property that ReadValues asked for; false when it
// has none.
bool TakeValue(xcb_get_property_cookie_t cookie, xcb_atom_t type, uint32_t* value);

#endif
