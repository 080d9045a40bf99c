// The windows in stacking order, topmost first: the window manager's
// stacking list while it holds, else the order of their frames under the
// root, layer by layer; without an EWMH window manager the top-level
// windows under the root. Whether a window manager runs is told here too.
#include <stdlib.h>
#include <string.h>

#include "failure.h"
#include "x11_reads.h"
#include "x11_stacking.h"

// A CARDINAL of the root that the window manager keeps, read with its
// list and taken when it is first wanted.
struct RootValue {
    xcb_get_property_cookie_t cookie;
    bool taken;
    uint32_t value;  // NO_DESKTOP when there is none
};

// What the window manager said at the last reading of its list.
static xcb_get_property_cookie_t g_stackingCookie;
static xcb_get_property_cookie_t g_activeCookie;
static RootValue g_currentDesktop;
static RootValue g_desktopCount;
xcb_window_t g_activeId;
bool g_activeRead;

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
    PlacedWindow* placed = static_cast<PlacedWindow*>(calloc(g_listedCount + 1, sizeof *placed));
    xcb_window_t* ancestors = static_cast<xcb_window_t*>(calloc(g_listedCount + 1, sizeof *ancestors));
    xcb_query_tree_cookie_t* cookies =
        static_cast<xcb_query_tree_cookie_t*>(calloc(g_listedCount + 1, sizeof *cookies));
    if (!frames || !placed || !ancestors || !cookies)
        Fail("out of memory for %u windows", g_listedCount);
    for (uint32_t i = 0; i < rootCount; ++i)
        frames[i] = {xcb_query_tree_children(tree)[i], i};
    free(tree);
    qsort(frames, rootCount, sizeof *frames, CompareFrames);

    for (uint32_t i = 0; i < g_listedCount; ++i) {
        placed[i] = {i, -1};
        ancestors[i] = g_listed[i].id;
    }
    // Frames nest a level or two deep; a window deeper than this keeps its
    // place in the list.
    for (int level = 0; level < 4; ++level) {
        uint32_t asked = 0;
        for (uint32_t i = 0; i < g_listedCount; ++i) {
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
        for (uint32_t i = 0; i < g_listedCount; ++i) {
            if (placed[i].place >= 0 || ancestors[i] == XCB_NONE)
                continue;
            xcb_query_tree_reply_t* reply = xcb_query_tree_reply(g_connection, cookies[i], NULL);
            ancestors[i] = reply && reply->parent != g_root ? reply->parent : XCB_NONE;
            free(reply);
        }
        CheckConnection();
    }

    qsort(placed, g_listedCount, sizeof *placed, CompareByPlace);
    // The places the windows come from, in the frames' order, over the ancestors.
    for (uint32_t i = 0; i < g_listedCount; ++i)
        ancestors[i] = placed[i].order;
    Reorder(ancestors);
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
    if (g_listedCount < 2 || g_activeId == XCB_NONE)
        return true;
    uint32_t active = PlaceOf(g_activeId);
    if (active == 0)
        return true;
    if (active > LAYERED_WINDOWS)
        return false;
    // States taken before the atoms of the layers were known say nothing
    // of them.
    if (!AtomsKnown(ATOMS_LAYERS)) {
        InternAtoms(ATOMS_LAYERS);
        ForgetReceived(SLOT_BIT(SLOT_NET_STATE));
    }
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
// Forgets a root value, its answer discarded when it is still to come.
static void DiscardRootValue(RootValue* value)
{
    if (value->cookie.sequence && !value->taken)
        xcb_discard_reply(g_connection, value->cookie.sequence);
    value->taken = true;
    value->value = NO_DESKTOP;
}

static void SendRootValue(RootValue* value, xcb_atom_t property)
{
    // A reading of the list before this one may have left its answer unread.
    DiscardRootValue(value);
    value->cookie = ReadValues(g_root, property, XCB_ATOM_CARDINAL, 1);
    value->taken = false;
}

static uint32_t TakeRootValue(RootValue* value)
{
    if (!value->taken) {
        if (!TakeValue(value->cookie, XCB_ATOM_CARDINAL, &value->value))
            value->value = NO_DESKTOP;
        value->taken = true;
    }
    return value->value;
}

void SendListReads(void)
{
    g_stackingCookie = ReadValues(g_root, g_atoms.NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, UINT32_MAX);
    g_activeCookie = ReadValues(g_root, g_atoms.NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1);
    SendRootValue(&g_currentDesktop, g_atoms.NET_CURRENT_DESKTOP);
    SendRootValue(&g_desktopCount, g_atoms.NET_NUMBER_OF_DESKTOPS);
}

static void DiscardListReads(void)
{
    xcb_discard_reply(g_connection, g_stackingCookie.sequence);
    xcb_discard_reply(g_connection, g_activeCookie.sequence);
    DiscardRootValue(&g_currentDesktop);
    DiscardRootValue(&g_desktopCount);
}

// The search's first reads, sent with the window manager's check: a title
// query's titles; with no query, everything of every window. A class
// alone is likeliest to be after the window on top of its layer, the
// active one: the first step of its classes and states reaches it, past
// the docks and windows kept above it, whose types are read with them.
static void SendFirstReads(uint32_t active)
{
    if (!g_listedCount)
        return;
    if (g_plan.classes && !g_plan.titles && g_plan.stopsEarly) {
        uint32_t step = active < LAYERED_WINDOWS && active < g_listedCount ? active + 1 : 1;
        SendRange(READ_CLASS, 0, step);
        SendRange(READ_STATE, 0, step);
        SetReadAhead(READ_CLASS, step);
        SetReadAhead(READ_STATE, step);
        return;
    }
    SendReads(Listed(0), g_plan.classes ? READ_CLASS : g_plan.titles ? READ_TITLE : READ_STATE);
}

// The clients in stacking order, else in the order they were mapped, the
// newest taken as the one in front; in the order of their frames when the
// stacking list does not hold.
static void ReadClientList(void)
{
    xcb_get_property_reply_t* list = TakeValues(g_stackingCookie, XCB_ATOM_WINDOW);
    if (!list) {
        InternAtoms(ATOM_BIT(ATOM_NET_CLIENT_LIST));
        list = TakeValues(ReadValues(g_root, g_atoms.NET_CLIENT_LIST, XCB_ATOM_WINDOW, UINT32_MAX), XCB_ATOM_WINDOW);
    }
    int count;
    const uint32_t* windows = Values32(list, &count);
    if (!TakeValue(g_activeCookie, XCB_ATOM_WINDOW, &g_activeId))
        g_activeId = XCB_NONE;
    ListBottomFirst(windows, uint32_t(count));
    g_activeRead = true;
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
void ReadTopLevelWindows(void)
{
    SendAtoms(ATOM_BIT(ATOM_WM_STATE));
    xcb_query_tree_cookie_t treeCookie = xcb_query_tree(g_connection, g_root);
    TakeAtoms();
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(g_connection, treeCookie, NULL);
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
    g_activeRead = false;
    for (uint32_t i = 0; i < kept; ++i) {
        AddToOrder(windows[i].id);
        X11Window* w = Listed(i);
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

void ReadWindows(void)
{
    if (g_managed) {
        SendListReads();
        ReadClientList();
    } else {
        ReadTopLevelWindows();
    }
    CheckConnection();
}

// Whether an EWMH window manager runs: the root names its check window, and
// the check window names itself. A window manager that has gone leaves the
// root's property behind, naming a window that no longer exists. The
// answer about the check window comes with the first reads of its list,
// which are forgotten if it has gone.
bool IsManaged(xcb_get_property_cookie_t rootCheck)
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
    ClearStore();
    return false;
}

uint32_t CurrentDesktop(void)
{
    return TakeRootValue(&g_currentDesktop);
}

uint32_t DesktopCount(void)
{
    return TakeRootValue(&g_desktopCount);
}
