// Test client: maps top-level windows as the harness describes them, one
// command a line on standard input, and answers each with one line on
// standard output ("ok ...", or "error ..."). It runs, handling its events,
// until told to quit or until standard input closes; its windows go with
// its connection. It also records every client message sent to the root
// (a pager's or frontly's requests to the window manager), which it sees by
// selecting SubstructureNotify there.
//
//   window [net=HEX] [name=HEX] [type=STRING|UTF8_STRING|COMPOUND_TEXT]
//          [class=HEX,HEX] [state=STATE] [wmstate=normal|iconic|withdrawn]
//          [kind=dock|normal] [layer=above|below]
//          [override]      one window; answers its id once the window
//                          manager shows STATE: normal, iconic, maximized,
//                          maximized-iconic, desktop:N, desktop:all (on
//                          every desktop), withdrawn (never mapped) or
//                          unmapped (mapped, then withdrawn).
//                          wmstate sets WM_STATE, as only a window manager
//                          would: without one only. kind sets
//                          _NET_WM_WINDOW_TYPE, layer asks to be kept
//                          above or below the others.
//   windows N HEX          N mapped windows titled HEX followed by 0 .. N-1
//   activate ID            as a pager does; without a window manager, raise
//                          and focus
//   iconify ID | withdraw ID | destroy ID | desktop N
//   writedesktop ID N      write _NET_WM_DESKTOP on the window, as its
//                          client may, whatever the window manager says
//   title ID HEX           retitles a window (_NET_WM_NAME and WM_NAME)
//   fakewm ID...           pose as a window manager whose client list is
//                          these ids, bottom to top (no window manager only)
//   fakewm gone | off      as if it had quit, leaving its properties; or
//                          taking them away
//   churn HEX | churn stop map windows titled HEX and destroy them again,
//                          one every few milliseconds
//   messages               the root's client messages since the last call
//   sync | quit
//
// Texts (HEX) are hex-encoded bytes, so that any byte can be given. With
// --wm it waits, as a client of a window manager must, for each window to
// be managed before it asks anything more of it.
//
//   testclient --late MILLISECONDS HEX FILE [retitled]
//
// is a program that a test has frontly start: it writes its process id to
// FILE, maps one window titled HEX (class "late", "Late") after the time
// given, adds the window's id and the time it could be found (the monotonic
// clock, in seconds) to FILE, and stays until it is stopped or a minute has
// passed. With retitled the window is mapped untitled and gets
// its title a moment later, as programs that load a document do.
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <string>
#include <vector>

enum Atom {
    WM_STATE, WM_CHANGE_STATE, UTF8_STRING, COMPOUND_TEXT, _NET_WM_NAME, _NET_WM_STATE, _NET_WM_STATE_MAXIMIZED_VERT,
    _NET_WM_STATE_MAXIMIZED_HORZ, _NET_WM_DESKTOP, _NET_CURRENT_DESKTOP, _NET_ACTIVE_WINDOW, _NET_SUPPORTING_WM_CHECK,
    _NET_CLIENT_LIST, _NET_CLIENT_LIST_STACKING, _NET_WM_WINDOW_TYPE, _NET_WM_WINDOW_TYPE_DOCK,
    _NET_WM_WINDOW_TYPE_NORMAL, _NET_WM_STATE_ABOVE, _NET_WM_STATE_BELOW, ATOM_COUNT
};

static const char* const ATOM_NAMES[ATOM_COUNT] = {
    "WM_STATE", "WM_CHANGE_STATE", "UTF8_STRING", "COMPOUND_TEXT", "_NET_WM_NAME", "_NET_WM_STATE",
    "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_DESKTOP", "_NET_CURRENT_DESKTOP",
    "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_BELOW",
};

// ICCCM WM_STATE values.
enum { WITHDRAWN_STATE = 0, NORMAL_STATE = 1, ICONIC_STATE = 3, NO_STATE = -1 };

// The _NET_WM_STATE action that adds a state.
enum { NET_WM_STATE_ADD = 1 };

// How long the window manager gets to show a requested state: one on a
// loaded machine may take seconds.
static const double WAIT_SECONDS = 20.0;
// A window manager that is still starting may drop a map request; ask again
// this often.
static const double REMAP_SECONDS = 0.25;
// Churning windows alive at once, and how often one is replaced: fast enough
// that frontly meets windows that vanish, slow enough that a window manager
// keeps up.
#define CHURN_RING 4
static const int CHURN_MILLISECONDS = 5;

static xcb_connection_t* g_connection;
static xcb_screen_t* g_screen;
static xcb_atom_t g_atoms[ATOM_COUNT];
static bool g_managed;                   // a window manager runs (--wm)
static std::string g_messages;           // the root's client messages, not yet reported
static std::string g_churnTitle;         // title of the churning windows; empty: no churn
static xcb_window_t g_churn[CHURN_RING]; // the churning windows alive, 0 for none
static unsigned g_churnNext;             // the slot of the next churning window
static xcb_window_t g_fakeCheck;         // the check window when posing as a window manager

static double Now(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void Reply(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void Reply(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static bool DecodeHex(const char* hex, size_t length, std::string* bytes)
{
    if (length % 2)
        return false;
    bytes->clear();
    for (size_t i = 0; i < length; i += 2) {
        int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back((char)(high * 16 + low));
    }
    return true;
}

static xcb_window_t ParseWindow(const char* text)
{
    return (xcb_window_t)strtoul(text, NULL, 0);
}

static void InternAtoms(void)
{
    xcb_intern_atom_cookie_t cookies[ATOM_COUNT];
    for (int i = 0; i < ATOM_COUNT; ++i)
        cookies[i] = xcb_intern_atom(g_connection, 0, (uint16_t)strlen(ATOM_NAMES[i]), ATOM_NAMES[i]);
    for (int i = 0; i < ATOM_COUNT; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(g_connection, cookies[i], NULL);
        g_atoms[i] = reply ? reply->atom : (xcb_atom_t)XCB_ATOM_NONE;
        free(reply);
    }
}

static void SetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, const void* data,
                        size_t count)
{
    xcb_change_property(g_connection, XCB_PROP_MODE_REPLACE, window, property, type, format, (uint32_t)count, data);
}

// Sends a client message to the root as the EWMH and the ICCCM ask of
// clients and pagers: to whoever redirects or watches its substructure.
static void SendToRoot(xcb_window_t window, xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3)
{
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    xcb_send_event(g_connection, 0, g_screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Reads a property of 32-bit values; returns how many there are, or -1
// when the window or the property is not there.
static int ReadCardinals(xcb_window_t window, xcb_atom_t property, uint32_t* values, int size)
{
    xcb_get_property_cookie_t cookie = xcb_get_property(g_connection, 0, window, property, XCB_ATOM_ANY, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(g_connection, cookie, NULL);
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32) {
        free(reply);
        return -1;
    }
    int count = xcb_get_property_value_length(reply) / 4;
    if (count > size)
        count = size;
    memcpy(values, xcb_get_property_value(reply), (size_t)count * 4);
    free(reply);
    return count;
}

static int WmState(xcb_window_t window)
{
    uint32_t values[2];
    return ReadCardinals(window, g_atoms[WM_STATE], values, 2) >= 1 ? (int)values[0] : NO_STATE;
}

static bool IsMaximized(xcb_window_t window)
{
    uint32_t states[64];
    int count = ReadCardinals(window, g_atoms[_NET_WM_STATE], states, 64);
    bool vertical = false, horizontal = false;
    for (int i = 0; i < count; ++i) {
        vertical = vertical || states[i] == g_atoms[_NET_WM_STATE_MAXIMIZED_VERT];
        horizontal = horizontal || states[i] == g_atoms[_NET_WM_STATE_MAXIMIZED_HORZ];
    }
    return vertical && horizontal;
}

static int Cardinal(xcb_window_t window, xcb_atom_t property)
{
    uint32_t value;
    return ReadCardinals(window, property, &value, 1) == 1 ? (int)value : -1;
}

static void RecordMessage(const xcb_client_message_event_t* event)
{
    xcb_get_atom_name_reply_t* name =
        xcb_get_atom_name_reply(g_connection, xcb_get_atom_name(g_connection, event->type), NULL);
    char entry[256];
    snprintf(entry, sizeof entry, "%s%.*s:0x%x:%u:%u:%u:%u:%u", g_messages.empty() ? "" : " ",
             name ? xcb_get_atom_name_name_length(name) : 1, name ? xcb_get_atom_name_name(name) : "?",
             event->window, event->data.data32[0], event->data.data32[1], event->data.data32[2],
             event->data.data32[3], event->data.data32[4]);
    free(name);
    g_messages += entry;
}

// Handles the events that have arrived. Errors (a churning window that a
// request still named, say) are expected and dropped.
static void DrainEvents(void)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(g_connection)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->window != 0)
                RecordMessage(message);
        }
        free(event);
    }
}

static void Sync(void)
{
    free(xcb_get_input_focus_reply(g_connection, xcb_get_input_focus(g_connection), NULL));
    DrainEvents();
}

// Waits until done(window) holds, mapping the window again every
// REMAP_SECONDS when remap is set.
static bool WaitFor(xcb_window_t window, bool (*done)(xcb_window_t), bool remap)
{
    double start = Now(), lastMap = start;
    while (!done(window)) {
        DrainEvents();
        if (Now() - start > WAIT_SECONDS)
            return false;
        if (remap && Now() - lastMap > REMAP_SECONDS) {
            xcb_map_window(g_connection, window);
            lastMap = Now();
        }
        usleep(10000);
    }
    return true;
}

static bool IsManaged(xcb_window_t window)
{
    return WmState(window) == NORMAL_STATE;
}

static bool IsIconic(xcb_window_t window)
{
    return WmState(window) == ICONIC_STATE;
}

static bool IsWithdrawn(xcb_window_t window)
{
    int state = WmState(window);
    return state == NO_STATE || state == WITHDRAWN_STATE;
}

static int g_wantedDesktop;  // what OnWantedDesktop waits for

static bool OnWantedDesktop(xcb_window_t window)
{
    return Cardinal(window, g_atoms[_NET_WM_DESKTOP]) == g_wantedDesktop;
}

static bool ShowsWantedDesktop(xcb_window_t)
{
    return Cardinal(g_screen->root, g_atoms[_NET_CURRENT_DESKTOP]) == g_wantedDesktop;
}

static xcb_window_t g_wantedActive;  // what IsActive waits for

static bool IsActive(xcb_window_t)
{
    uint32_t active;
    return ReadCardinals(g_screen->root, g_atoms[_NET_ACTIVE_WINDOW], &active, 1) == 1 && active == g_wantedActive;
}

// A top-level window. WM_HINTS says whether it takes the input focus: one
// that does not is never focused by a window manager, so that churning
// windows cannot take the focus from the window a case looks at.
static xcb_window_t CreateWindow(int16_t x, int16_t y, bool input, bool overrideRedirect)
{
    xcb_window_t window = xcb_generate_id(g_connection);
    uint32_t values[] = {g_screen->white_pixel, overrideRedirect,
                         XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(g_connection, XCB_COPY_FROM_PARENT, window, g_screen->root, x, y, 240, 160, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, g_screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // WM_HINTS flags: InputHint (1).
    uint32_t hints[9] = {1, input, 0, 0, 0, 0, 0, 0, 0};
    SetProperty(window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints, 9);
    return window;
}

static void SetWmState(xcb_window_t window, uint32_t state)
{
    uint32_t values[2] = {state, XCB_WINDOW_NONE};
    SetProperty(window, g_atoms[WM_STATE], g_atoms[WM_STATE], 32, values, 2);
}

// Withdraws a window as the ICCCM asks: unmap it, and tell the window
// manager with a synthetic UnmapNotify on the root.
static void Withdraw(xcb_window_t window)
{
    xcb_unmap_window(g_connection, window);
    xcb_unmap_notify_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = g_screen->root;
    event.window = window;
    xcb_send_event(g_connection, 0, g_screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

static void Iconify(xcb_window_t window)
{
    if (g_managed)
        SendToRoot(window, g_atoms[WM_CHANGE_STATE], ICONIC_STATE, 0, 0, 0);
    else {
        xcb_unmap_window(g_connection, window);
        SetWmState(window, ICONIC_STATE);
    }
}

static void Maximize(xcb_window_t window)
{
    if (g_managed)
        SendToRoot(window, g_atoms[_NET_WM_STATE], NET_WM_STATE_ADD, g_atoms[_NET_WM_STATE_MAXIMIZED_VERT],
                   g_atoms[_NET_WM_STATE_MAXIMIZED_HORZ], 2);
    else {
        xcb_atom_t states[2] = {g_atoms[_NET_WM_STATE_MAXIMIZED_VERT], g_atoms[_NET_WM_STATE_MAXIMIZED_HORZ]};
        SetProperty(window, g_atoms[_NET_WM_STATE], XCB_ATOM_ATOM, 32, states, 2);
    }
}

static void Activate(xcb_window_t window)
{
    if (g_managed)
        SendToRoot(window, g_atoms[_NET_ACTIVE_WINDOW], 2, XCB_CURRENT_TIME, 0, 0);
    else {
        uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(g_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(g_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
}

// The value of "key=" in a command's fields, or null.
static const char* Field(const std::vector<std::string>& fields, const char* key, size_t* length)
{
    size_t keyLength = strlen(key);
    for (const std::string& field : fields) {
        if (field.size() > keyLength && field.compare(0, keyLength, key) == 0 && field[keyLength] == '=') {
            *length = field.size() - keyLength - 1;
            return field.c_str() + keyLength + 1;
        }
    }
    return NULL;
}

static void MakeWindow(const std::vector<std::string>& fields)
{
    static int16_t s_offset;  // cascades the windows, as a user would see them
    s_offset = (int16_t)((s_offset + 24) % 480);
    size_t length;
    bool overrideRedirect = std::find(fields.begin(), fields.end(), "override") != fields.end();
    xcb_window_t window = CreateWindow(s_offset, s_offset, true, overrideRedirect);

    std::string bytes;
    if (const char* hex = Field(fields, "net", &length)) {
        if (!DecodeHex(hex, length, &bytes))
            return Reply("error bad net");
        SetProperty(window, g_atoms[_NET_WM_NAME], g_atoms[UTF8_STRING], 8, bytes.data(), bytes.size());
    }
    if (const char* hex = Field(fields, "name", &length)) {
        if (!DecodeHex(hex, length, &bytes))
            return Reply("error bad name");
        xcb_atom_t type = XCB_ATOM_STRING;
        if (const char* typeName = Field(fields, "type", &length))
            type = !strcmp(typeName, "UTF8_STRING")     ? g_atoms[UTF8_STRING]
                   : !strcmp(typeName, "COMPOUND_TEXT") ? g_atoms[COMPOUND_TEXT]
                                                        : (xcb_atom_t)XCB_ATOM_STRING;
        SetProperty(window, XCB_ATOM_WM_NAME, type, 8, bytes.data(), bytes.size());
    }
    if (const char* hex = Field(fields, "class", &length)) {
        const char* comma = strchr(hex, ',');
        std::string instance, className;
        if (!comma || !DecodeHex(hex, (size_t)(comma - hex), &instance) ||
            !DecodeHex(comma + 1, length - (size_t)(comma - hex) - 1, &className))
            return Reply("error bad class");
        std::string value = instance + '\0' + className + '\0';
        SetProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, value.data(), value.size());
    }
    if (const char* kind = Field(fields, "kind", &length)) {
        xcb_atom_t type = g_atoms[!strcmp(kind, "dock") ? _NET_WM_WINDOW_TYPE_DOCK : _NET_WM_WINDOW_TYPE_NORMAL];
        SetProperty(window, g_atoms[_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32, &type, 1);
    }
    // Asked for before the window is mapped, as the initial _NET_WM_STATE.
    if (const char* layer = Field(fields, "layer", &length)) {
        xcb_atom_t above = g_atoms[!strcmp(layer, "below") ? _NET_WM_STATE_BELOW : _NET_WM_STATE_ABOVE];
        SetProperty(window, g_atoms[_NET_WM_STATE], XCB_ATOM_ATOM, 32, &above, 1);
    }
    const char* wmState = Field(fields, "wmstate", &length);
    if (wmState && !g_managed)
        SetWmState(window, !strcmp(wmState, "iconic")   ? ICONIC_STATE
                           : !strcmp(wmState, "normal") ? NORMAL_STATE
                                                        : WITHDRAWN_STATE);

    const char* state = Field(fields, "state", &length);
    if (!state)
        state = "normal";
    if (!strcmp(state, "withdrawn")) {
        Sync();
        return Reply("ok 0x%x", window);
    }
    bool iconic = !strcmp(state, "iconic") || !strcmp(state, "maximized-iconic");
    bool maximized = !strcmp(state, "maximized") || !strcmp(state, "maximized-iconic");

    if (!g_managed || overrideRedirect) {
        // No window manager: the window is what its own requests make it.
        if (maximized)
            Maximize(window);
        if (iconic)
            Iconify(window);
        else
            xcb_map_window(g_connection, window);
        if (!strcmp(state, "unmapped"))
            Withdraw(window);
        Sync();
        return Reply("ok 0x%x", window);
    }

    xcb_map_window(g_connection, window);
    xcb_flush(g_connection);
    if (!WaitFor(window, IsManaged, true))
        return Reply("error 0x%x was not managed", window);
    if (maximized) {
        Maximize(window);
        if (!WaitFor(window, IsMaximized, false))
            return Reply("error 0x%x was not maximized", window);
    }
    if (iconic) {
        Iconify(window);
        if (!WaitFor(window, IsIconic, false))
            return Reply("error 0x%x was not iconified", window);
    }
    if (!strcmp(state, "unmapped")) {
        Withdraw(window);
        if (!WaitFor(window, IsWithdrawn, false))
            return Reply("error 0x%x was not withdrawn", window);
    }
    if (!strncmp(state, "desktop:", 8)) {
        // desktop:all puts the window on every desktop (0xFFFFFFFF).
        g_wantedDesktop = strcmp(state + 8, "all") ? atoi(state + 8) : -1;
        SendToRoot(window, g_atoms[_NET_WM_DESKTOP], (uint32_t)g_wantedDesktop, 2, 0, 0);
        if (!WaitFor(window, OnWantedDesktop, false))
            return Reply("error 0x%x did not move to desktop %d", window, g_wantedDesktop);
    }
    Sync();
    Reply("ok 0x%x", window);
}

// Many windows at once: every request is sent before the one round trip
// at the end. The server's work for each map grows with the windows that
// it overlaps, so these are small and side by side.
static void MakeWindows(int count, const std::string& prefix)
{
    std::string ids;
    for (int i = 0; i < count; ++i) {
        xcb_window_t window = CreateWindow((int16_t)(i % 128 * 8), (int16_t)(i / 128 % 96 * 8), true, false);
        uint32_t size[] = {4, 4};
        xcb_configure_window(g_connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        std::string title = prefix + std::to_string(i);
        SetProperty(window, g_atoms[_NET_WM_NAME], g_atoms[UTF8_STRING], 8, title.data(), title.size());
        SetProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, "many\0Many\0", 10);
        xcb_map_window(g_connection, window);
        char id[16];
        snprintf(id, sizeof id, " 0x%x", window);
        ids += id;
    }
    Sync();
    Reply("ok%s", ids.c_str());
}

// Poses as a window manager: a check window that names itself, and a
// client list that frontly will read as it stands, gone windows and all.
static void FakeWindowManager(const std::vector<std::string>& fields)
{
    if (fields.size() == 2 && (fields[1] == "gone" || fields[1] == "off")) {
        if (g_fakeCheck)
            xcb_destroy_window(g_connection, g_fakeCheck);
        g_fakeCheck = 0;
        if (fields[1] == "off") {
            for (Atom atom : {_NET_SUPPORTING_WM_CHECK, _NET_CLIENT_LIST, _NET_CLIENT_LIST_STACKING, _NET_CURRENT_DESKTOP})
                xcb_delete_property(g_connection, g_screen->root, g_atoms[atom]);
        }
        Sync();
        return Reply("ok");
    }
    std::vector<xcb_window_t> clients;
    for (size_t i = 1; i < fields.size(); ++i)
        clients.push_back(ParseWindow(fields[i].c_str()));
    if (!g_fakeCheck) {
        g_fakeCheck = xcb_generate_id(g_connection);
        xcb_create_window(g_connection, XCB_COPY_FROM_PARENT, g_fakeCheck, g_screen->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, g_screen->root_visual, 0, NULL);
        SetProperty(g_fakeCheck, g_atoms[_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 32, &g_fakeCheck, 1);
        SetProperty(g_fakeCheck, g_atoms[_NET_WM_NAME], g_atoms[UTF8_STRING], 8, "fakewm", 6);
        SetProperty(g_screen->root, g_atoms[_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 32, &g_fakeCheck, 1);
        uint32_t desktop = 0;
        SetProperty(g_screen->root, g_atoms[_NET_CURRENT_DESKTOP], XCB_ATOM_CARDINAL, 32, &desktop, 1);
    }
    SetProperty(g_screen->root, g_atoms[_NET_CLIENT_LIST], XCB_ATOM_WINDOW, 32, clients.data(), clients.size());
    SetProperty(g_screen->root, g_atoms[_NET_CLIENT_LIST_STACKING], XCB_ATOM_WINDOW, 32, clients.data(),
                clients.size());
    Sync();
    Reply("ok");
}

// One step of the churn: a new window, and the oldest one destroyed.
static void Churn(void)
{
    xcb_window_t& slot = g_churn[g_churnNext];
    g_churnNext = (g_churnNext + 1) % CHURN_RING;
    if (slot)
        xcb_destroy_window(g_connection, slot);
    slot = CreateWindow(600, 400, false, false);
    SetProperty(slot, g_atoms[_NET_WM_NAME], g_atoms[UTF8_STRING], 8, g_churnTitle.data(), g_churnTitle.size());
    SetProperty(slot, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, g_churnTitle.data(), g_churnTitle.size());
    xcb_map_window(g_connection, slot);
    xcb_flush(g_connection);
}

static void StopChurn(void)
{
    g_churnTitle.clear();
    for (xcb_window_t& slot : g_churn) {
        if (slot)
            xcb_destroy_window(g_connection, slot);
        slot = 0;
    }
    Sync();
}

// Gives a window a new title in both of its title properties.
static void Retitle(xcb_window_t window, const std::string& hex)
{
    std::string title;
    if (!DecodeHex(hex.data(), hex.size(), &title))
        return Reply("error bad title");
    SetProperty(window, g_atoms[_NET_WM_NAME], g_atoms[UTF8_STRING], 8, title.data(), title.size());
    SetProperty(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.data(), title.size());
    Sync();
    Reply("ok");
}

static std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Answers once the window manager shows what was asked of it; without one,
// the server has done it already.
static void ReplyOnceShown(xcb_window_t window, bool (*done)(xcb_window_t), const char* what)
{
    if (g_managed && !WaitFor(window, done, false))
        return Reply("error 0x%x did not %s", window, what);
    Sync();
    Reply("ok");
}

// Carries out one command; returns false on quit.
static bool Execute(const std::string& line)
{
    std::vector<std::string> fields = SplitFields(line);
    if (fields.empty())
        return true;
    const std::string& command = fields[0];
    xcb_window_t window = fields.size() > 1 ? ParseWindow(fields[1].c_str()) : 0;

    if (command == "quit")
        return false;
    if (command == "window")
        MakeWindow(fields);
    else if (command == "windows" && fields.size() == 3) {
        std::string prefix;
        if (!DecodeHex(fields[2].data(), fields[2].size(), &prefix))
            Reply("error bad prefix");
        else
            MakeWindows(atoi(fields[1].c_str()), prefix);
    } else if (command == "activate" && window) {
        Activate(window);
        g_wantedActive = window;
        ReplyOnceShown(window, IsActive, "become active");
    } else if (command == "iconify" && window) {
        Iconify(window);
        ReplyOnceShown(window, IsIconic, "iconify");
    } else if (command == "withdraw" && window) {
        Withdraw(window);
        Sync();
        Reply("ok");
    } else if (command == "destroy" && window) {
        xcb_destroy_window(g_connection, window);
        Sync();
        Reply("ok");
    } else if (command == "title" && window && fields.size() == 3) {
        Retitle(window, fields[2]);
    } else if (command == "desktop" && fields.size() == 2) {
        g_wantedDesktop = atoi(fields[1].c_str());
        SendToRoot(g_screen->root, g_atoms[_NET_CURRENT_DESKTOP], (uint32_t)g_wantedDesktop, XCB_CURRENT_TIME, 0, 0);
        if (!WaitFor(g_screen->root, ShowsWantedDesktop, false))
            Reply("error desktop %d was not shown", g_wantedDesktop);
        else
            Reply("ok");
    } else if (command == "writedesktop" && window && fields.size() == 3) {
        uint32_t desktop = (uint32_t)strtoul(fields[2].c_str(), NULL, 0);
        SetProperty(window, g_atoms[_NET_WM_DESKTOP], XCB_ATOM_CARDINAL, 32, &desktop, 1);
        Sync();
        Reply("ok");
    } else if (command == "fakewm" && !g_managed)
        FakeWindowManager(fields);
    else if (command == "churn" && fields.size() == 2) {
        if (fields[1] == "stop")
            StopChurn();
        else if (!DecodeHex(fields[1].data(), fields[1].size(), &g_churnTitle))
            g_churnTitle.clear();
        Reply(g_churnTitle.empty() && fields[1] != "stop" ? "error bad title" : "ok");
    } else if (command == "messages") {
        Sync();
        Reply("ok%s%s", g_messages.empty() ? "" : " ", g_messages.c_str());
        g_messages.clear();
    } else if (command == "sync") {
        Sync();
        Reply("ok");
    } else
        Reply("error unknown command %s", command.c_str());
    return true;
}

// The program of --late: a window that appears some time after its
// program started, as a real program's does.
static int MapLate(int milliseconds, const char* hex, const char* file, bool retitled)
{
    std::string title;
    FILE* out = fopen(file, "w");
    if (!DecodeHex(hex, strlen(hex), &title) || !out)
        return 1;
    fprintf(out, "%d\n", (int)getpid());
    fflush(out);
    usleep((useconds_t)milliseconds * 1000);
    xcb_window_t window = CreateWindow(100, 100, true, false);
    SetProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, "late\0Late\0", 10);
    if (!retitled)
        SetProperty(window, g_atoms[_NET_WM_NAME], g_atoms[UTF8_STRING], 8, title.data(), title.size());
    xcb_map_window(g_connection, window);
    Sync();
    if (retitled) {
        usleep(300000);
        SetProperty(window, g_atoms[_NET_WM_NAME], g_atoms[UTF8_STRING], 8, title.data(), title.size());
        Sync();
    }
    fprintf(out, "0x%x %.6f\n", window, Now());
    fclose(out);
    for (double start = Now(); Now() - start < 60 && !xcb_connection_has_error(g_connection);) {
        pollfd fd = {xcb_get_file_descriptor(g_connection), POLLIN, 0};
        poll(&fd, 1, 1000);
        DrainEvents();
    }
    return 0;
}

int main(int argc, char** argv)
{
    g_managed = argc > 1 && !strcmp(argv[1], "--wm");
    bool late = (argc == 5 || argc == 6) && !strcmp(argv[1], "--late");
    int screenNumber;
    g_connection = xcb_connect(NULL, &screenNumber);
    if (xcb_connection_has_error(g_connection)) {
        fprintf(stderr, "testclient: cannot connect to the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(g_connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    g_screen = screens.data;
    InternAtoms();
    if (late)
        return MapLate(atoi(argv[2]), argv[3], argv[4], argc == 6 && !strcmp(argv[5], "retitled"));
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(g_connection, g_screen->root, XCB_CW_EVENT_MASK, &mask);
    Sync();
    Reply("ok");

    std::string input;
    char chunk[65536];
    bool running = true;
    double lastChurn = 0;
    while (running) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(g_connection), POLLIN, 0}};
        poll(fds, 2, g_churnTitle.empty() ? -1 : CHURN_MILLISECONDS);
        if (xcb_connection_has_error(g_connection))
            return 1;
        DrainEvents();
        if (fds[0].revents) {
            ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0)
                break;
            input.append(chunk, (size_t)got);
            size_t end;
            while (running && (end = input.find('\n')) != std::string::npos) {
                std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                running = Execute(line);
            }
        }
        if (!g_churnTitle.empty() && Now() - lastChurn >= CHURN_MILLISECONDS / 1000.0) {
            Churn();
            lastChurn = Now();
        }
    }
    xcb_disconnect(g_connection);
    return 0;
}
