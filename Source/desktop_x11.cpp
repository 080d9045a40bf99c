// The X11 desktop: the window manager's clients in stacking order, topmost
// first, or without an EWMH window manager the top-level windows under the
// root. Reads are pipelined: the first read of a kind (titles, classes,
// states) sends that request for this window and for later ones before it
// waits for the first reply, so a search costs a round trip or a few
// whatever the number of windows.
#include <dlfcn.h>
#include <iconv.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include "desktop.h"
#include "failure.h"

// libxcb is loaded only when X11 is tried (LoadLibxcb): linked into
// frontly, libxcb and the four libraries it needs would cost every Wayland
// run a fifth of its time to start. These are the functions called.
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

static struct {
#define DECLARE_FUNCTION(name) decltype(&xcb_##name) name;
    LIBXCB_FUNCTIONS(DECLARE_FUNCTION)
#undef DECLARE_FUNCTION
} g_libxcb;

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

// What is read of a window, a request each.
enum Slot {
    SLOT_TITLE,       // _NET_WM_NAME
    SLOT_NAME,        // WM_NAME, for windows without _NET_WM_NAME
    SLOT_CLASS,       // WM_CLASS
    SLOT_NET_STATE,   // _NET_WM_STATE
    SLOT_DESKTOP,     // _NET_WM_DESKTOP
    SLOT_TYPE,        // _NET_WM_WINDOW_TYPE
    SLOT_ATTRIBUTES,  // the map state
    SLOT_WM_STATE,    // WM_STATE
    SLOT_COUNT
};
#define TEXT_SLOTS (SLOT_CLASS + 1)  // the slots whose replies are kept as they came
#define SLOT_BIT(slot) (1u << (slot))

// The kinds of read sent for many windows at once.
enum ReadKind {
    READ_TITLE,        // the titles as far as the search compares them
    READ_NAME,
    READ_CLASS,
    READ_STATE,        // visibility and placement
    READ_WHOLE_TITLE,  // the whole titles, for the list
    READ_WHOLE_NAME,
    READ_KINDS
};

// The _NET_WM_STATE atoms that frontly reads, as bits.
enum {
    NET_HIDDEN = 1,
    NET_MAXIMIZED_VERT = 2,
    NET_MAXIMIZED_HORZ = 4,
    NET_ABOVE = 8,
    NET_BELOW = 16,
};

#define NO_DESKTOP 0xFFFFFFFF  // _NET_WM_DESKTOP of a window on all desktops, or unknown

struct X11Window {
    xcb_window_t id;
    bool gone;       // a read found that it no longer exists: its id may come to name another window
    bool listened;   // its events are selected
    bool dock;       // _NET_WM_WINDOW_TYPE_DOCK
    uint8_t netStates;  // NET_* bits
    uint8_t mapState;
    uint16_t sent;      // a bit for each Slot: the read was sent
    uint16_t received;  // its reply was read
    uint16_t whole;     // a text was asked for whole
    int wmState;        // WM_STATE, or -1 when it has none
    uint32_t desktop;
    int32_t place;      // in the order, the topmost 0; -1: not listed
    unsigned int sequences[SLOT_COUNT];
    xcb_get_property_reply_t* texts[TEXT_SLOTS];
};

static xcb_connection_t* g_connection;
static int g_screen;
static xcb_window_t g_root;

// The atoms that X does not predefine, of the EWMH and the ICCCM.
static struct {
    xcb_atom_t NET_SUPPORTING_WM_CHECK, NET_CLIENT_LIST_STACKING, NET_CLIENT_LIST, NET_ACTIVE_WINDOW,
        NET_CURRENT_DESKTOP, NET_WM_DESKTOP, NET_WM_NAME, UTF8_STRING, NET_WM_STATE, NET_WM_STATE_HIDDEN,
        NET_WM_STATE_MAXIMIZED_VERT, NET_WM_STATE_MAXIMIZED_HORZ, NET_WM_STATE_ABOVE, NET_WM_STATE_BELOW,
        NET_WM_WINDOW_TYPE, NET_WM_WINDOW_TYPE_DOCK, WM_STATE, WM_CHANGE_STATE, COMPOUND_TEXT;
} g_atoms;
static bool g_managed;  // an EWMH window manager runs

// Every window met keeps its place in a store that only grows: that place
// is its HWND for the whole run, through every later reading of the list.
static X11Window* g_store;  // HWND 1 first
static uint32_t g_storeCount;
static uint32_t g_storeCapacity;
static uint32_t* g_order;  // the windows listed, as indices into the store, topmost first
static uint32_t g_orderCount;
static uint32_t g_orderCapacity;

// What the window manager said at the last reading of its list.
static xcb_get_property_cookie_t g_stackingCookie;
static xcb_get_property_cookie_t g_activeCookie;
static xcb_get_property_cookie_t g_currentDesktopCookie;
static bool g_currentDesktopRead;
static uint32_t g_currentDesktop;
static xcb_window_t g_activeId;  // _NET_ACTIVE_WINDOW, or without a window manager the focus's top-level window
static bool g_activeRead;

// Property reads ask for no more than a title needs: 126 bytes, and twice
// that for WM_NAME, whose compound text spends bytes on escape sequences.
// A title of megabytes costs no more than any other, but for the list,
// which reads titles whole.
#define TITLE_WORDS 32
#define NAME_WORDS 64
#define WHOLE_WORDS (UINT32_MAX / 4)
#define STATE_WORDS 64  // _NET_WM_STATE atoms

static void CheckConnection(void)
{
    if (xcb_connection_has_error(g_connection))
        Fail("lost the connection to the X server");
}

static void* Grow(void* block, uint32_t* capacity, size_t size)
{
    uint32_t larger = *capacity ? 2 * *capacity : 256;
    void* grown = realloc(block, larger * size);
    if (!grown)
        Fail("out of memory for %u windows", larger);
    *capacity = larger;
    return grown;
}

static X11Window* Find(HWND window)
{
    uintptr_t number = reinterpret_cast<uintptr_t>(window);
    X11Window* w = number >= 1 && number <= g_storeCount ? &g_store[number - 1] : NULL;
    return w && !w->gone ? w : NULL;
}

static HWND HandleOf(uint32_t index)
{
    return reinterpret_cast<HWND>(uintptr_t(index) + 1);
}

// For each kind of read, the place in the order from which on it has been
// sent for every window, and how many windows the next step of a stepped
// read covers.
static uint32_t g_sentFrom[READ_KINDS];
static uint32_t g_readAhead[READ_KINDS];

static void ResetReadAhead(void)
{
    for (int kind = 0; kind < READ_KINDS; ++kind) {
        g_sentFrom[kind] = g_orderCount;
        g_readAhead[kind] = 0;
    }
}

// Drops what is known of some of a window's reads, so that they are made
// again; an answer still to come is discarded.
static void Forget(X11Window* w, unsigned slots)
{
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        unsigned bit = SLOT_BIT(slot);
        if (!(slots & bit & w->sent))
            continue;
        if (!(w->received & bit))
            xcb_discard_reply(g_connection, w->sequences[slot]);
        else if (slot < TEXT_SLOTS) {
            free(w->texts[slot]);
            w->texts[slot] = NULL;
        }
    }
    w->sent = uint16_t(w->sent & ~slots);
    w->received = uint16_t(w->received & ~slots);
    w->whole = uint16_t(w->whole & ~slots);
}

// The reads sent and not yet answered, in the order sent. libxcb looks a
// reply up along the replies it holds, so answers are taken in this order:
// a search that wants each window's title and then its state would
// otherwise have libxcb hold every title while it looks for the first
// state, and walk them all for each state after.
struct PendingRead {
    uint32_t window;  // index into the store
    Slot slot;
    unsigned int sequence;
};
static PendingRead* g_pending;
static uint32_t g_pendingStart;  // the first not yet taken
static uint32_t g_pendingCount;
static uint32_t g_pendingCapacity;

static void Send(X11Window* w, Slot slot, bool whole)
{
    Forget(w, SLOT_BIT(slot));
    xcb_connection_t* c = g_connection;
    xcb_window_t id = w->id;
    unsigned int sequence;
    switch (slot) {
    case SLOT_TITLE:
        sequence = xcb_get_property(c, 0, id, g_atoms.NET_WM_NAME, g_atoms.UTF8_STRING, 0,
                                    whole ? WHOLE_WORDS : TITLE_WORDS).sequence;
        break;
    case SLOT_NAME:
        sequence = xcb_get_property(c, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                    whole ? WHOLE_WORDS : NAME_WORDS).sequence;
        break;
    case SLOT_CLASS:
        sequence = xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, TITLE_WORDS).sequence;
        break;
    case SLOT_NET_STATE:
        sequence = xcb_get_property(c, 0, id, g_atoms.NET_WM_STATE, XCB_ATOM_ATOM, 0, STATE_WORDS).sequence;
        break;
    case SLOT_DESKTOP:
        sequence = xcb_get_property(c, 0, id, g_atoms.NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 0, 1).sequence;
        break;
    case SLOT_TYPE:
        sequence = xcb_get_property(c, 0, id, g_atoms.NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 0, STATE_WORDS).sequence;
        break;
    case SLOT_ATTRIBUTES:
        sequence = xcb_get_window_attributes(c, id).sequence;
        break;
    default:
        sequence = xcb_get_property(c, 0, id, g_atoms.WM_STATE, g_atoms.WM_STATE, 0, 1).sequence;
        break;
    }
    w->sequences[slot] = sequence;
    w->sent = uint16_t(w->sent | SLOT_BIT(slot));
    if (whole)
        w->whole = uint16_t(w->whole | SLOT_BIT(slot));
    if (g_pendingStart == g_pendingCount)
        g_pendingStart = g_pendingCount = 0;
    if (g_pendingCount == g_pendingCapacity)
        g_pending = static_cast<PendingRead*>(Grow(g_pending, &g_pendingCapacity, sizeof *g_pending));
    g_pending[g_pendingCount++] = {uint32_t(w - g_store), slot, sequence};
}

static const uint32_t* Values32(xcb_get_property_reply_t* reply, int* count)
{
    *count = reply && reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
    return *count ? static_cast<const uint32_t*>(xcb_get_property_value(reply)) : NULL;
}

// Reads a property of 32-bit values of the given type, at most words of them.
static xcb_get_property_cookie_t ReadValues(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                            uint32_t words)
{
    return xcb_get_property(g_connection, 0, window, property, type, 0, words);
}

// The answer to ReadValues, or null, with nothing to free, when the
// property is missing or not of the type asked for.
static xcb_get_property_reply_t* TakeValues(xcb_get_property_cookie_t cookie, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(g_connection, cookie, NULL);
    if (reply && (reply->type != type || reply->format != 32)) {
        free(reply);
        return NULL;
    }
    return reply;
}

// The first value of a property that ReadValues asked for; false when it
// has none.
static bool TakeValue(xcb_get_property_cookie_t cookie, xcb_atom_t type, uint32_t* value)
{
    xcb_get_property_reply_t* reply = TakeValues(cookie, type);
    int count;
    const uint32_t* values = Values32(reply, &count);
    if (values)
        *value = values[0];
    free(reply);
    return values != NULL;
}

// Keeps what a property reply says of the window; the texts keep the reply.
static void Decode(X11Window* w, Slot slot, xcb_get_property_reply_t* reply)
{
    if (slot < TEXT_SLOTS) {
        w->texts[slot] = reply;
        return;
    }
    int count;
    const uint32_t* values = Values32(reply, &count);
    if (slot == SLOT_NET_STATE) {
        w->netStates = 0;
        for (int i = 0; i < count; ++i) {
            xcb_atom_t atom = values[i];
            w->netStates = uint8_t(w->netStates | (atom == g_atoms.NET_WM_STATE_HIDDEN           ? NET_HIDDEN
                                                   : atom == g_atoms.NET_WM_STATE_MAXIMIZED_VERT ? NET_MAXIMIZED_VERT
                                                   : atom == g_atoms.NET_WM_STATE_MAXIMIZED_HORZ ? NET_MAXIMIZED_HORZ
                                                   : atom == g_atoms.NET_WM_STATE_ABOVE          ? NET_ABOVE
                                                   : atom == g_atoms.NET_WM_STATE_BELOW          ? NET_BELOW
                                                                                                 : 0));
        }
    } else if (slot == SLOT_TYPE) {
        w->dock = false;
        for (int i = 0; i < count; ++i)
            w->dock = w->dock || values[i] == g_atoms.NET_WM_WINDOW_TYPE_DOCK;
    } else if (slot == SLOT_DESKTOP) {
        w->desktop = count ? values[0] : NO_DESKTOP;
    } else {
        w->wmState = count ? int(values[0]) : -1;
    }
    free(reply);
}

// Waits for the answer to a read, sending the read first if it was not; a
// window found gone reads as gone from then on.
static void ReceiveSent(X11Window* w, Slot slot)
{
    unsigned bit = SLOT_BIT(slot);
    w->received = uint16_t(w->received | bit);
    xcb_generic_error_t* error = NULL;
    if (slot == SLOT_ATTRIBUTES) {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(g_connection, {w->sequences[slot]}, &error);
        w->mapState = reply ? reply->map_state : uint8_t(XCB_MAP_STATE_UNMAPPED);
        free(reply);
    } else {
        Decode(w, slot, xcb_get_property_reply(g_connection, {w->sequences[slot]}, &error));
    }
    if (error && error->error_code == XCB_WINDOW)
        w->gone = true;
    free(error);
    CheckConnection();
}

static void Receive(X11Window* w, Slot slot)
{
    unsigned bit = SLOT_BIT(slot);
    if (w->received & bit)
        return;
    if (!(w->sent & bit))
        Send(w, slot, false);
    // The answers before this one first, each kept with its window; a read
    // forgotten since, or made again, has no answer to take.
    while (g_pendingStart < g_pendingCount) {
        PendingRead read = g_pending[g_pendingStart++];
        X11Window* sender = &g_store[read.window];
        unsigned readBit = SLOT_BIT(read.slot);
        if (!(sender->sent & readBit) || (sender->received & readBit) || sender->sequences[read.slot] != read.sequence)
            continue;
        ReceiveSent(sender, read.slot);
        if (sender == w && read.slot == slot)
            return;
    }
    ReceiveSent(w, slot);
}

// Without a query the search is run only by --list, for every window.
static bool ListingAll(void)
{
    return !g_titlePrefix && !g_className;
}

// Which reads make up a kind. Visibility and placement are _NET_WM_STATE
// under a window manager: every window it lists is visible, on another
// desktop or minimised too, and one that has gone fails the read. Without
// one, the map state and WM_STATE. The desktop a window is on is wanted
// only to activate it, which a search may do and the list never does.
static unsigned SlotsOf(ReadKind kind)
{
    switch (kind) {
    case READ_TITLE:
    case READ_WHOLE_TITLE:
        return SLOT_BIT(SLOT_TITLE);
    case READ_NAME:
    case READ_WHOLE_NAME:
        return SLOT_BIT(SLOT_NAME);
    case READ_CLASS:
        return SLOT_BIT(SLOT_CLASS);
    default:
        if (!g_managed)
            return SLOT_BIT(SLOT_ATTRIBUTES) | SLOT_BIT(SLOT_WM_STATE);
        return SLOT_BIT(SLOT_NET_STATE) | (ListingAll() ? 0 : SLOT_BIT(SLOT_DESKTOP));
    }
}

// Whether a kind of read goes ahead of the window asked about in steps
// that double, rather than for every later window at once: so few reads
// cost few requests, and many cost few round trips. A title query reads
// every title. A class query reads the titles of the class's windows
// only, and a class alone stops at the first visible window of the class
// (desktop_linux.cpp). Visibility, placement and whole titles are asked
// for matches only, but with no query the list asks them of every window.
static bool Stepped(ReadKind kind)
{
    switch (kind) {
    case READ_TITLE:
    case READ_NAME:
        return g_className != NULL;
    case READ_CLASS:
        return g_className && !g_titlePrefix;
    default:
        return !ListingAll();
    }
}

static bool IsCut(X11Window* w, Slot slot)
{
    return (w->received & SLOT_BIT(slot)) && !(w->whole & SLOT_BIT(slot)) && w->texts[slot] &&
           w->texts[slot]->bytes_after;
}

static bool HasUtf8Title(X11Window* w)
{
    xcb_get_property_reply_t* title = w->texts[SLOT_TITLE];
    return title && title->type == g_atoms.UTF8_STRING && title->format == 8;
}

// Sends a kind of read for one window, when it lacks it. A whole title is
// read again when the search's read of it was cut; WM_NAME is read whole
// once _NET_WM_NAME is known to be no title.
static void SendKind(X11Window* w, ReadKind kind)
{
    unsigned title = SLOT_BIT(SLOT_TITLE), name = SLOT_BIT(SLOT_NAME);
    if (kind == READ_WHOLE_TITLE) {
        if (!(w->sent & title) || (IsCut(w, SLOT_TITLE) && HasUtf8Title(w)))
            Send(w, SLOT_TITLE, true);
    } else if (kind == READ_WHOLE_NAME) {
        if ((w->received & title) && !HasUtf8Title(w) && (!(w->sent & name) || IsCut(w, SLOT_NAME)))
            Send(w, SLOT_NAME, true);
    } else {
        unsigned slots = SlotsOf(kind);
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            if ((slots & SLOT_BIT(slot)) && !(w->sent & SLOT_BIT(slot)))
                Send(w, Slot(slot), false);
        }
    }
}

static X11Window* Listed(uint32_t place)
{
    return &g_store[g_order[place]];
}

// Sends one kind of read for the windows at places first to end. A whole
// read goes by what the search's read showed, so the answers of those
// still to come are taken first. With no query the list reads every
// window's state, whole title and class: the states go first, since the
// search asks them of every window before the list reads the rest, and
// then the title and class of each window in turn, so that the answers
// come in the order they are asked for (libxcb finds an answer by going
// through those that came before it).
static void SendRange(ReadKind kind, uint32_t first, uint32_t end)
{
    for (uint32_t i = first; kind >= READ_WHOLE_TITLE && i < end; ++i) {
        X11Window* w = Listed(i);
        if (w->sent & SLOT_BIT(SLOT_TITLE))
            Receive(w, SLOT_TITLE);
        if (kind == READ_WHOLE_NAME && (w->sent & SLOT_BIT(SLOT_NAME)))
            Receive(w, SLOT_NAME);
    }
    if (!ListingAll() || !(kind == READ_STATE || kind == READ_CLASS || kind == READ_WHOLE_TITLE)) {
        for (uint32_t i = first; i < end; ++i)
            SendKind(Listed(i), kind);
        return;
    }
    for (uint32_t i = first; i < end; ++i)
        SendKind(Listed(i), READ_STATE);
    for (uint32_t i = first; i < end; ++i) {
        SendKind(Listed(i), READ_WHOLE_TITLE);
        SendKind(Listed(i), READ_CLASS);
    }
    g_sentFrom[READ_STATE] = g_sentFrom[READ_CLASS] = g_sentFrom[READ_WHOLE_TITLE] = first;
}

// Sends one kind of read for this window and the later ones: all of them
// at once, or the next step.
static void SendReads(X11Window* from, ReadKind kind)
{
    if (from->place < 0) {
        SendKind(from, kind);
        return;
    }
    uint32_t first = uint32_t(from->place);
    if (!Stepped(kind)) {
        uint32_t end = g_sentFrom[kind];
        if (first < end) {
            g_sentFrom[kind] = first;
            SendRange(kind, first, end);
        }
        return;
    }
    if (kind < READ_WHOLE_TITLE && (from->sent & SlotsOf(kind)) == SlotsOf(kind))
        return;
    g_readAhead[kind] = g_readAhead[kind] ? 2 * g_readAhead[kind] : 1;
    SendRange(kind, first, g_orderCount - first > g_readAhead[kind] ? first + g_readAhead[kind] : g_orderCount);
}

// The reply of a text read, as far as the search reads it or whole; a read
// that came back cut is made again, whole.
static xcb_get_property_reply_t* ReadText(X11Window* w, Slot slot, bool whole)
{
    ReadKind kind = slot == SLOT_TITLE ? (whole ? READ_WHOLE_TITLE : READ_TITLE)
                    : slot == SLOT_NAME ? (whole ? READ_WHOLE_NAME : READ_NAME)
                                        : READ_CLASS;
    unsigned bit = SLOT_BIT(slot);
    do {
        if (!(w->sent & bit) || (whole && IsCut(w, slot))) {
            SendReads(w, kind);
            if (!(w->sent & bit) || (whole && IsCut(w, slot)))
                Send(w, slot, whole);
        }
        Receive(w, slot);
    } while (whole && IsCut(w, slot));
    return w->texts[slot];
}

// The reply that holds the window's title: _NET_WM_NAME, else WM_NAME;
// null when it has neither.
static xcb_get_property_reply_t* TitleReply(X11Window* w, bool whole)
{
    xcb_get_property_reply_t* reply = ReadText(w, SLOT_TITLE, whole);
    if (reply && reply->type == g_atoms.UTF8_STRING && reply->format == 8)
        return reply;
    reply = ReadText(w, SLOT_NAME, whole);
    return reply && reply->format == 8 ? reply : NULL;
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
    bool compound = type == g_atoms.COMPOUND_TEXT;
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
    int length = CopyText(title, size, Value(reply), xcb_get_property_value_length(reply), reply->type);
    if (length < size - 1 && reply->bytes_after) {
        reply = TitleReply(w, true);
        if (reply)
            length = CopyText(title, size, Value(reply), xcb_get_property_value_length(reply), reply->type);
    }
    return length;
}

// The whole title's length in UTF-8, NULs and all. Latin-1 and compound
// text grow by at most three bytes for one in their conversion.
static int X11GetWindowTextLengthA(HWND window)
{
    X11Window* w = Find(window);
    xcb_get_property_reply_t* reply = w ? TitleReply(w, true) : NULL;
    if (!reply)
        return 0;
    int length = xcb_get_property_value_length(reply);
    if (reply->type != XCB_ATOM_STRING && reply->type != g_atoms.COMPOUND_TEXT)
        return length;
    char* converted = static_cast<char*>(malloc(3 * size_t(length) + 1));
    if (!converted)
        Fail("out of memory for a window's title");
    length = CopyText(converted, 3 * length + 1, Value(reply), length, reply->type);
    free(converted);
    return length;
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

    xcb_get_property_reply_t* reply = ReadText(w, SLOT_CLASS, false);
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
    return length;
}

// Reads what the window's visibility and placement are told by; false
// when it has gone.
static bool ReadState(X11Window* w)
{
    if ((w->received & SlotsOf(READ_STATE)) != SlotsOf(READ_STATE))
        SendReads(w, READ_STATE);
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (SlotsOf(READ_STATE) & SLOT_BIT(slot))
            Receive(w, Slot(slot));
    }
    return !w->gone;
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
    Forget(w, SLOT_BIT(SLOT_NET_STATE) | SLOT_BIT(SLOT_ATTRIBUTES) | SLOT_BIT(SLOT_WM_STATE));
    g_sentFrom[READ_STATE] = g_orderCount;
    if (show != SW_MINIMIZE) {
        xcb_map_window(g_connection, w->id);
        if (!g_managed)
            SetWmState(w, XCB_ICCCM_WM_STATE_NORMAL);
        return TRUE;
    }
    if (g_managed) {
        AskWindowManager(w->id, g_atoms.WM_CHANGE_STATE, XCB_ICCCM_WM_STATE_ICONIC, 0);
    } else {
        xcb_unmap_window(g_connection, w->id);
        SetWmState(w, XCB_ICCCM_WM_STATE_ICONIC);
    }
    Sync();
    return TRUE;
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
        Receive(w, SLOT_DESKTOP);
        if (!g_currentDesktopRead) {
            if (!TakeValue(g_currentDesktopCookie, XCB_ATOM_CARDINAL, &g_currentDesktop))
                g_currentDesktop = NO_DESKTOP;
            g_currentDesktopRead = true;
        }
        if (w->desktop != NO_DESKTOP && g_currentDesktop != NO_DESKTOP && w->desktop != g_currentDesktop)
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

static BOOL X11EnumWindows(WNDENUMPROC enumProc, LPARAM context)
{
    for (uint32_t i = 0; i < g_orderCount; ++i) {
        if (!enumProc(HandleOf(g_order[i]), context))
            return FALSE;
    }
    return TRUE;
}

static uint32_t PlaceOf(xcb_window_t id)
{
    for (uint32_t i = 0; i < g_orderCount; ++i) {
        if (Listed(i)->id == id && !Listed(i)->gone)
            return i;
    }
    return UINT32_MAX;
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
    if (!g_activeRead) {
        g_activeId = FocusedWindow();
        g_activeRead = true;
    }
    uint32_t place = g_activeId != XCB_NONE ? PlaceOf(g_activeId) : UINT32_MAX;
    return place != UINT32_MAX ? HandleOf(g_order[place]) : NULL;
}

// The windows of the store by id, for finding a window met before: every
// one that is not gone, sorted, as store indices. Sorted only when a
// window is looked for, which a run that reads the desktop once never does.
static uint32_t* g_byId;
static uint32_t g_byIdCount;
static bool g_byIdWanted;  // the store has changed since g_byId was sorted

static int CompareIds(const void* a, const void* b)
{
    xcb_window_t x = g_store[*static_cast<const uint32_t*>(a)].id;
    xcb_window_t y = g_store[*static_cast<const uint32_t*>(b)].id;
    return x < y ? -1 : x > y;
}

// Has the store indexed again before the next window is looked for.
static void IndexWindows(void)
{
    g_byIdWanted = true;
}

static void SortById(void)
{
    free(g_byId);
    g_byId = static_cast<uint32_t*>(malloc((g_storeCount + 1) * sizeof *g_byId));
    if (!g_byId)
        Fail("out of memory for %u windows", g_storeCount);
    g_byIdCount = 0;
    for (uint32_t i = 0; i < g_storeCount; ++i) {
        if (!g_store[i].gone)
            g_byId[g_byIdCount++] = i;
    }
    qsort(g_byId, g_byIdCount, sizeof *g_byId, CompareIds);
}

static X11Window* FindById(xcb_window_t id)
{
    if (g_byIdWanted) {
        SortById();
        g_byIdWanted = false;
    }
    uint32_t low = 0, high = g_byIdCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        X11Window* w = &g_store[g_byId[middle]];
        if (w->id == id)
            return w->gone ? NULL : w;
        if (w->id < id)
            low = middle + 1;
        else
            high = middle;
    }
    return NULL;
}

// Starts a new order of the windows, of at most count.
static void BeginOrder(uint32_t count)
{
    for (uint32_t i = 0; i < g_orderCount; ++i)
        Listed(i)->place = -1;
    g_orderCount = 0;
    while (g_orderCapacity < count)
        g_order = static_cast<uint32_t*>(Grow(g_order, &g_orderCapacity, sizeof *g_order));
    g_activeRead = false;
}

static bool g_listening;  // the events that tell of changes are selected
static void Listen(X11Window* w);

// Puts the window next in the order, as the one it was when the run met
// it before; returns its store index. Once a wait listens, a window new to
// the run is listened to before anything of it is read, so that no change
// made in between goes unseen.
static uint32_t AddToOrder(xcb_window_t id)
{
    X11Window* w = FindById(id);
    if (!w) {
        if (g_storeCount == g_storeCapacity)
            g_store = static_cast<X11Window*>(Grow(g_store, &g_storeCapacity, sizeof *g_store));
        w = &g_store[g_storeCount++];
        memset(w, 0, sizeof *w);
        w->id = id;
        w->wmState = -1;
        w->desktop = NO_DESKTOP;
        w->place = -1;
        if (g_listening)
            Listen(w);
    }
    uint32_t index = uint32_t(w - g_store);
    if (w->place < 0) {
        w->place = int32_t(g_orderCount);
        g_order[g_orderCount++] = index;
    }
    return index;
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
    uint32_t index;  // in the store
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
    PlacedWindow* placed = static_cast<PlacedWindow*>(calloc(g_orderCount + 1, sizeof *placed));
    xcb_window_t* ancestors = static_cast<xcb_window_t*>(calloc(g_orderCount + 1, sizeof *ancestors));
    xcb_query_tree_cookie_t* cookies =
        static_cast<xcb_query_tree_cookie_t*>(calloc(g_orderCount + 1, sizeof *cookies));
    if (!frames || !placed || !ancestors || !cookies)
        Fail("out of memory for %u windows", g_orderCount);
    for (uint32_t i = 0; i < rootCount; ++i)
        frames[i] = {xcb_query_tree_children(tree)[i], i};
    free(tree);
    qsort(frames, rootCount, sizeof *frames, CompareFrames);

    for (uint32_t i = 0; i < g_orderCount; ++i) {
        placed[i] = {g_order[i], i, -1};
        ancestors[i] = Listed(i)->id;
    }
    // Frames nest a level or two deep; a window deeper than this keeps its
    // place in the list.
    for (int level = 0; level < 4; ++level) {
        uint32_t asked = 0;
        for (uint32_t i = 0; i < g_orderCount; ++i) {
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
        for (uint32_t i = 0; i < g_orderCount; ++i) {
            if (placed[i].place >= 0 || ancestors[i] == XCB_NONE)
                continue;
            xcb_query_tree_reply_t* reply = xcb_query_tree_reply(g_connection, cookies[i], NULL);
            ancestors[i] = reply && reply->parent != g_root ? reply->parent : XCB_NONE;
            free(reply);
        }
        CheckConnection();
    }

    qsort(placed, g_orderCount, sizeof *placed, CompareByPlace);
    for (uint32_t i = 0; i < g_orderCount; ++i) {
        g_order[i] = placed[i].index;
        Listed(i)->place = int32_t(i);
    }
    free(frames);
    free(placed);
    free(ancestors);
    free(cookies);
}

// Window managers stack windows in layers, each above the one before.
enum { LAYER_BELOW, LAYER_NORMAL, LAYER_ABOVE, LAYER_DOCK };

static int LayerOf(X11Window* w)
{
    Receive(w, SLOT_TYPE);
    Receive(w, SLOT_NET_STATE);
    return w->dock ? LAYER_DOCK : (w->netStates & NET_ABOVE) ? LAYER_ABOVE : (w->netStates & NET_BELOW) ? LAYER_BELOW
                                                                                                       : LAYER_NORMAL;
}

// Windows that a fresh stacking list may show above the active one are of
// other layers: a panel or two, a few kept above. Past this many the list
// is taken for stale without reading them.
#define LAYERED_WINDOWS 16

// Some window managers let the stacking list go stale (icewm after a
// raise) or never change it (fluxbox). The active window is the one raised
// last, so while no window of its own layer is above it, the list holds:
// docks and windows kept above or below say nothing of that. With no
// window active there is nothing to tell a stale list by.
static bool IsStackingTrusted(void)
{
    if (g_orderCount < 2 || g_activeId == XCB_NONE)
        return true;
    uint32_t active = PlaceOf(g_activeId);
    if (active == 0)
        return true;
    if (active > LAYERED_WINDOWS)
        return false;
    // With the type, the states that the search would read next.
    for (uint32_t i = 0; i <= active; ++i) {
        if (!(Listed(i)->sent & SLOT_BIT(SLOT_TYPE)))
            Send(Listed(i), SLOT_TYPE, false);
        SendKind(Listed(i), READ_STATE);
    }
    int layer = LayerOf(Listed(active));
    for (uint32_t i = 0; i < active; ++i) {
        if (LayerOf(Listed(i)) == layer)
            return false;
    }
    return true;
}

// Sends the reads of the window manager's list, the active window and the
// current desktop, all answered together.
static void SendListReads(void)
{
    // A reading of the list before this one may have left its answer unread.
    if (g_currentDesktopCookie.sequence && !g_currentDesktopRead)
        xcb_discard_reply(g_connection, g_currentDesktopCookie.sequence);
    g_stackingCookie = ReadValues(g_root, g_atoms.NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, UINT32_MAX);
    g_activeCookie = ReadValues(g_root, g_atoms.NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1);
    g_currentDesktopCookie = ReadValues(g_root, g_atoms.NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
    g_currentDesktopRead = false;
}

static void DiscardListReads(void)
{
    xcb_discard_reply(g_connection, g_stackingCookie.sequence);
    xcb_discard_reply(g_connection, g_activeCookie.sequence);
    xcb_discard_reply(g_connection, g_currentDesktopCookie.sequence);
    g_currentDesktopRead = true;
}

// The search's first reads, sent with the window manager's check: a title
// query's titles; with no query, everything of every window. A class
// alone is likeliest to be after the window on top of its layer, the
// active one: the first step of its classes and states reaches it, past
// the docks and windows kept above it, whose types are read with them.
static void SendFirstReads(uint32_t active)
{
    if (!g_orderCount)
        return;
    if (g_className && !g_titlePrefix) {
        uint32_t step = active < LAYERED_WINDOWS && active < g_orderCount ? active + 1 : 1;
        SendRange(READ_CLASS, 0, step);
        SendRange(READ_STATE, 0, step);
        g_readAhead[READ_CLASS] = g_readAhead[READ_STATE] = step;
        return;
    }
    SendReads(Listed(0), g_className ? READ_CLASS : g_titlePrefix ? READ_TITLE : READ_STATE);
}

// The clients in stacking order, else in the order they were mapped, the
// newest taken as the one in front; in the order of their frames when the
// stacking list does not hold.
static void ReadClientList(void)
{
    xcb_get_property_reply_t* list = TakeValues(g_stackingCookie, XCB_ATOM_WINDOW);
    if (!list)
        list = TakeValues(ReadValues(g_root, g_atoms.NET_CLIENT_LIST, XCB_ATOM_WINDOW, UINT32_MAX), XCB_ATOM_WINDOW);
    int count;
    const uint32_t* windows = Values32(list, &count);
    if (!TakeValue(g_activeCookie, XCB_ATOM_WINDOW, &g_activeId))
        g_activeId = XCB_NONE;
    BeginOrder(uint32_t(count));
    g_activeRead = true;
    for (int i = count; i-- > 0;)
        AddToOrder(windows[i]);
    free(list);
    ResetReadAhead();
    SendFirstReads(g_activeId != XCB_NONE ? PlaceOf(g_activeId) : UINT32_MAX);
    if (!IsStackingTrusted()) {
        SortByFrames();
        ResetReadAhead();
    }
}

static int WmStateOf(xcb_get_property_reply_t* state)
{
    int count;
    const uint32_t* values = Values32(state, &count);
    return count ? int(values[0]) : -1;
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

    // The children topmost first, and what is read of each.
    struct TopLevel {
        xcb_window_t id;
        uint8_t mapState;
        int wmState;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t state;
        xcb_query_tree_cookie_t children;
    };
    TopLevel* windows = static_cast<TopLevel*>(calloc(count + 1, sizeof *windows));
    if (!windows)
        Fail("out of memory for %u windows", count);
    for (uint32_t i = 0; i < count; ++i) {
        TopLevel* w = &windows[i];
        w->id = xcb_query_tree_children(tree)[count - 1 - i];
        w->attributes = xcb_get_window_attributes(g_connection, w->id);
        w->state = xcb_get_property(g_connection, 0, w->id, g_atoms.WM_STATE, g_atoms.WM_STATE, 0, 1);
    }
    free(tree);

    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TopLevel w = windows[i];
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(g_connection, w.attributes, NULL);
        xcb_get_property_reply_t* state = xcb_get_property_reply(g_connection, w.state, NULL);
        CheckConnection();
        w.mapState = reply ? reply->map_state : uint8_t(XCB_MAP_STATE_UNMAPPED);
        w.wmState = WmStateOf(state);
        bool keep = reply && !reply->override_redirect && reply->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                    (w.mapState == XCB_MAP_STATE_VIEWABLE || w.wmState >= 0);
        free(reply);
        free(state);
        if (keep) {
            if (w.wmState < 0)
                w.children = xcb_query_tree(g_connection, w.id);
            windows[kept++] = w;
        }
    }

    // A frame's client: the first child that carries WM_STATE.
    for (uint32_t i = 0; i < kept; ++i) {
        if (windows[i].wmState >= 0)
            continue;
        xcb_query_tree_reply_t* frame = xcb_query_tree_reply(g_connection, windows[i].children, NULL);
        CheckConnection();
        int n = frame ? xcb_query_tree_children_length(frame) : 0;
        xcb_window_t* inside = frame ? xcb_query_tree_children(frame) : NULL;
        xcb_get_property_cookie_t* insideStates =
            static_cast<xcb_get_property_cookie_t*>(calloc(size_t(n) + 1, sizeof *insideStates));
        if (!insideStates)
            Fail("out of memory");
        for (int j = 0; j < n; ++j)
            insideStates[j] = xcb_get_property(g_connection, 0, inside[j], g_atoms.WM_STATE, g_atoms.WM_STATE, 0, 1);
        for (int j = 0; j < n; ++j) {
            xcb_get_property_reply_t* state = xcb_get_property_reply(g_connection, insideStates[j], NULL);
            if (WmStateOf(state) >= 0 && windows[i].wmState < 0) {
                windows[i].id = inside[j];
                windows[i].wmState = WmStateOf(state);
            }
            free(state);
        }
        free(insideStates);
        free(frame);
    }

    BeginOrder(kept);
    for (uint32_t i = 0; i < kept; ++i) {
        uint32_t index = AddToOrder(windows[i].id);
        X11Window* w = &g_store[index];
        unsigned slots = SLOT_BIT(SLOT_ATTRIBUTES) | SLOT_BIT(SLOT_WM_STATE);
        Forget(w, slots);
        w->sent = uint16_t(w->sent | slots);
        w->received = uint16_t(w->received | slots);
        w->mapState = windows[i].mapState;
        w->wmState = windows[i].wmState;
    }
    ResetReadAhead();
    free(windows);
}

static void ReadWindows(void)
{
    if (g_managed) {
        SendListReads();
        ReadClientList();
    } else {
        ReadTopLevelWindows();
    }
    CheckConnection();
}

// What an event tells of the windows.
enum Change {
    CHANGE_NONE,
    CHANGE_WINDOW,  // a window's title, class or state
    CHANGE_LIST,    // which windows there are, or their order
};

// Selects the events of a window that tell of a change: its properties,
// and its end.
static void Listen(X11Window* w)
{
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(g_connection, w->id, XCB_CW_EVENT_MASK, &mask);
    w->listened = true;
}

static void ListenToListed(void)
{
    for (uint32_t i = 0; i < g_orderCount; ++i) {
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
static BOOL X11WaitForWindowChange(DWORD milliseconds)
{
    Change change = CHANGE_NONE;
    if (!g_listening) {
        const uint32_t mask =
            XCB_EVENT_MASK_PROPERTY_CHANGE | (g_managed ? 0 : XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        xcb_change_window_attributes(g_connection, g_root, XCB_CW_EVENT_MASK, &mask);
        ListenToListed();
        for (uint32_t i = 0; i < g_storeCount; ++i)
            Forget(&g_store[i], (1u << SLOT_COUNT) - 1);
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
        IndexWindows();
        ReadWindows();
        IndexWindows();
        ListenToListed();
    }
    return TRUE;
}

// Whether an EWMH window manager runs: the root names its check window, and
// the check window names itself. A window manager that has gone leaves the
// root's property behind, naming a window that no longer exists. The
// answer about the check window comes with the first reads of its list,
// which are forgotten if it has gone.
static bool IsManaged(xcb_get_property_cookie_t rootCheck)
{
    xcb_window_t check;
    if (!TakeValue(rootCheck, XCB_ATOM_WINDOW, &check)) {
        DiscardListReads();
        return false;
    }
    xcb_get_property_cookie_t selfCheck = ReadValues(check, g_atoms.NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1);
    g_managed = true;
    ReadClientList();
    xcb_window_t self;
    if (TakeValue(selfCheck, XCB_ATOM_WINDOW, &self) && self == check)
        return true;
    // No HWND has been handed out yet: the windows are met afresh.
    for (uint32_t i = 0; i < g_storeCount; ++i)
        Forget(&g_store[i], (1u << SLOT_COUNT) - 1);
    BeginOrder(0);
    g_storeCount = 0;
    IndexWindows();
    g_pendingStart = g_pendingCount = 0;
    return false;
}

// The names of the atoms in g_atoms, interned together.
static const struct {
    const char* name;
    xcb_atom_t* atom;
} ATOMS[] = {
    {"_NET_SUPPORTING_WM_CHECK", &g_atoms.NET_SUPPORTING_WM_CHECK},
    {"_NET_CLIENT_LIST_STACKING", &g_atoms.NET_CLIENT_LIST_STACKING},
    {"_NET_CLIENT_LIST", &g_atoms.NET_CLIENT_LIST},
    {"_NET_ACTIVE_WINDOW", &g_atoms.NET_ACTIVE_WINDOW},
    {"_NET_CURRENT_DESKTOP", &g_atoms.NET_CURRENT_DESKTOP},
    {"_NET_WM_DESKTOP", &g_atoms.NET_WM_DESKTOP},
    {"_NET_WM_NAME", &g_atoms.NET_WM_NAME},
    {"UTF8_STRING", &g_atoms.UTF8_STRING},
    {"_NET_WM_STATE", &g_atoms.NET_WM_STATE},
    {"_NET_WM_STATE_HIDDEN", &g_atoms.NET_WM_STATE_HIDDEN},
    {"_NET_WM_STATE_MAXIMIZED_VERT", &g_atoms.NET_WM_STATE_MAXIMIZED_VERT},
    {"_NET_WM_STATE_MAXIMIZED_HORZ", &g_atoms.NET_WM_STATE_MAXIMIZED_HORZ},
    {"_NET_WM_STATE_ABOVE", &g_atoms.NET_WM_STATE_ABOVE},
    {"_NET_WM_STATE_BELOW", &g_atoms.NET_WM_STATE_BELOW},
    {"_NET_WM_WINDOW_TYPE", &g_atoms.NET_WM_WINDOW_TYPE},
    {"_NET_WM_WINDOW_TYPE_DOCK", &g_atoms.NET_WM_WINDOW_TYPE_DOCK},
    {"WM_STATE", &g_atoms.WM_STATE},
    {"WM_CHANGE_STATE", &g_atoms.WM_CHANGE_STATE},
    {"COMPOUND_TEXT", &g_atoms.COMPOUND_TEXT},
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

// Finds libxcb and the functions of it that are called; false when any is
// missing.
static bool LoadLibxcb(void)
{
    void* library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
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
    g_root = RootOfScreen();

    xcb_get_property_cookie_t check = ReadValues(g_root, g_atoms.NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1);
    SendListReads();
    g_managed = IsManaged(check);
    if (!g_managed)
        ReadTopLevelWindows();
    CheckConnection();
    IndexWindows();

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
    desktop->stacked = true;
    return true;
}
