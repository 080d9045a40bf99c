// Floors on X11: the least that a program must do to answer a query, built
// like frontly. It connects, reads the window manager's stacking list and,
// for a query, one property a window, every request sent before the first
// reply is awaited; top-class reads the class of the window on top alone,
// the least a class query needs when its match is there, and
// top-class-activate then asks the window manager to activate that window
// and waits until the server has read the request, as any activation must;
// titles-activate does the same after reading every title.
// For the breakdown of a run's cost, it also only connects (the setup and
// authentication), or connects and makes twenty round trips.
//
//   floor_x11 connect | roundtrips | list | titles | classes | both | top-class | top-class-activate |
//             titles-activate
#include <stdlib.h>
#include <string.h>

#include <xcb/xcb.h>

// Round trips of the roundtrips mode: enough that their cost stands out of
// the noise of a run.
#define ROUND_TRIPS 20

static xcb_intern_atom_cookie_t SendIntern(xcb_connection_t* connection, const char* name)
{
    return xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
}

static xcb_atom_t Intern(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    bool titlesActivate = !strcmp(argv[1], "titles-activate");
    bool titles = !strcmp(argv[1], "titles") || !strcmp(argv[1], "both") || titlesActivate;
    bool activate = !strcmp(argv[1], "top-class-activate") || titlesActivate;
    bool topClass = !strcmp(argv[1], "top-class") || !strcmp(argv[1], "top-class-activate");
    bool classes = !strcmp(argv[1], "classes") || !strcmp(argv[1], "both") || topClass;

    int screen;
    xcb_connection_t* connection = xcb_connect(NULL, &screen);
    if (xcb_connection_has_error(connection))
        return 1;
    if (!strcmp(argv[1], "connect"))
        return 0;
    if (!strcmp(argv[1], "roundtrips")) {
        for (int i = 0; i < ROUND_TRIPS; ++i)
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
        return 0;
    }

    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_intern_atom_cookie_t stackingCookie = SendIntern(connection, "_NET_CLIENT_LIST_STACKING");
    xcb_intern_atom_cookie_t nameCookie = SendIntern(connection, "_NET_WM_NAME");
    xcb_intern_atom_cookie_t utf8Cookie = SendIntern(connection, "UTF8_STRING");
    xcb_intern_atom_cookie_t activeCookie = SendIntern(connection, "_NET_ACTIVE_WINDOW");
    xcb_atom_t stacking = Intern(connection, stackingCookie);
    xcb_atom_t name = Intern(connection, nameCookie);
    xcb_atom_t utf8 = Intern(connection, utf8Cookie);
    xcb_atom_t active = Intern(connection, activeCookie);

    xcb_get_property_reply_t* list = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, stacking, XCB_ATOM_WINDOW, 0, UINT32_MAX / 4), NULL);
    if (!list)
        return 1;
    int count = xcb_get_property_value_length(list) / 4;
    xcb_window_t* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));

    xcb_get_property_cookie_t* cookies =
        static_cast<xcb_get_property_cookie_t*>(calloc(size_t(count) * 2 + 1, sizeof *cookies));
    int sent = 0;
    // The stacking list runs from the bottom up.
    int first = topClass && count > 0 ? count - 1 : 0;
    for (int i = first; i < count; ++i) {
        if (classes)
            cookies[sent++] = xcb_get_property(connection, 0, windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 32);
        if (titles)
            cookies[sent++] = xcb_get_property(connection, 0, windows[i], name, utf8, 0, 32);
    }
    for (int i = 0; i < sent; ++i)
        free(xcb_get_property_reply(connection, cookies[i], NULL));
    free(cookies);
    if (activate && count > 0) {
        xcb_client_message_event_t message;
        memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = windows[count - 1];
        message.type = active;
        message.data.data32[0] = 2;  // from a pager
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
    }
    free(list);
    return 0;
}
