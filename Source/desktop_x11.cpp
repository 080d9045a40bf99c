// The X11 desktop: the window manager's clients in stacking order, topmost
// first, or without an EWMH window manager the top-level windows under the
// root. Here are the connection and the window functions that the core
// calls; the windows' order (x11_stacking.cpp), their reads
// (x11_reads.cpp), their texts (x11_text.cpp) and the wait for changes
// (x11_events.cpp) each have a room of their own.
#include <stdlib.h>
#include <string.h>

#include "desktop.h"
#include "failure.h"
#include "x11_events.h"
#include "x11_reads.h"
#include "x11_stacking.h"
#include "x11_text.h"

// The bytes of a property reply.
static const uint8_t* Value(xcb_get_property_reply_t* reply)
{
    return static_cast<const uint8_t*>(xcb_get_property_value(reply));
}

// How the bytes of a title are read, by its type: STRING is Latin-1, and
// any type but compound text is taken as UTF-8. A title is read only
// after _NET_WM_NAME, whose atoms include UTF8_STRING.
static TextKind KindOf(xcb_get_property_reply_t* reply)
{
    if (reply->type == XCB_ATOM_STRING)
        return TEXT_LATIN1;
    if (reply->type == g_atoms.UTF8_STRING)
        return TEXT_UTF8;
    InternAtoms(ATOM_BIT(ATOM_COMPOUND_TEXT));
    return reply->type == g_atoms.COMPOUND_TEXT ? TEXT_COMPOUND : TEXT_UTF8;
}

// Writes a title reply's text into out as UTF-8, as DecodeText does.
static int DecodeReply(char* out, int size, xcb_get_property_reply_t* reply)
{
    return DecodeText(out, size, Value(reply), xcb_get_property_value_length(reply), KindOf(reply), reply->format);
}

// The title, _NET_WM_NAME, else WM_NAME, as UTF-8: the search's read of it,
// unless more is asked for than that read holds.
static int X11GetWindowTextA(HWND window, LPSTR title, int size)
{
    X11Window* w = Find(window);
    if (size <= 0)
        return 0;
    title[0] = '\0';
    if (!w)
        return 0;
    xcb_get_property_reply_t* reply = TitleReply(w, false);
    if (!reply)
        return 0;
    int length = DecodeReply(title, size, reply);
    if (length < size - 1 && reply->bytes_after) {
        reply = TitleReply(w, true);
        if (reply)
            length = DecodeReply(title, size, reply);
    }
    return length;
}

// The whole title's length in UTF-8, NULs and all.
static int X11GetWindowTextLengthA(HWND window)
{
    X11Window* w = Find(window);
    xcb_get_property_reply_t* reply = w ? TitleReply(w, true) : NULL;
    if (!reply)
        return 0;
    int length = DecodedLength(Value(reply), xcb_get_property_value_length(reply), KindOf(reply), reply->format);
    if (length < 0)
        Fail("out of memory for a window's title");
    return length;
}

// WM_CLASS holds the instance and the class, each ended by a NUL: both are
// given, as far as they fit, byte for byte.
static int X11GetClassNameA(HWND window, LPSTR names, int size)
{
    X11Window* w = Find(window);
    if (size <= 0)
        return 0;
    names[0] = '\0';
    if (!w)
        return 0;

    xcb_get_property_reply_t* reply = ReadText(w, SLOT_CLASS, false);
    if (!reply || reply->type != XCB_ATOM_STRING)
        return 0;
    int length = DecodeText(names, size, Value(reply), xcb_get_property_value_length(reply), TEXT_UTF8, reply->format);
    // The count covers the names, not the NUL that ends the last one.
    if (length > 0 && names[length - 1] == '\0')
        --length;
    return length;
}

// Under a window manager every window it lists, on any desktop, minimised
// or not, so one whose title or class has been read needs no read more.
// Without one, a window that is mapped or iconic: NormalState on an
// unmapped window is only what its client last said.
static BOOL X11IsWindowVisible(HWND window)
{
    X11Window* w = Find(window);
    if (w && g_managed && w->received)
        return TRUE;
    if (!w || !ReadState(w))
        return FALSE;
    return g_managed || w->mapState != XCB_MAP_STATE_UNMAPPED || w->wmState == XCB_ICCCM_WM_STATE_ICONIC;
}

// Minimised is _NET_WM_STATE_HIDDEN, since some window managers also put
// the windows of other desktops in IconicState; without a window manager,
// IconicState. Maximised is both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ.
static BOOL X11GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    X11Window* w = Find(window);
    if (!w || !ReadState(w))
        return FALSE;
    if (!g_managed) {
        bool iconic = w->wmState == XCB_ICCCM_WM_STATE_ICONIC && w->mapState == XCB_MAP_STATE_UNMAPPED;
        placement->showCmd = iconic ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
        return TRUE;
    }
    bool maximised = (w->netStates & NET_MAXIMIZED_VERT) && (w->netStates & NET_MAXIMIZED_HORZ);
    placement->showCmd = (w->netStates & NET_HIDDEN) ? SW_SHOWMINIMIZED : maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->flags = maximised ? WPF_RESTORETOMAXIMIZED : 0;
    return TRUE;
}

// Waits until the server has handled every request sent so far.
static void Sync(void)
{
    free(xcb_get_input_focus_reply(g_connection, xcb_get_input_focus(g_connection), NULL));
    CheckConnection();
}

static void SetWmState(X11Window* w, uint32_t state)
{
    const uint32_t value[2] = {state, XCB_NONE};
    xcb_change_property(g_connection, XCB_PROP_MODE_REPLACE, w->id, g_atoms.WM_STATE, g_atoms.WM_STATE, 32, 2, value);
}

// The source of an activation that the EWMH gives pagers, which
// focus-stealing prevention lets through.
static const uint32_t SOURCE_PAGER = 2;

// Asks the window manager for a change, as the EWMH and the ICCCM have a
// client ask: a message about the window, sent to the root.
static void AskWindowManager(xcb_window_t window, xcb_atom_t type, uint32_t first, uint32_t second)
{
    xcb_client_message_event_t message;
    memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = first;
    message.data.data32[1] = second;
    xcb_send_event(g_connection, 0, g_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

// Minimises as a client asks the window manager to, with WM_CHANGE_STATE
// to the root. Without one, as the ICCCM has a client iconify itself when
// none runs: the window is unmapped and its WM_STATE set to IconicState.
// Any other command de-iconifies: mapping an iconic window takes it back
// to NormalState, which without a window manager is set here too; a window
// manager sees the request and restores the window, still maximised when
// it was.
static BOOL X11ShowWindow(HWND window, int show)
{
    X11Window* w = Find(window);
    if (!w)
        return FALSE;
    ForgetState(w);
    if (show != SW_MINIMIZE) {
        xcb_map_window(g_connection, w->id);
        if (!g_managed)
            SetWmState(w, XCB_ICCCM_WM_STATE_NORMAL);
        return TRUE;
    }
    if (g_managed) {
        InternAtoms(ATOM_BIT(ATOM_WM_CHANGE_STATE));
        AskWindowManager(w->id, g_atoms.WM_CHANGE_STATE, XCB_ICCCM_WM_STATE_ICONIC, 0);
    } else {
        xcb_unmap_window(g_connection, w->id);
        SetWmState(w, XCB_ICCCM_WM_STATE_ICONIC);
    }
    Sync();
    return TRUE;
}

// Through the window manager: switch to the window's desktop first, which
// works with every window manager (not to a desktop that a stranger wrote
// and the window manager does not have), then _NET_ACTIVE_WINDOW with the source
// of a pager, which focus-stealing prevention lets through. Without one:
// raise the window and give it the input focus.
static BOOL X11SetForegroundWindow(HWND window)
{
    X11Window* w = Find(window);
    if (!w)
        return FALSE;
    if (g_managed) {
        Receive(w, SLOT_DESKTOP);
        uint32_t current = CurrentDesktop(), count = DesktopCount();
        if (w->hasDesktop && w->desktop != ALL_DESKTOPS && current != NO_DESKTOP && w->desktop != current &&
            (count == NO_DESKTOP || w->desktop < count))
            AskWindowManager(g_root, g_atoms.NET_CURRENT_DESKTOP, w->desktop, XCB_CURRENT_TIME);
        AskWindowManager(w->id, g_atoms.NET_ACTIVE_WINDOW, SOURCE_PAGER, XCB_CURRENT_TIME);
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(g_connection, w->id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // The focus cannot go to an unmapped window (BadMatch); the error
        // of a window that vanished is of no interest either.
        xcb_discard_reply(g_connection,
                          xcb_set_input_focus_checked(g_connection, XCB_INPUT_FOCUS_POINTER_ROOT, w->id,
                                                      XCB_CURRENT_TIME).sequence);
    }
    // A busy server may close the connection of a client that has gone
    // before it reads what the client sent last: the wait makes sure that
    // the request was read, before anything asked after this run ends.
    Sync();
    return TRUE;
}

// Where the window is among the desktops, which the window manager numbers
// from 0: one on every desktop is here, one without a desktop is nowhere
// known, and without a window manager every window is here. A number past
// the last desktop, which any client may write, names none.
static DWORD X11GetWindowWorkspace(HWND window, int* here)
{
    X11Window* w = Find(window);
    *here = HERE_UNKNOWN;
    if (!w)
        return 0;
    if (!g_managed) {
        *here = HERE_YES;
        return 0;
    }
    if (!ReadState(w) || !w->hasDesktop)
        return 0;
    if (w->desktop == ALL_DESKTOPS) {
        *here = HERE_YES;
        return 0;
    }
    uint32_t count = DesktopCount();
    if (count != NO_DESKTOP && w->desktop >= count) {
        *here = HERE_NO;
        return 0;
    }
    uint32_t current = CurrentDesktop();
    if (current != NO_DESKTOP)
        *here = w->desktop == current ? HERE_YES : HERE_NO;
    return w->desktop + 1;
}

// Asks the window manager, as a pager does, to move a window that is on
// another desktop, or on none it has, to the current one. The window then
// counts as there, so that its activation switches to no desktop.
static BOOL X11MoveToCurrentWorkspace(HWND window)
{
    int here;
    X11GetWindowWorkspace(window, &here);
    X11Window* w = Find(window);
    if (!w || here != HERE_NO)
        return w && here == HERE_YES;
    uint32_t current = CurrentDesktop();
    if (current == NO_DESKTOP)
        return FALSE;
    AskWindowManager(w->id, g_atoms.NET_WM_DESKTOP, current, SOURCE_PAGER);
    w->desktop = current;
    return TRUE;
}

static bool g_read;  // the windows have been read

// Reads the windows for the first time, the atoms that the plan's reads
// need interned first, in one round trip, and the search's first reads
// sent with the window manager's check.
static void ReadDesktop(void)
{
    if (g_read)
        return;
    g_read = true;
    bool titles = g_plan.titles || !g_plan.classes;
    InternAtoms(ATOMS_START | (titles ? ATOMS_TITLE : 0));
    xcb_get_property_cookie_t check = ReadValues(g_root, g_atoms.NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1);
    SendListReads();
    g_managed = IsManaged(check);
    if (!g_managed)
        ReadTopLevelWindows();
    CheckConnection();
}

// Keeps what the enumerations to come read, and reads the windows when
// they have not been read: the core plans before its first enumeration.
static void X11PlanSearch(const SearchPlan& plan)
{
    g_plan = plan;
    ReadDesktop();
}

// Waits for a change of windows that have been read once.
static BOOL X11WaitForWindowChange(DWORD milliseconds)
{
    ReadDesktop();
    return WaitForEvents(milliseconds);
}

// A window listed twice is enumerated once, at its first place.
static BOOL X11EnumWindows(WNDENUMPROC enumProc, LPARAM context)
{
    ReadDesktop();
    for (uint32_t i = 0; i < g_listedCount; ++i) {
        X11Window* w = Listed(i);
        if (w->place == int32_t(i) && !enumProc(HandleOf(w), context))
            return FALSE;
    }
    return TRUE;
}

// Without a window manager the active window is the top-level window that
// holds the input focus: the focus itself, or one of its ancestors.
static xcb_window_t FocusedWindow(void)
{
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(g_connection, xcb_get_input_focus(g_connection), NULL);
    xcb_window_t id = focus ? focus->focus : XCB_NONE;
    free(focus);
    // Window trees nest a few levels deep under a top-level window.
    for (int level = 0; level < 16 && id != XCB_NONE && id != XCB_INPUT_FOCUS_POINTER_ROOT && id != g_root; ++level) {
        if (PlaceOf(id) != UINT32_MAX)
            return id;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(g_connection, xcb_query_tree(g_connection, id), NULL);
        id = tree ? tree->parent : XCB_NONE;
        free(tree);
    }
    CheckConnection();
    return XCB_NONE;
}

static HWND X11GetForegroundWindow(void)
{
    ReadDesktop();
    if (!g_activeRead) {
        g_activeId = FocusedWindow();
        g_activeRead = true;
    }
    uint32_t place = g_activeId != XCB_NONE ? PlaceOf(g_activeId) : UINT32_MAX;
    return place != UINT32_MAX ? HandleOf(Listed(place)) : NULL;
}

// The root window of the screen that the display names.
static xcb_window_t RootOfScreen(void)
{
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(g_connection));
    for (int i = 0; i < g_screen && screen.rem; ++i)
        xcb_screen_next(&screen);
    if (!screen.rem)
        Fail("the X display has no screen %d", g_screen);
    return screen.data->root;
}

bool ConnectX11(Desktop* desktop)
{
    if (!LoadLibxcb())
        return false;
    g_connection = xcb_connect(NULL, &g_screen);
    if (xcb_connection_has_error(g_connection)) {
        xcb_disconnect(g_connection);
        return false;
    }
    g_root = RootOfScreen();

    desktop->EnumWindows = X11EnumWindows;
    desktop->GetClassNameA = X11GetClassNameA;
    desktop->GetWindowTextA = X11GetWindowTextA;
    desktop->GetWindowTextLengthA = X11GetWindowTextLengthA;
    desktop->IsWindowVisible = X11IsWindowVisible;
    desktop->GetWindowPlacement = X11GetWindowPlacement;
    desktop->ShowWindow = X11ShowWindow;
    desktop->SetForegroundWindow = X11SetForegroundWindow;
    desktop->GetForegroundWindow = X11GetForegroundWindow;
    desktop->WaitForWindowChange = X11WaitForWindowChange;
    desktop->PlanSearch = X11PlanSearch;
    desktop->GetWindowWorkspace = X11GetWindowWorkspace;
    desktop->MoveToCurrentWorkspace = X11MoveToCurrentWorkspace;
    desktop->stacked = true;
    return true;
}
