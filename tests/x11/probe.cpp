// Probe: writes, as one JSON object on standard output, what the user of
// the display sees: the window manager (the name its check window gives
// itself, or null), the active window, the input focus, the current desktop,
// the window manager's client lists, the root's children (bottom to top),
// and for each window named on the command line its map state, whether it
// is override-redirect, its WM_STATE, _NET_WM_STATE and _NET_WM_DESKTOP,
// and its frame: its ancestor that is a child of the root, with how deep
// the window sits below that frame.
//
//   probe [WINDOW...]        windows as numbers (0x1c00003 or decimal)
//
// Absent properties are null. Requests go out in batches, each batch sent
// before its first reply is read, so that a probe takes a few round trips.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

#include <vector>

enum Atom {
    WM_STATE, UTF8_STRING, _NET_WM_NAME, _NET_WM_STATE, _NET_WM_DESKTOP, _NET_CURRENT_DESKTOP,
    _NET_NUMBER_OF_DESKTOPS, _NET_ACTIVE_WINDOW, _NET_SUPPORTING_WM_CHECK, _NET_CLIENT_LIST,
    _NET_CLIENT_LIST_STACKING, ATOM_COUNT
};

static const char* const ATOM_NAMES[ATOM_COUNT] = {
    "WM_STATE", "UTF8_STRING", "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_DESKTOP", "_NET_CURRENT_DESKTOP",
    "_NET_NUMBER_OF_DESKTOPS", "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
};

static xcb_connection_t* g_connection;
static xcb_window_t g_root;
static xcb_atom_t g_atoms[ATOM_COUNT];

// What the probe learns of one window.
struct WindowFacts {
    xcb_window_t window;
    bool exists;
    int mapState;                      // XCB_MAP_STATE_*, -1 when gone
    bool overrideRedirect;
    xcb_get_property_cookie_t wmState, netWmState, desktop;
    xcb_get_property_reply_t *wmStateReply, *netWmStateReply, *desktopReply;
    xcb_window_t frame;                // child of the root that holds it, 0 when gone
    int depth;                         // levels from the frame down to the window
    int frameMapState;
};

static xcb_get_property_cookie_t Ask(xcb_window_t window, xcb_atom_t property)
{
    return xcb_get_property(g_connection, 0, window, property, XCB_ATOM_ANY, 0, 1 << 20);
}

static xcb_get_property_reply_t* Answer(xcb_get_property_cookie_t cookie)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(g_connection, cookie, NULL);
    if (reply && reply->type == XCB_ATOM_NONE) {
        free(reply);
        return NULL;
    }
    return reply;
}

static int Count32(const xcb_get_property_reply_t* reply)
{
    return reply && reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
}

static const uint32_t* Values32(xcb_get_property_reply_t* reply)
{
    return static_cast<const uint32_t*>(xcb_get_property_value(reply));
}

static void PrintFirst32(const char* key, xcb_get_property_reply_t* reply)
{
    if (Count32(reply) >= 1)
        printf("\"%s\": %u", key, Values32(reply)[0]);
    else
        printf("\"%s\": null", key);
}

static void PrintList32(const char* key, xcb_get_property_reply_t* reply)
{
    if (!reply) {
        printf("\"%s\": null", key);
        return;
    }
    printf("\"%s\": [", key);
    for (int i = 0; i < Count32(reply); ++i)
        printf("%s%u", i ? ", " : "", Values32(reply)[i]);
    printf("]");
}

static void PrintString(const char* text, int length)
{
    putchar('"');
    for (int i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7f)
            printf("\\u%04x", c);
        else
            putchar(c);
    }
    putchar('"');
}

// Prints ", key: value" from the reply to cookie.
static void PrintRootProperty(const char* key, xcb_get_property_cookie_t cookie,
                              void (*print)(const char*, xcb_get_property_reply_t*))
{
    xcb_get_property_reply_t* reply = Answer(cookie);
    printf(", ");
    print(key, reply);
    free(reply);
}

// The names of the atoms in a _NET_WM_STATE, read with one round trip.
static void PrintAtomNames(xcb_get_property_reply_t* reply)
{
    if (!reply) {
        printf("null");
        return;
    }
    int count = Count32(reply);
    std::vector<xcb_get_atom_name_cookie_t> cookies((size_t)count);
    for (int i = 0; i < count; ++i)
        cookies[(size_t)i] = xcb_get_atom_name(g_connection, Values32(reply)[i]);
    printf("[");
    for (int i = 0; i < count; ++i) {
        xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(g_connection, cookies[(size_t)i], NULL);
        printf("%s", i ? ", " : "");
        if (name)
            PrintString(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
        else
            printf("null");
        free(name);
    }
    printf("]");
}

// Climbs from each window to the child of the root that holds it, one
// level of every window per round trip.
static void FindFrames(std::vector<WindowFacts>& facts)
{
    std::vector<xcb_window_t> at(facts.size());
    for (size_t i = 0; i < facts.size(); ++i)
        at[i] = facts[i].window;
    for (bool climbing = true; climbing;) {
        climbing = false;
        std::vector<xcb_query_tree_cookie_t> cookies(facts.size());
        for (size_t i = 0; i < facts.size(); ++i) {
            if (at[i])
                cookies[i] = xcb_query_tree(g_connection, at[i]);
        }
        for (size_t i = 0; i < facts.size(); ++i) {
            if (!at[i])
                continue;
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(g_connection, cookies[i], NULL);
            if (!tree) {
                facts[i].frame = 0;
                at[i] = 0;
            } else if (tree->parent == g_root || tree->parent == XCB_WINDOW_NONE) {
                facts[i].frame = at[i];
                at[i] = 0;
            } else {
                at[i] = tree->parent;
                ++facts[i].depth;
                climbing = true;
            }
            free(tree);
        }
    }
}

// A window's map state, or -1 when it is gone.
static int MapState(xcb_get_window_attributes_cookie_t cookie, bool* overrideRedirect)
{
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(g_connection, cookie, NULL);
    int state = attributes ? attributes->map_state : -1;
    if (overrideRedirect)
        *overrideRedirect = attributes && attributes->override_redirect;
    free(attributes);
    return state;
}

int main(int argc, char** argv)
{
    int screenNumber;
    g_connection = xcb_connect(NULL, &screenNumber);
    if (xcb_connection_has_error(g_connection)) {
        fprintf(stderr, "probe: cannot connect to the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(g_connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    g_root = screens.data->root;

    xcb_intern_atom_cookie_t atomCookies[ATOM_COUNT];
    for (int i = 0; i < ATOM_COUNT; ++i)
        atomCookies[i] = xcb_intern_atom(g_connection, 0, (uint16_t)strlen(ATOM_NAMES[i]), ATOM_NAMES[i]);
    for (int i = 0; i < ATOM_COUNT; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(g_connection, atomCookies[i], NULL);
        g_atoms[i] = reply ? reply->atom : (xcb_atom_t)XCB_ATOM_NONE;
        free(reply);
    }

    // The root and the windows asked about, all at once.
    xcb_get_property_cookie_t check = Ask(g_root, g_atoms[_NET_SUPPORTING_WM_CHECK]);
    xcb_get_property_cookie_t active = Ask(g_root, g_atoms[_NET_ACTIVE_WINDOW]);
    xcb_get_property_cookie_t current = Ask(g_root, g_atoms[_NET_CURRENT_DESKTOP]);
    xcb_get_property_cookie_t desktops = Ask(g_root, g_atoms[_NET_NUMBER_OF_DESKTOPS]);
    xcb_get_property_cookie_t clients = Ask(g_root, g_atoms[_NET_CLIENT_LIST]);
    xcb_get_property_cookie_t stacking = Ask(g_root, g_atoms[_NET_CLIENT_LIST_STACKING]);
    xcb_query_tree_cookie_t tree = xcb_query_tree(g_connection, g_root);
    xcb_get_input_focus_cookie_t focus = xcb_get_input_focus(g_connection);

    std::vector<WindowFacts> facts;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (int i = 1; i < argc; ++i) {
        WindowFacts fact;
        memset(&fact, 0, sizeof fact);
        fact.window = (xcb_window_t)strtoul(argv[i], NULL, 0);
        fact.wmState = Ask(fact.window, g_atoms[WM_STATE]);
        fact.netWmState = Ask(fact.window, g_atoms[_NET_WM_STATE]);
        fact.desktop = Ask(fact.window, g_atoms[_NET_WM_DESKTOP]);
        attributes.push_back(xcb_get_window_attributes(g_connection, fact.window));
        facts.push_back(fact);
    }

    // The window manager is there when its check window names itself.
    xcb_get_property_reply_t* checkReply = Answer(check);
    xcb_window_t checkWindow = Count32(checkReply) >= 1 ? Values32(checkReply)[0] : (xcb_window_t)XCB_WINDOW_NONE;
    free(checkReply);
    xcb_get_property_reply_t *selfCheck = NULL, *wmName = NULL;
    if (checkWindow) {
        xcb_get_property_cookie_t selfCookie = Ask(checkWindow, g_atoms[_NET_SUPPORTING_WM_CHECK]);
        xcb_get_property_cookie_t nameCookie = Ask(checkWindow, g_atoms[_NET_WM_NAME]);
        selfCheck = Answer(selfCookie);
        wmName = Answer(nameCookie);
    }
    printf("{\"wm\": ");
    if (Count32(selfCheck) >= 1 && Values32(selfCheck)[0] == checkWindow && wmName)
        PrintString(static_cast<const char*>(xcb_get_property_value(wmName)), xcb_get_property_value_length(wmName));
    else
        printf("null");
    free(selfCheck);
    free(wmName);

    PrintRootProperty("active", active, PrintFirst32);
    PrintRootProperty("current_desktop", current, PrintFirst32);
    PrintRootProperty("desktops", desktops, PrintFirst32);
    PrintRootProperty("client_list", clients, PrintList32);
    PrintRootProperty("stacking", stacking, PrintList32);

    xcb_query_tree_reply_t* rootTree = xcb_query_tree_reply(g_connection, tree, NULL);
    printf(", \"root_children\": [");
    if (rootTree) {
        xcb_window_t* children = xcb_query_tree_children(rootTree);
        for (int i = 0; i < xcb_query_tree_children_length(rootTree); ++i)
            printf("%s%u", i ? ", " : "", children[i]);
    }
    printf("]");
    free(rootTree);

    xcb_get_input_focus_reply_t* focusReply = xcb_get_input_focus_reply(g_connection, focus, NULL);
    printf(", \"focus\": %u", focusReply ? focusReply->focus : 0);
    free(focusReply);

    for (size_t i = 0; i < facts.size(); ++i) {
        facts[i].wmStateReply = Answer(facts[i].wmState);
        facts[i].netWmStateReply = Answer(facts[i].netWmState);
        facts[i].desktopReply = Answer(facts[i].desktop);
        facts[i].mapState = MapState(attributes[i], &facts[i].overrideRedirect);
        facts[i].exists = facts[i].mapState >= 0;
    }
    FindFrames(facts);
    std::vector<xcb_get_window_attributes_cookie_t> frameAttributes;
    for (const WindowFacts& fact : facts)
        frameAttributes.push_back(xcb_get_window_attributes(g_connection, fact.frame ? fact.frame : g_root));
    for (size_t i = 0; i < facts.size(); ++i)
        facts[i].frameMapState = facts[i].frame ? MapState(frameAttributes[i], NULL) : -1;

    printf(", \"windows\": {");
    for (size_t i = 0; i < facts.size(); ++i) {
        WindowFacts& fact = facts[i];
        printf("%s\"%u\": {\"exists\": %s, \"map_state\": %d, \"override_redirect\": %s, ", i ? ", " : "",
               fact.window, fact.exists ? "true" : "false", fact.mapState, fact.overrideRedirect ? "true" : "false");
        PrintFirst32("wm_state", fact.wmStateReply);
        printf(", \"net_wm_state\": ");
        PrintAtomNames(fact.netWmStateReply);
        printf(", ");
        PrintFirst32("desktop", fact.desktopReply);
        printf(", \"frame\": %u, \"depth\": %d, \"frame_map_state\": %d}", fact.frame, fact.depth,
               fact.frameMapState);
        free(fact.wmStateReply);
        free(fact.netWmStateReply);
        free(fact.desktopReply);
    }
    printf("}}\n");
    xcb_disconnect(g_connection);
    return 0;
}
