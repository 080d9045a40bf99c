// The store of the windows met and their pipelined property reads: every
// read of a kind is sent for the window asked about and, at once or in
// doubling steps, for the windows after it, before the first reply is
// awaited; replies are taken in the order the reads were sent.
#include <stdlib.h>
#include <string.h>

#include "failure.h"
#include "x11_reads.h"

// Every window met keeps its place in a store that only grows: that place
// is its HWND for the whole run, through every later reading of the list.
X11Window* g_store;  // HWND 1 first
uint32_t g_storeCount;
static uint32_t g_storeCapacity;
ListedWindow* g_listed;
uint32_t g_listedCount;
static uint32_t g_listedCapacity;
SearchPlan g_plan;

// Property reads ask for no more than a title needs: 126 bytes, and twice
// that for WM_NAME, whose compound text spends bytes on escape sequences.
// A title of megabytes costs no more than any other, but for the list,
// which reads titles whole.
#define TITLE_WORDS 32
#define NAME_WORDS 64
#define WHOLE_WORDS (UINT32_MAX / 4)
#define STATE_WORDS 64  // _NET_WM_STATE atoms

X11Window* Find(HWND window)
{
    uintptr_t number = reinterpret_cast<uintptr_t>(window);
    X11Window* w = number >= 1 && number <= g_storeCount ? &g_store[number - 1] : NULL;
    return w && !w->gone ? w : NULL;
}

// For each kind of read, the place in the order from which on it has been
// sent for every window, and how many windows the next step of a stepped
// read covers.
static uint32_t g_sentFrom[READ_KINDS];
static uint32_t g_readAhead[READ_KINDS];

void ResetReadAhead(void)
{
    for (int kind = 0; kind < READ_KINDS; ++kind) {
        g_sentFrom[kind] = g_listedCount;
        g_readAhead[kind] = 0;
    }
}

// Drops what is known of some of a window's reads, so that they are made
// again; an answer still to come is discarded.
void Forget(X11Window* w, unsigned slots)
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

void ForgetAll(void)
{
    for (uint32_t i = 0; i < g_storeCount; ++i)
        Forget(&g_store[i], (1u << SLOT_COUNT) - 1);
}

void ForgetReceived(unsigned slots)
{
    bool forgot = false;
    for (uint32_t i = 0; i < g_storeCount; ++i) {
        forgot = forgot || (g_store[i].received & slots);
        Forget(&g_store[i], g_store[i].received & slots);
    }
    if (forgot)
        ResetReadAhead();
}

void SetReadAhead(ReadKind kind, uint32_t step)
{
    g_readAhead[kind] = step;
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

void Send(X11Window* w, Slot slot, bool whole)
{
    Forget(w, SLOT_BIT(slot));
    xcb_connection_t* c = g_connection;
    xcb_window_t id = w->id;
    unsigned int sequence;
    switch (slot) {
    case SLOT_TITLE:
        InternAtoms(ATOMS_TITLE);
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
        g_pending = static_cast<PendingRead*>(Grow(g_pending, &g_pendingCapacity, g_pendingCount + 1, sizeof *g_pending));
    g_pending[g_pendingCount++] = {uint32_t(w - g_store), slot, sequence};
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
        // Atoms not interned yet are XCB_NONE, which no state is.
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
        w->hasDesktop = count != 0;
        w->desktop = count ? values[0] : ALL_DESKTOPS;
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

void Receive(X11Window* w, Slot slot)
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
    return !g_plan.titles && !g_plan.classes;
}

// Which reads make up a kind. Visibility and placement are _NET_WM_STATE
// under a window manager: every window it lists is visible, on another
// desktop or minimised too, and one that has gone fails the read. Without
// one, the map state and WM_STATE. The desktop a window is on comes with
// them: a search may activate the window there, the list tells it.
unsigned SlotsOf(ReadKind kind)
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
        return SLOT_BIT(SLOT_NET_STATE) | SLOT_BIT(SLOT_DESKTOP);
    }
}

// Whether a kind of read goes ahead of the window asked about in steps
// that double, rather than for every later window at once: so few reads
// cost few requests, and many cost few round trips. A title query reads
// every title. A class query reads the titles of the class's windows
// only, and a class alone may stop at the first visible window of the
// class. Visibility, placement and whole titles are asked for matches
// only, but with no query the list asks them of every window.
static bool Stepped(ReadKind kind)
{
    switch (kind) {
    case READ_TITLE:
    case READ_NAME:
        return g_plan.classes;
    case READ_CLASS:
        return g_plan.classes && !g_plan.titles && g_plan.stopsEarly;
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
void SendKind(X11Window* w, ReadKind kind)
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

// The windows of the store by id, for finding a window met before: an
// open-addressed table of store indices + 1, 0 for a free slot, at most
// half full. It is made when a window is first looked for by id, at an
// event or when the list is read again, which a run that reads the list
// once never does; from then on each window met is added. A window met
// again under the id of one that has gone takes its slot.
static uint32_t* g_byId;  // null until a window is looked for
static uint32_t g_byIdCapacity;  // a power of two
static uint32_t g_metBefore;  // windows in the store when the list was last read

static uint32_t HashOf(xcb_window_t id)
{
    return (id * 2654435761u) & (g_byIdCapacity - 1);
}

static void PutById(uint32_t index)
{
    xcb_window_t id = g_store[index].id;
    uint32_t slot = HashOf(id);
    while (g_byId[slot] && g_store[g_byId[slot] - 1].id != id)
        slot = (slot + 1) & (g_byIdCapacity - 1);
    g_byId[slot] = index + 1;
}

// Indexes the windows of the store, in a table with room for them.
static void IndexStore(void)
{
    uint32_t capacity = 64;
    while (capacity < 2 * g_storeCount)
        capacity *= 2;
    free(g_byId);
    g_byId = static_cast<uint32_t*>(calloc(capacity, sizeof *g_byId));
    if (!g_byId)
        Fail("out of memory for %u windows", g_storeCount);
    g_byIdCapacity = capacity;
    for (uint32_t i = 0; i < g_storeCount; ++i)
        PutById(i);
}

X11Window* FindById(xcb_window_t id)
{
    if (!g_byId)
        IndexStore();
    for (uint32_t slot = HashOf(id); g_byId[slot]; slot = (slot + 1) & (g_byIdCapacity - 1)) {
        X11Window* w = &g_store[g_byId[slot] - 1];
        if (w->id == id)
            return w->gone ? NULL : w;
    }
    return NULL;
}

// The window of this id met before, else a new entry in the store, which
// is listened to once a wait listens, before anything of it is read, so
// that no change made in between goes unseen. It takes the place unless
// it already has one in this order: once the store is indexed, a window
// listed twice is met once.
uint32_t Meet(xcb_window_t id, uint32_t place)
{
    X11Window* w = g_metBefore || g_byId ? FindById(id) : NULL;
    if (!w) {
        // Room for every window listed, so that the store moves once a list.
        if (g_storeCount == g_storeCapacity)
            g_store = static_cast<X11Window*>(
                Grow(g_store, &g_storeCapacity, g_storeCount + g_listedCount, sizeof *g_store));
        w = &g_store[g_storeCount++];
        memset(w, 0, sizeof *w);
        w->id = id;
        w->wmState = -1;
        w->desktop = ALL_DESKTOPS;
        w->place = -1;
        if (g_byId && 2 * g_storeCount > g_byIdCapacity)
            IndexStore();
        else if (g_byId)
            PutById(uint32_t(w - g_store));
        if (g_listening)
            Listen(w);
    }
    if (w->place < 0)
        w->place = int32_t(place);
    return uint32_t(w - g_store);
}

// Sends one kind of read for the windows at places first to end. A whole
// read goes by what the search's read showed, so the answers of those
// still to come are taken first. With no query the list reads every
// window's state, whole title and class: the states go first, since the
// search asks them of every window before the list reads the rest, and
// then the title and class of each window in turn, so that the answers
// come in the order they are asked for (libxcb finds an answer by going
// through those that came before it).
void SendRange(ReadKind kind, uint32_t first, uint32_t end)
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
void SendReads(X11Window* from, ReadKind kind)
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
    SendRange(kind, first, g_listedCount - first > g_readAhead[kind] ? first + g_readAhead[kind] : g_listedCount);
}

// The reply of a text read, as far as the search reads it or whole; a read
// that came back cut is made again, whole.
xcb_get_property_reply_t* ReadText(X11Window* w, Slot slot, bool whole)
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
xcb_get_property_reply_t* TitleReply(X11Window* w, bool whole)
{
    xcb_get_property_reply_t* reply = ReadText(w, SLOT_TITLE, whole);
    if (reply && reply->type == g_atoms.UTF8_STRING && reply->format == 8)
        return reply;
    reply = ReadText(w, SLOT_NAME, whole);
    return reply && reply->format == 8 ? reply : NULL;
}

// Reads what the window's visibility and placement are told by; false
// when it has gone.
bool ReadState(X11Window* w)
{
    if ((w->received & SlotsOf(READ_STATE)) != SlotsOf(READ_STATE))
        SendReads(w, READ_STATE);
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (SlotsOf(READ_STATE) & SLOT_BIT(slot))
            Receive(w, Slot(slot));
    }
    return !w->gone;
}

uint32_t PlaceOf(xcb_window_t id)
{
    for (uint32_t i = 0; i < g_listedCount; ++i) {
        if (g_listed[i].id != id)
            continue;
        if (g_listed[i].index == NOT_MET)
            return i;
        X11Window* w = &g_store[g_listed[i].index];
        if (!w->gone && w->place == int32_t(i))
            return i;
    }
    return UINT32_MAX;
}

void BeginOrder(uint32_t count)
{
    for (uint32_t i = 0; i < g_listedCount; ++i) {
        if (g_listed[i].index != NOT_MET)
            g_store[g_listed[i].index].place = -1;
    }
    g_listedCount = 0;
    g_metBefore = g_storeCount;
    if (g_listedCapacity < count)
        g_listed = static_cast<ListedWindow*>(Grow(g_listed, &g_listedCapacity, count, sizeof *g_listed));
}

bool g_listening;

void AddToOrder(xcb_window_t id)
{
    g_listed[g_listedCount++] = {id, NOT_MET};
}

void ListBottomFirst(const xcb_window_t* ids, uint32_t count)
{
    BeginOrder(count);
    ListedWindow* listed = g_listed;
    for (uint32_t i = 0; i < count; ++i)
        listed[i] = {ids[count - 1 - i], NOT_MET};
    g_listedCount = count;
}

void Reorder(const uint32_t* from)
{
    ListedWindow* order = static_cast<ListedWindow*>(malloc((g_listedCount + 1) * sizeof *order));
    if (!order)
        Fail("out of memory for %u windows", g_listedCount);
    for (uint32_t i = 0; i < g_listedCount; ++i) {
        order[i] = g_listed[from[i]];
        X11Window* w = order[i].index != NOT_MET ? &g_store[order[i].index] : NULL;
        if (w && w->place == int32_t(from[i]))
            w->place = -2 - int32_t(i);
    }
    // Each window met takes the new place of the one it had.
    for (uint32_t i = 0; i < g_listedCount; ++i) {
        X11Window* w = order[i].index != NOT_MET ? &g_store[order[i].index] : NULL;
        if (w && w->place <= -2)
            w->place = -2 - w->place;
    }
    memcpy(g_listed, order, g_listedCount * sizeof *order);
    free(order);
}

// Selects the events of a window that tell of a change: its properties,
// and its end.
void Listen(X11Window* w)
{
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(g_connection, w->id, XCB_CW_EVENT_MASK, &mask);
    w->listened = true;
}

void ForgetState(X11Window* w)
{
    Forget(w, SLOT_BIT(SLOT_NET_STATE) | SLOT_BIT(SLOT_ATTRIBUTES) | SLOT_BIT(SLOT_WM_STATE));
    g_sentFrom[READ_STATE] = g_listedCount;
}

void ClearStore(void)
{
    ForgetAll();
    BeginOrder(0);
    g_storeCount = g_metBefore = 0;
    free(g_byId);
    g_byId = NULL;
    g_pendingStart = g_pendingCount = 0;
}
