// The X11 windows that a run has met, each with what has been read of it,
// and the pipelined reads that fill them in. The rooms above list the
// windows into the order (x11_stacking.cpp), take events (x11_events.cpp)
// and answer the desktop's calls (desktop_x11.cpp).
#ifndef FRONTLY_X11_READS_H
#define FRONTLY_X11_READS_H

#include "frontly.h"
#include "x11_xcb.h"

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

#define ALL_DESKTOPS 0xFFFFFFFF  // _NET_WM_DESKTOP of a window on every desktop
#define NO_DESKTOP 0xFFFFFFFF    // a desktop, or a number of them, that the window manager does not give

struct X11Window {
    xcb_window_t id;
    bool gone;       // a read found that it no longer exists: its id may come to name another window
    bool listened;   // its events are selected
    bool dock;       // _NET_WM_WINDOW_TYPE_DOCK
    uint8_t netStates;  // NET_* bits
    uint8_t mapState;
    bool hasDesktop;    // it has a _NET_WM_DESKTOP
    uint16_t sent;      // a bit for each Slot: the read was sent
    uint16_t received;  // its reply was read
    uint16_t whole;     // a text was asked for whole
    int wmState;        // WM_STATE, or -1 when it has none
    uint32_t desktop;   // _NET_WM_DESKTOP, as the window manager or a stranger wrote it
    int32_t place;      // in the order, the topmost 0; -1: not listed
    unsigned int sequences[SLOT_COUNT];
    xcb_get_property_reply_t* texts[TEXT_SLOTS];
};

// Every window met keeps its place in a store that only grows: that place
// is its HWND for the whole run, through every later reading of the list.
// A window listed is met, and put in the store, only once something of
// it is read, so that a run costs what it reads, not what is listed.
extern X11Window* g_store;  // HWND 1 first
extern uint32_t g_storeCount;

#define NOT_MET UINT32_MAX
struct ListedWindow {
    xcb_window_t id;
    uint32_t index;  // in the store, or NOT_MET
};
extern ListedWindow* g_listed;  // the windows listed, topmost first
extern uint32_t g_listedCount;

// What the enumerations to come read of each window, as the core planned.
extern SearchPlan g_plan;
// Once set, a window new to the run is listened to before anything of it
// is read, so that no change made in between goes unseen.
extern bool g_listening;

// The window of an HWND; null when it is none or has gone.
X11Window* Find(HWND window);
inline HWND HandleOf(X11Window* w)
{
    return reinterpret_cast<HWND>(uintptr_t(w - g_store) + 1);
}
// The store index of the window listed at a place, which it takes unless
// it has a place in this order already.
uint32_t Meet(xcb_window_t id, uint32_t place);
// The window at a place in the order, met now if it was not. A window
// listed twice has the first place it was met at as its own, but in the
// first list read, where it may be met twice: finding windows by id is
// left until a window is looked for.
inline X11Window* Listed(uint32_t place)
{
    ListedWindow* listed = &g_listed[place];
    if (listed->index == NOT_MET)
        listed->index = Meet(listed->id, place);
    return &g_store[listed->index];
}
// The place in the order of the window with this id, or UINT32_MAX.
uint32_t PlaceOf(xcb_window_t id);
// The window met with this id that has not gone, or null.
X11Window* FindById(xcb_window_t id);

// Starts a new order of the windows, of at most count.
void BeginOrder(uint32_t count);
// Puts the window next in the order; once met, it is the one it was when
// the run met it before.
void AddToOrder(xcb_window_t id);
// Starts a new order of these windows, given bottom first.
void ListBottomFirst(const xcb_window_t* ids, uint32_t count);
// Puts the order in another: the window at place i is the one that was at
// from[i].
void Reorder(const uint32_t* from);
// Forgets every window met: no HWND has been handed out yet.
void ClearStore(void);
// Selects the events of a window that tell of a change: its properties,
// and its end.
void Listen(X11Window* w);

// Drops what is known of some of a window's reads, so that they are made
// again; an answer still to come is discarded.
void Forget(X11Window* w, unsigned slots);
void ForgetAll(void);
// Forgets the answers of these reads taken so far, to be read again.
void ForgetReceived(unsigned slots);
// Forgets the window's state, and has the state reads sent afresh.
void ForgetState(X11Window* w);
// The reads ahead start again from the window asked about next.
void ResetReadAhead(void);
// The next step of a stepped kind of read covers twice this many windows.
void SetReadAhead(ReadKind kind, uint32_t step);

// Which reads make up a kind.
unsigned SlotsOf(ReadKind kind);
// Sends one read of a window; whole asks for the whole text.
void Send(X11Window* w, Slot slot, bool whole);
// Sends a kind of read for one window, when it lacks it.
void SendKind(X11Window* w, ReadKind kind);
// Sends one kind of read for the windows at places first to end.
void SendRange(ReadKind kind, uint32_t first, uint32_t end);
// Sends one kind of read for this window and the later ones: all of them
// at once, or the next step.
void SendReads(X11Window* from, ReadKind kind);
// Takes the answer to a read, sending it first when it was not sent, and
// the answers sent before it; a window found gone reads as gone from then on.
void Receive(X11Window* w, Slot slot);

// The reply of a text read, as far as the search reads it or whole.
xcb_get_property_reply_t* ReadText(X11Window* w, Slot slot, bool whole);
// The reply that holds the window's title: _NET_WM_NAME, else WM_NAME;
// null when it has neither.
xcb_get_property_reply_t* TitleReply(X11Window* w, bool whole);
// Reads what the window's visibility and placement are told by; false
// when it has gone.
bool ReadState(X11Window* w);

#endif
