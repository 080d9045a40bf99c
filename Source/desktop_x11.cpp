// The X11 desktop: the window manager's clients in stacking order, topmost
// first, or without an EWMH window manager the top-level windows under the
// root. Reads are pipelined: the first read of a kind (titles, names,
// classes) sends that request for this window and for every later one
// before it waits for the first reply, so a search costs a round trip or
// two whatever the number of windows.
#include <dlfcn.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include "desktop.h"
#include "failure.h"

// libxcb and xcb-ewmh are loaded only when X11 is tried (LoadLibxcb):
// linked into frontly, libxcb and the four libraries it needs would cost
// every Wayland run a fifth of its time to start. These are the functions
// called; xcb-ewmh's inline ones are not, since they call the library
// directly.
#define LIBXCB_FUNCTIONS(F)              \
    F(configure_window)                  \
    F(connect)                           \
    F(connection_has_error)              \
    F(discard_reply)                     \
    F(disconnect)                        \
    F(ewmh_get_active_window)            \
    F(ewmh_get_atoms_reply_wipe)         \
    F(ewmh_get_cardinal_reply)           \
    F(ewmh_get_client_list)              \
    F(ewmh_get_client_list_stacking)     \
    F(ewmh_get_current_desktop)          \
    F(ewmh_get_supporting_wm_check)      \
    F(ewmh_get_window_reply)             \
    F(ewmh_get_windows_reply)            \
    F(ewmh_get_windows_reply_wipe)       \
    F(ewmh_get_wm_desktop)               \
    F(ewmh_get_wm_state)                 \
    F(ewmh_get_wm_state_from_reply)      \
    F(ewmh_request_change_active_window) \
    F(ewmh_request_change_current_desktop) \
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
    F(query_tree)                        \
    F(query_tree_children)               \
    F(query_tree_children_length)        \
    F(query_tree_reply)                  \
    F(screen_next)                       \
    F(set_input_focus_checked)           \
    F(setup_roots_iterator)              \
    F(setup_roots_length)

static struct {
#define DECLARE_FUNCTION(name) decltype(&xcb_##name) name;
    LIBXCB_FUNCTIONS(DECLARE_FUNCTION)
#undef DECLARE_FUNCTION
} g_libxcb;

#define xcb_configure_window g_libxcb.configure_window
#define xcb_connect g_libxcb.connect
#define xcb_connection_has_error g_libxcb.connection_has_error
#define xcb_discard_reply g_libxcb.discard_reply
#define xcb_disconnect g_libxcb.disconnect
#define xcb_ewmh_get_active_window g_libxcb.ewmh_get_active_window
#define xcb_ewmh_get_atoms_reply_wipe g_libxcb.ewmh_get_atoms_reply_wipe
#define xcb_ewmh_get_cardinal_reply g_libxcb.ewmh_get_cardinal_reply
#define xcb_ewmh_get_client_list g_libxcb.ewmh_get_client_list
#define xcb_ewmh_get_client_list_stacking g_libxcb.ewmh_get_client_list_stacking
#define xcb_ewmh_get_current_desktop g_libxcb.ewmh_get_current_desktop
#define xcb_ewmh_get_supporting_wm_check g_libxcb.ewmh_get_supporting_wm_check
#define xcb_ewmh_get_window_reply g_libxcb.ewmh_get_window_reply
#define xcb_ewmh_get_windows_reply g_libxcb.ewmh_get_windows_reply
#define xcb_ewmh_get_windows_reply_wipe g_libxcb.ewmh_get_windows_reply_wipe
#define xcb_ewmh_get_wm_desktop g_libxcb.ewmh_get_wm_desktop
#define xcb_ewmh_get_wm_state g_libxcb.ewmh_get_wm_state
#define xcb_ewmh_get_wm_state_from_reply g_libxcb.ewmh_get_wm_state_from_reply
#define xcb_ewmh_request_change_active_window g_libxcb.ewmh_request_change_active_window
#define xcb_ewmh_request_change_current_desktop g_libxcb.ewmh_request_change_current_desktop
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
#define xcb_query_tree g_libxcb.query_tree
#define xcb_query_tree_children g_libxcb.query_tree_children
#define xcb_query_tree_children_length g_libxcb.query_tree_children_length
#define xcb_query_tree_reply g_libxcb.query_tree_reply
#define xcb_screen_next g_libxcb.screen_next
#define xcb_set_input_focus_checked g_libxcb.set_input_focus_checked
#define xcb_setup_roots_iterator g_libxcb.setup_roots_iterator
#define xcb_setup_roots_length g_libxcb.setup_roots_length

// The kinds of read sent for many windows at once.
enum ReadKind {
    READ_TITLE,  // _NET_WM_NAME
    READ_NAME,   // WM_NAME, for windows without _NET_WM_NAME
    READ_CLASS,  // WM_CLASS
    READ_KINDS
};

struct X11Window {
    xcb_window_t id;
    uint8_t sent;    // the reads sent for it, a bit for each ReadKind
    bool stateRead;  // wmState and mapState below are known
    bool gone;       // a read found that the window no longer exists
    uint8_t mapState;
    int wmState;     // WM_STATE, or -1 when it has none
    uint32_t desktop;
    bool placementSent;  // the two requests below were sent
    xcb_get_property_cookie_t netState;
    xcb_get_property_cookie_t netDesktop;
    xcb_get_property_cookie_t title;
    xcb_get_property_cookie_t name;
    xcb_get_property_cookie_t classes;
};

static xcb_connection_t* g_connection;
static xcb_ewmh_connection_t g_ewmh;  // the EWMH atoms, for xcb-ewmh
static int g_screen;
static xcb_window_t g_root;
static xcb_atom_t g_wmStateAtom;
static xcb_atom_t g_compoundTextAtom;
static bool g_managed;  // an EWMH window manager runs
static uint32_t g_currentDesktop;
static xcb_get_property_cookie_t g_currentDesktopCookie;
static X11Window* g_windows;  // topmost first
static uint32_t g_count;

// Property reads ask for no more than a title needs: 126 bytes, and twice
// that for WM_NAME, whose compound text spends bytes on escape sequences.
// A title of megabytes costs no more than any other.
#define TITLE_WORDS 32
#define NAME_WORDS 64

static void CheckConnection(void)
{
    if (xcb_connection_has_error(g_connection))
        Fail("lost the connection to the X server");
}

// Waits for a property reply; null when the window has gone or the
// property could not be read.
static xcb_get_property_reply_t* PropertyReply(xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t* error = NULL;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(g_connection, cookie, &error);
    free(error);
    CheckConnection();
    return reply;
}

static X11Window* Find(HWND window)
{
    uintptr_t index = reinterpret_cast<uintptr_t>(window);
    return index >= 1 && index <= g_count ? &g_windows[index - 1] : NULL;
}

// For each kind of read, the first window from which on it has been sent
// for every window, and how many windows the next step of a stepped read
// covers.
static uint32_t g_sentFrom[READ_KINDS];
static uint32_t g_readAhead[READ_KINDS];

static void SendRead(X11Window* w, ReadKind kind)
{
    if (w->sent & (1 << kind))
        return;
    w->sent = uint8_t(w->sent | (1 << kind));
    if (kind == READ_TITLE)
        w->title = xcb_get_property(g_connection, 0, w->id, g_ewmh._NET_WM_NAME, g_ewmh.UTF8_STRING, 0, TITLE_WORDS);
    else if (kind == READ_NAME)
        w->name = xcb_get_property(g_connection, 0, w->id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, NAME_WORDS);
    else
        w->classes = xcb_get_property(g_connection, 0, w->id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, TITLE_WORDS);
}

// Sends one kind of read for this window and the later ones that lack it:
// every later one, except for the titles of a class query. Those are asked
// for only for windows of the class, which may be few, so they go ahead in
// steps that double: few matches cost few reads, many cost few round trips.
static void SendReads(X11Window* from, ReadKind kind)
{
    uint32_t first = uint32_t(from - g_windows);
    uint32_t end = g_sentFrom[kind];
    if (kind != READ_CLASS && g_sentFrom[READ_CLASS] < g_count) {
        if (from->sent & (1 << kind))
            return;
        g_readAhead[kind] = g_readAhead[kind] ? 2 * g_readAhead[kind] : 1;
        if (end > first + g_readAhead[kind])
            end = first + g_readAhead[kind];
    } else if (first < end) {
        g_sentFrom[kind] = first;
    }
    for (uint32_t i = first; i < end; ++i)
        SendRead(&g_windows[i], kind);
}

// A character set of compound text, and how many bytes make a character:
// a null name is ASCII on the left half and Latin-1 on the right.
struct CharacterSet {
    const char* name;  // as iconv knows it
    int width;
};

// The sets that compound text designates by the final byte of its escape
// sequence: ISO 8859 right halves ("ESC - F"), and the Chinese, Japanese and
// Korean two-byte sets ("ESC $ ( F", "ESC $ ) F"), converted as their EUC
// forms, which are the same bytes with the high bit set.
static CharacterSet FindCharacterSet(const char* intermediates, size_t count, uint8_t final)
{
    static const struct {
        const char* intermediates;
        uint8_t final;
        CharacterSet set;
    } SETS[] = {
        {"(", 'B', {NULL, 1}},           {"(", 'J', {NULL, 1}},           {"-", 'A', {NULL, 1}},
        {"-", 'B', {"ISO-8859-2", 1}},   {"-", 'C', {"ISO-8859-3", 1}},   {"-", 'D', {"ISO-8859-4", 1}},
        {"-", 'F', {"ISO-8859-7", 1}},   {"-", 'G', {"ISO-8859-6", 1}},   {"-", 'H', {"ISO-8859-8", 1}},
        {"-", 'L', {"ISO-8859-5", 1}},   {"-", 'M', {"ISO-8859-9", 1}},   {"-", 'T', {"TIS-620", 1}},
        {"-", 'V', {"ISO-8859-10", 1}},  {"-", 'Y', {"ISO-8859-13", 1}},  {"-", '_', {"ISO-8859-14", 1}},
        {"-", 'b', {"ISO-8859-15", 1}},  {"-", 'f', {"ISO-8859-16", 1}},  {")", 'I', {"SHIFT_JIS", 1}},
        {"$(", 'A', {"EUC-CN", 2}},      {"$(", 'B', {"EUC-JP", 2}},      {"$(", 'C', {"EUC-KR", 2}},
        {"$)", 'A', {"EUC-CN", 2}},      {"$)", 'B', {"EUC-JP", 2}},      {"$)", 'C', {"EUC-KR", 2}},
    };
    for (const auto& entry : SETS) {
        if (entry.final == final && strlen(entry.intermediates) == count && !memcmp(entry.intermediates, intermediates, count))
            return entry.set;
    }
    return {NULL, 0};
}

// Converts one character to UTF-8 through iconv, at out[*n]; false when it
// does not convert or does not fit in size - 1 bytes.
static bool AppendConverted(const char* name, const uint8_t* character, size_t length, char* out, int* n, int size)
{
    static const char* g_converterName;
    static iconv_t g_converter = (iconv_t)-1;
    if (g_converterName != name) {
        if (g_converter != (iconv_t)-1)
            iconv_close(g_converter);
        g_converter = iconv_open("UTF-8", name);
        g_converterName = name;
    }
    if (g_converter == (iconv_t)-1)
        return false;
    char* input = reinterpret_cast<char*>(const_cast<uint8_t*>(character));
    char* output = out + *n;
    size_t inputLeft = length;
    size_t outputLeft = size_t(size - 1 - *n);
    if (iconv(g_converter, &input, &inputLeft, &output, &outputLeft) == (size_t)-1 || inputLeft) {
        iconv(g_converter, NULL, NULL, NULL, NULL);
        return false;
    }
    *n = int(output - out);
    return true;
}

// Writes text into out as UTF-8, cut to size - 1 bytes and NUL-terminated;
// returns its length. STRING is Latin-1. Compound text switches character
// sets with escape sequences, and its UTF-8 segments are copied; a set that
// frontly does not know, or a character that does not convert, ends the
// text there. Any other type is taken as UTF-8.
static int CopyText(char* out, int size, const uint8_t* text, int length, xcb_atom_t type)
{
    bool compound = type == g_compoundTextAtom;
    bool utf8 = type != XCB_ATOM_STRING && !compound;
    CharacterSet left = {NULL, 1}, right = {NULL, 1};
    int n = 0;
    for (int i = 0; i < length; ++i) {
        uint8_t c = text[i];
        if (compound && c == 0x1B) {
            int j = i + 1;
            while (j < length && text[j] >= 0x20 && text[j] <= 0x2F)
                ++j;
            if (j >= length)
                break;
            const char* intermediates = reinterpret_cast<const char*>(text + i + 1);
            size_t count = size_t(j - i - 1);
            if (count == 1 && intermediates[0] == '%' && (text[j] == 'G' || text[j] == '@')) {
                utf8 = text[j] == 'G';
            } else {
                CharacterSet set = FindCharacterSet(intermediates, count, text[j]);
                if (!set.width || utf8)
                    break;
                (intermediates[count - 1] == '(' ? left : right) = set;
            }
            i = j;
            continue;
        }

        // Controls, the space and DEL belong to no character set.
        CharacterSet set = c < 0x80 ? left : right;
        if (utf8 || (c < 0x80 && !set.name) || c <= 0x20 || c == 0x7F) {
            if (n + 1 > size - 1)
                break;
            out[n++] = char(c);
        } else if (!set.name) {
            if (n + 2 > size - 1)
                break;
            out[n++] = char(0xC0 | (c >> 6));
            out[n++] = char(0x80 | (c & 0x3F));
        } else {
            if ((c >= 0x80 && c < 0xA0) || i + set.width > length)
                break;
            uint8_t character[2] = {uint8_t(c | 0x80), uint8_t(set.width == 2 ? text[i + 1] | 0x80 : 0)};
            if (!AppendConverted(set.name, character, size_t(set.width), out, &n, size))
                break;
            i += set.width - 1;
        }
    }
    out[n] = '\0';
    return n;
}

static const uint8_t* Value(xcb_get_property_reply_t* reply)
{
    return static_cast<const uint8_t*>(xcb_get_property_value(reply));
}

// _NET_WM_NAME, else WM_NAME.
static int X11GetWindowTextA(HWND window, LPSTR title, int size)
{
    X11Window* w = Find(window);
    if (size <= 0)
        return 0;
    title[0] = '\0';
    if (!w)
        return 0;

    SendReads(w, READ_TITLE);
    xcb_get_property_reply_t* reply = PropertyReply(w->title);
    int length = -1;
    if (reply && reply->type == g_ewmh.UTF8_STRING && reply->format == 8)
        length = CopyText(title, size, Value(reply), xcb_get_property_value_length(reply), reply->type);
    free(reply);
    if (length >= 0)
        return length;

    SendReads(w, READ_NAME);
    reply = PropertyReply(w->name);
    if (reply && reply->format == 8)
        length = CopyText(title, size, Value(reply), xcb_get_property_value_length(reply), reply->type);
    free(reply);
    return length > 0 ? length : 0;
}

// WM_CLASS holds the instance and the class, each ended by a NUL: both are
// given, as far as they fit.
static int X11GetClassNameA(HWND window, LPSTR names, int size)
{
    X11Window* w = Find(window);
    if (size <= 0)
        return 0;
    names[0] = '\0';
    if (!w)
        return 0;

    SendReads(w, READ_CLASS);
    xcb_get_property_reply_t* reply = PropertyReply(w->classes);
    int length = 0;
    if (reply && reply->type == XCB_ATOM_STRING && reply->format == 8) {
        length = xcb_get_property_value_length(reply);
        if (length > size - 1)
            length = size - 1;
        memcpy(names, Value(reply), size_t(length));
        names[length] = '\0';
        // The count covers the names, not the NUL that ends the last one.
        if (length > 0 && names[length - 1] == '\0')
            --length;
    }
    free(reply);
    return length;
}

// Sends the reads of a window's placement, and of the current desktop,
// once: with the reads of its visibility, since the window being asked
// about may be the one to activate.
static void SendPlacementReads(X11Window* w)
{
    static bool g_currentSent;
    if (!g_currentSent) {
        g_currentDesktopCookie = xcb_ewmh_get_current_desktop(&g_ewmh, g_screen);
        g_currentSent = true;
    }
    if (!w->placementSent) {
        w->netState = xcb_ewmh_get_wm_state(&g_ewmh, w->id);
        w->netDesktop = xcb_ewmh_get_wm_desktop(&g_ewmh, w->id);
        w->placementSent = true;
    }
}

// Reads the window's map state and WM_STATE, once.
static void ReadState(X11Window* w)
{
    if (w->stateRead)
        return;
    if (g_managed)
        SendPlacementReads(w);
    xcb_get_window_attributes_cookie_t attributes = xcb_get_window_attributes(g_connection, w->id);
    xcb_get_property_cookie_t state = xcb_get_property(g_connection, 0, w->id, g_wmStateAtom, g_wmStateAtom, 0, 1);

    xcb_generic_error_t* error = NULL;
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(g_connection, attributes, &error);
    free(error);
    w->gone = !reply;
    w->mapState = reply ? reply->map_state : uint8_t(XCB_MAP_STATE_UNMAPPED);
    free(reply);

    xcb_get_property_reply_t* property = PropertyReply(state);
    w->wmState = property && property->format == 32 && xcb_get_property_value_length(property) >= 4
                     ? int(*reinterpret_cast<const uint32_t*>(xcb_get_property_value(property)))
                     : -1;
    free(property);
    w->stateRead = true;
}

// A window is visible while it is mapped or iconic. A window manager
// unmaps the windows of other desktops but leaves them in NormalState (or
// IconicState), so under one these count as visible too. Without one,
// NormalState on an unmapped window is only what its client last said.
static BOOL X11IsWindowVisible(HWND window)
{
    X11Window* w = Find(window);
    if (!w)
        return FALSE;
    ReadState(w);
    return !w->gone && (w->mapState != XCB_MAP_STATE_UNMAPPED || w->wmState == XCB_ICCCM_WM_STATE_ICONIC ||
                        (g_managed && w->wmState == XCB_ICCCM_WM_STATE_NORMAL));
}

// Minimised is _NET_WM_STATE_HIDDEN, since some window managers also put
// the windows of other desktops in IconicState; without a window manager,
// IconicState. Maximised is both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ.
static BOOL X11GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    X11Window* w = Find(window);
    if (!w)
        return FALSE;
    if (!g_managed) {
        ReadState(w);
        if (w->gone)
            return FALSE;
        bool iconic = w->wmState == XCB_ICCCM_WM_STATE_ICONIC && w->mapState == XCB_MAP_STATE_UNMAPPED;
        placement->showCmd = iconic ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
        return TRUE;
    }

    SendPlacementReads(w);
    xcb_get_property_reply_t* reply = PropertyReply(w->netState);
    if (!reply)
        return FALSE;
    bool hidden = false, vertical = false, horizontal = false;
    xcb_ewmh_get_atoms_reply_t states;
    if (xcb_ewmh_get_wm_state_from_reply(&states, reply)) {
        for (uint32_t i = 0; i < states.atoms_len; ++i) {
            hidden |= states.atoms[i] == g_ewmh._NET_WM_STATE_HIDDEN;
            vertical |= states.atoms[i] == g_ewmh._NET_WM_STATE_MAXIMIZED_VERT;
            horizontal |= states.atoms[i] == g_ewmh._NET_WM_STATE_MAXIMIZED_HORZ;
        }
        xcb_ewmh_get_atoms_reply_wipe(&states);
    } else {
        free(reply);
    }
    bool maximised = vertical && horizontal;
    placement->showCmd = hidden ? SW_SHOWMINIMIZED : maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->flags = maximised ? WPF_RESTORETOMAXIMIZED : 0;

    // Kept for the activation: a window on another desktop is activated there.
    if (!xcb_ewmh_get_cardinal_reply(&g_ewmh, w->netDesktop, &w->desktop, NULL))
        w->desktop = 0xFFFFFFFF;
    if (!xcb_ewmh_get_cardinal_reply(&g_ewmh, g_currentDesktopCookie, &g_currentDesktop, NULL))
        g_currentDesktop = 0xFFFFFFFF;
    CheckConnection();
    return TRUE;
}

// De-iconifies: mapping an iconic window takes it back to NormalState; a
// window manager sees the request and restores the window, still maximised
// when it was.
static BOOL X11ShowWindow(HWND window, int)
{
    X11Window* w = Find(window);
    if (!w)
        return FALSE;
    xcb_map_window(g_connection, w->id);
    return TRUE;
}

// Waits until the server has handled every request sent so far.
static void Sync(void)
{
    free(xcb_get_input_focus_reply(g_connection, xcb_get_input_focus(g_connection), NULL));
    CheckConnection();
}

// Through the window manager: switch to the window's desktop first, which
// works with every window manager, then _NET_ACTIVE_WINDOW with the source
// of a pager, which focus-stealing prevention lets through. Without one:
// raise the window and give it the input focus.
static BOOL X11SetForegroundWindow(HWND window)
{
    X11Window* w = Find(window);
    if (!w)
        return FALSE;
    if (g_managed) {
        if (w->desktop != 0xFFFFFFFF && g_currentDesktop != 0xFFFFFFFF && w->desktop != g_currentDesktop)
            xcb_ewmh_request_change_current_desktop(&g_ewmh, g_screen, w->desktop, XCB_CURRENT_TIME);
        xcb_ewmh_request_change_active_window(&g_ewmh, g_screen, w->id, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                              XCB_CURRENT_TIME, XCB_NONE);
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(g_connection, w->id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // The focus cannot go to an unmapped window (BadMatch); the error
        // of a window that vanished is of no interest either.
        xcb_discard_reply(g_connection,
                          xcb_set_input_focus_checked(g_connection, XCB_INPUT_FOCUS_POINTER_ROOT, w->id,
                                                      XCB_CURRENT_TIME).sequence);
    }
    Sync();
    return TRUE;
}

static BOOL X11EnumWindows(WNDENUMPROC enumProc, LPARAM context)
{
    for (uint32_t i = 0; i < g_count; ++i) {
        if (!enumProc(reinterpret_cast<HWND>(uintptr_t(i + 1)), context))
            return FALSE;
    }
    return TRUE;
}

// Takes the windows, given bottom to top, as the list topmost first.
static void SetWindows(const xcb_window_t* bottomToTop, uint32_t count)
{
    g_windows = static_cast<X11Window*>(calloc(count ? count : 1, sizeof *g_windows));
    if (!g_windows)
        Fail("out of memory for %u windows", count);
    for (uint32_t i = 0; i < count; ++i)
        g_windows[i].id = bottomToTop[count - 1 - i];
    g_count = count;
    for (uint32_t& sentFrom : g_sentFrom)
        sentFrom = count;
}

// Whether an EWMH window manager runs: the root names its check window, and
// the check window names itself. A window manager that has gone leaves the
// root's property behind, naming a window that no longer exists.
static bool IsManaged(xcb_get_property_cookie_t rootCheck)
{
    xcb_window_t check;
    if (!xcb_ewmh_get_window_reply(&g_ewmh, rootCheck, &check, NULL))
        return false;
    xcb_window_t self;
    return xcb_ewmh_get_window_reply(&g_ewmh, xcb_ewmh_get_supporting_wm_check(&g_ewmh, check), &self,
                                                  NULL) &&
           self == check;
}

// A frame under the root and its place among the root's children, bottom 0.
struct FramePlace {
    xcb_window_t frame;
    uint32_t place;
};

static int CompareFrames(const void* a, const void* b)
{
    xcb_window_t x = static_cast<const FramePlace*>(a)->frame, y = static_cast<const FramePlace*>(b)->frame;
    return x < y ? -1 : x > y;
}

// The windows of a frame's place, topmost first; windows whose frame was
// not found keep their order after them.
struct PlacedWindow {
    X11Window window;
    uint32_t order;  // the list's order
    int64_t place;   // -1: unknown
};

static int CompareByPlace(const void* a, const void* b)
{
    const PlacedWindow* x = static_cast<const PlacedWindow*>(a);
    const PlacedWindow* y = static_cast<const PlacedWindow*>(b);
    if (x->place != y->place)
        return x->place > y->place ? -1 : 1;
    return x->order < y->order ? -1 : x->order > y->order;
}

// Puts the windows in the order of their frames under the root, the true
// stacking order: a QueryTree of the root, and one of each window and of
// each level of frame between it and the root, pipelined level by level.
static void SortByFrames(void)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(g_connection, xcb_query_tree(g_connection, g_root), NULL);
    CheckConnection();
    if (!tree)
        return;
    uint32_t rootCount = uint32_t(xcb_query_tree_children_length(tree));
    FramePlace* frames = static_cast<FramePlace*>(calloc(rootCount + 1, sizeof *frames));
    PlacedWindow* placed = static_cast<PlacedWindow*>(calloc(g_count + 1, sizeof *placed));
    xcb_window_t* ancestors = static_cast<xcb_window_t*>(calloc(g_count + 1, sizeof *ancestors));
    xcb_query_tree_cookie_t* cookies = static_cast<xcb_query_tree_cookie_t*>(calloc(g_count + 1, sizeof *cookies));
    if (!frames || !placed || !ancestors || !cookies)
        Fail("out of memory for %u windows", g_count);
    for (uint32_t i = 0; i < rootCount; ++i)
        frames[i] = {xcb_query_tree_children(tree)[i], i};
    free(tree);
    qsort(frames, rootCount, sizeof *frames, CompareFrames);

    for (uint32_t i = 0; i < g_count; ++i) {
        placed[i] = {g_windows[i], i, -1};
        ancestors[i] = g_windows[i].id;
    }
    // Frames nest a level or two deep; a window deeper than this keeps its
    // place in the list.
    for (int level = 0; level < 4; ++level) {
        uint32_t asked = 0;
        for (uint32_t i = 0; i < g_count; ++i) {
            if (placed[i].place < 0 && ancestors[i] != XCB_NONE) {
                FramePlace key = {ancestors[i], 0};
                FramePlace* frame =
                    static_cast<FramePlace*>(bsearch(&key, frames, rootCount, sizeof *frames, CompareFrames));
                if (frame) {
                    placed[i].place = frame->place;
                    continue;
                }
                cookies[i] = xcb_query_tree(g_connection, ancestors[i]);
                ++asked;
            }
        }
        if (!asked)
            break;
        for (uint32_t i = 0; i < g_count; ++i) {
            if (placed[i].place >= 0 || ancestors[i] == XCB_NONE)
                continue;
            xcb_query_tree_reply_t* reply = xcb_query_tree_reply(g_connection, cookies[i], NULL);
            ancestors[i] = reply && reply->parent != g_root ? reply->parent : XCB_NONE;
            free(reply);
        }
        CheckConnection();
    }

    qsort(placed, g_count, sizeof *placed, CompareByPlace);
    for (uint32_t i = 0; i < g_count; ++i)
        g_windows[i] = placed[i].window;
    free(frames);
    free(placed);
    free(ancestors);
    free(cookies);
}

// The clients in stacking order, else in the order they were mapped, the
// newest taken as the one in front. Some window managers let the stacking
// list go stale (icewm after a raise) or never change it (fluxbox). The
// active window is the one raised last, so while it tops the list the list
// holds; otherwise the true order, that of the frames under the root, is
// read, at a request a window and level of frame.
static void ReadClientList(xcb_get_property_cookie_t stacking, xcb_get_property_cookie_t active)
{
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_windows_reply(&g_ewmh, stacking, &list, NULL) &&
        !xcb_ewmh_get_windows_reply(&g_ewmh, xcb_ewmh_get_client_list(&g_ewmh, g_screen), &list, NULL)) {
        xcb_discard_reply(g_connection, active.sequence);
        SetWindows(NULL, 0);
        return;
    }
    SetWindows(list.windows, list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);

    // With no window active there is nothing to tell a stale list by.
    xcb_window_t activeWindow;
    if (!xcb_ewmh_get_window_reply(&g_ewmh, active, &activeWindow, NULL))
        activeWindow = XCB_NONE;
    if (g_count > 1 && activeWindow != XCB_NONE && g_windows[0].id != activeWindow)
        SortByFrames();
}

// Without an EWMH window manager: the root's children, bottom to top, that
// are mapped or carry WM_STATE, but for override-redirect and input-only
// ones (menus, tooltips). A mapped child without WM_STATE may be the frame of
// a window manager that reparents: its child with WM_STATE is the window.
static void ReadTopLevelWindows(void)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(g_connection, xcb_query_tree(g_connection, g_root), NULL);
    CheckConnection();
    uint32_t count = tree ? uint32_t(xcb_query_tree_children_length(tree)) : 0;
    SetWindows(tree ? xcb_query_tree_children(tree) : NULL, count);
    free(tree);

    xcb_get_window_attributes_cookie_t* attributes =
        static_cast<xcb_get_window_attributes_cookie_t*>(calloc(count + 1, sizeof *attributes));
    xcb_get_property_cookie_t* states = static_cast<xcb_get_property_cookie_t*>(calloc(count + 1, sizeof *states));
    xcb_query_tree_cookie_t* children = static_cast<xcb_query_tree_cookie_t*>(calloc(count + 1, sizeof *children));
    if (!attributes || !states || !children)
        Fail("out of memory for %u windows", count);
    for (uint32_t i = 0; i < count; ++i) {
        attributes[i] = xcb_get_window_attributes(g_connection, g_windows[i].id);
        states[i] = xcb_get_property(g_connection, 0, g_windows[i].id, g_wmStateAtom, g_wmStateAtom, 0, 1);
    }

    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        X11Window w = g_windows[i];
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(g_connection, attributes[i], NULL);
        xcb_get_property_reply_t* state = PropertyReply(states[i]);
        w.stateRead = true;
        w.mapState = reply ? reply->map_state : uint8_t(XCB_MAP_STATE_UNMAPPED);
        w.wmState = state && state->format == 32 && xcb_get_property_value_length(state) >= 4
                        ? int(*reinterpret_cast<const uint32_t*>(xcb_get_property_value(state)))
                        : -1;
        bool keep = reply && !reply->override_redirect && reply->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                    (w.mapState == XCB_MAP_STATE_VIEWABLE || w.wmState >= 0);
        free(reply);
        free(state);
        if (keep) {
            if (w.wmState < 0)
                children[kept] = xcb_query_tree(g_connection, w.id);
            g_windows[kept++] = w;
        }
    }

    // A frame's client: the first child that carries WM_STATE.
    for (uint32_t i = 0; i < kept; ++i) {
        if (g_windows[i].wmState >= 0)
            continue;
        xcb_query_tree_reply_t* frame = xcb_query_tree_reply(g_connection, children[i], NULL);
        CheckConnection();
        int n = frame ? xcb_query_tree_children_length(frame) : 0;
        xcb_window_t* inside = frame ? xcb_query_tree_children(frame) : NULL;
        xcb_get_property_cookie_t* insideStates =
            static_cast<xcb_get_property_cookie_t*>(calloc(size_t(n) + 1, sizeof *insideStates));
        if (!insideStates)
            Fail("out of memory");
        for (int j = 0; j < n; ++j)
            insideStates[j] = xcb_get_property(g_connection, 0, inside[j], g_wmStateAtom, g_wmStateAtom, 0, 1);
        for (int j = 0; j < n; ++j) {
            xcb_get_property_reply_t* state = PropertyReply(insideStates[j]);
            if (state && state->format == 32 && xcb_get_property_value_length(state) >= 4 && g_windows[i].wmState < 0) {
                g_windows[i].id = inside[j];
                g_windows[i].wmState = int(*reinterpret_cast<const uint32_t*>(xcb_get_property_value(state)));
            }
            free(state);
        }
        free(insideStates);
        free(frame);
    }
    g_count = kept;
    for (uint32_t& sentFrom : g_sentFrom)
        sentFrom = kept;
    free(attributes);
    free(states);
    free(children);
}

// The atoms frontly uses. xcb_ewmh_init_atoms would intern all of EWMH's,
// some eighty, which costs a quarter of a run: frontly interns these and
// gives xcb-ewmh only them, with the connection and the screens it reads.
static const struct {
    const char* name;
    xcb_atom_t* atom;
} ATOMS[] = {
    {"_NET_SUPPORTING_WM_CHECK", &g_ewmh._NET_SUPPORTING_WM_CHECK},
    {"_NET_CLIENT_LIST_STACKING", &g_ewmh._NET_CLIENT_LIST_STACKING},
    {"_NET_CLIENT_LIST", &g_ewmh._NET_CLIENT_LIST},
    {"_NET_ACTIVE_WINDOW", &g_ewmh._NET_ACTIVE_WINDOW},
    {"_NET_CURRENT_DESKTOP", &g_ewmh._NET_CURRENT_DESKTOP},
    {"_NET_WM_DESKTOP", &g_ewmh._NET_WM_DESKTOP},
    {"_NET_WM_NAME", &g_ewmh._NET_WM_NAME},
    {"UTF8_STRING", &g_ewmh.UTF8_STRING},
    {"_NET_WM_STATE", &g_ewmh._NET_WM_STATE},
    {"_NET_WM_STATE_HIDDEN", &g_ewmh._NET_WM_STATE_HIDDEN},
    {"_NET_WM_STATE_MAXIMIZED_VERT", &g_ewmh._NET_WM_STATE_MAXIMIZED_VERT},
    {"_NET_WM_STATE_MAXIMIZED_HORZ", &g_ewmh._NET_WM_STATE_MAXIMIZED_HORZ},
    {"WM_STATE", &g_wmStateAtom},
    {"COMPOUND_TEXT", &g_compoundTextAtom},
};

static void InternAtoms(void)
{
    const int count = int(sizeof ATOMS / sizeof ATOMS[0]);
    xcb_intern_atom_cookie_t cookies[count];
    for (int i = 0; i < count; ++i)
        cookies[i] = xcb_intern_atom(g_connection, 0, uint16_t(strlen(ATOMS[i].name)), ATOMS[i].name);
    for (int i = 0; i < count; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(g_connection, cookies[i], NULL);
        *ATOMS[i].atom = reply ? reply->atom : XCB_NONE;
        free(reply);
    }
    CheckConnection();

    const xcb_setup_t* setup = xcb_get_setup(g_connection);
    g_ewmh.connection = g_connection;
    g_ewmh.nb_screens = xcb_setup_roots_length(setup);
    g_ewmh.screens = static_cast<xcb_screen_t**>(calloc(size_t(g_ewmh.nb_screens) + 1, sizeof *g_ewmh.screens));
    if (!g_ewmh.screens)
        Fail("out of memory");
    int i = 0;
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        g_ewmh.screens[i++] = screen.data;
}

// Finds xcb-ewmh, libxcb with it, and the functions of them that are
// called; false when either is missing.
static bool LoadLibxcb(void)
{
    void* library = dlopen("libxcb-ewmh.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return false;
#define LOAD_FUNCTION(name)                                                                      \
    g_libxcb.name = reinterpret_cast<decltype(g_libxcb.name)>(dlsym(library, "xcb_" #name));   \
    if (!g_libxcb.name)                                                                          \
        return false;
    LIBXCB_FUNCTIONS(LOAD_FUNCTION)
#undef LOAD_FUNCTION
    return true;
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
    InternAtoms();
    g_root = g_ewmh.screens[g_screen]->root;

    xcb_get_property_cookie_t check = xcb_ewmh_get_supporting_wm_check(&g_ewmh, g_root);
    xcb_get_property_cookie_t stacking = xcb_ewmh_get_client_list_stacking(&g_ewmh, g_screen);
    xcb_get_property_cookie_t active = xcb_ewmh_get_active_window(&g_ewmh, g_screen);
    g_managed = IsManaged(check);
    if (g_managed) {
        ReadClientList(stacking, active);
    } else {
        xcb_discard_reply(g_connection, stacking.sequence);
        xcb_discard_reply(g_connection, active.sequence);
        ReadTopLevelWindows();
    }
    CheckConnection();

    desktop->EnumWindows = X11EnumWindows;
    desktop->GetClassNameA = X11GetClassNameA;
    desktop->GetWindowTextA = X11GetWindowTextA;
    desktop->IsWindowVisible = X11IsWindowVisible;
    desktop->GetWindowPlacement = X11GetWindowPlacement;
    desktop->ShowWindow = X11ShowWindow;
    desktop->SetForegroundWindow = X11SetForegroundWindow;
    return true;
}
