// What a desktop shows beside the user's windows, for the X11 benchmark: a
// panel (a dock along the top edge, with its strut) and a keep-above
// window, each mapped with its type or state already set, as a panel and a
// sticky note map theirs. Once the window manager manages both, it prints
// "ok PANEL ABOVE" (their ids), and keeps them until its standard input
// closes.
//
//   panel_x11
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <xcb/xcb.h>

enum Atom {
    WM_STATE, UTF8_STRING, _NET_WM_NAME, _NET_WM_WINDOW_TYPE, _NET_WM_WINDOW_TYPE_DOCK, _NET_WM_STATE,
    _NET_WM_STATE_ABOVE, _NET_WM_STRUT, _NET_WM_STRUT_PARTIAL, ATOM_COUNT
};

static const char* const ATOM_NAMES[ATOM_COUNT] = {
    "WM_STATE", "UTF8_STRING", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE", "_NET_WM_STRUT", "_NET_WM_STRUT_PARTIAL",
};

// The height of a typical panel.
#define PANEL_HEIGHT 24
// How long the window manager may take to manage both windows: 10 s.
#define MANAGE_TRIES 500
#define MANAGE_WAIT_NS 20000000

static xcb_connection_t* g_connection;
static xcb_screen_t* g_screen;
static xcb_atom_t g_atoms[ATOM_COUNT];

static void InternAtoms(void)
{
    xcb_intern_atom_cookie_t cookies[ATOM_COUNT];
    for (int i = 0; i < ATOM_COUNT; ++i)
        cookies[i] = xcb_intern_atom(g_connection, 0, uint16_t(strlen(ATOM_NAMES[i])), ATOM_NAMES[i]);
    for (int i = 0; i < ATOM_COUNT; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(g_connection, cookies[i], NULL);
        g_atoms[i] = reply ? reply->atom : XCB_NONE;
        free(reply);
    }
}

static void SetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, const void* data,
                        uint32_t count)
{
    xcb_change_property(g_connection, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
}

// Creates a top-level window with a title and a class (instance and class
// name, each NUL-terminated, length bytes in all); maps nothing.
static xcb_window_t CreateWindow(int16_t x, int16_t y, uint16_t width, uint16_t height, const char* title,
                                 const char* classNames, uint32_t length)
{
    xcb_window_t window = xcb_generate_id(g_connection);
    uint32_t background = g_screen->white_pixel;
    xcb_create_window(g_connection, XCB_COPY_FROM_PARENT, window, g_screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, g_screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    SetProperty(window, g_atoms[_NET_WM_NAME], g_atoms[UTF8_STRING], 8, title, uint32_t(strlen(title)));
    SetProperty(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title, uint32_t(strlen(title)));
    SetProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, classNames, length);
    return window;
}

// A window manager gives each window it manages a WM_STATE.
static bool IsManaged(xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        g_connection, xcb_get_property(g_connection, 0, window, g_atoms[WM_STATE], g_atoms[WM_STATE], 0, 2), NULL);
    bool managed = reply && xcb_get_property_value_length(reply) > 0;
    free(reply);
    return managed;
}

int main()
{
    g_connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(g_connection)) {
        printf("error cannot connect\n");
        return 1;
    }
    g_screen = xcb_setup_roots_iterator(xcb_get_setup(g_connection)).data;
    InternAtoms();

    uint16_t width = g_screen->width_in_pixels;
    xcb_window_t panel = CreateWindow(0, 0, width, PANEL_HEIGHT, "Fb Panel", "fbpanel\0FbPanel", 16);
    SetProperty(panel, g_atoms[_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32, &g_atoms[_NET_WM_WINDOW_TYPE_DOCK], 1);
    const uint32_t strut[12] = {0, 0, PANEL_HEIGHT, 0, 0, 0, 0, 0, 0, uint32_t(width - 1), 0, 0};
    SetProperty(panel, g_atoms[_NET_WM_STRUT], XCB_ATOM_CARDINAL, 32, strut, 4);
    SetProperty(panel, g_atoms[_NET_WM_STRUT_PARTIAL], XCB_ATOM_CARDINAL, 32, strut, 12);

    xcb_window_t above = CreateWindow(100, 100, 200, 150, "Fb Keep Above", "fbabove\0FbAbove", 16);
    SetProperty(above, g_atoms[_NET_WM_STATE], XCB_ATOM_ATOM, 32, &g_atoms[_NET_WM_STATE_ABOVE], 1);

    xcb_map_window(g_connection, panel);
    xcb_map_window(g_connection, above);
    xcb_flush(g_connection);
    const timespec pause = {0, MANAGE_WAIT_NS};
    int tries = 0;
    while (!(IsManaged(panel) && IsManaged(above))) {
        if (++tries == MANAGE_TRIES) {
            printf("error not managed\n");
            return 1;
        }
        nanosleep(&pause, NULL);
    }
    printf("ok 0x%x 0x%x\n", panel, above);
    fflush(stdout);

    // The windows go with the connection, when standard input closes.
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    xcb_disconnect(g_connection);
    return 0;
}
