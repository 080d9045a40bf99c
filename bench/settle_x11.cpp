// Settles an X11 desktop between two timed runs: makes a window of its own,
// unmapped, asks the window manager for its frame's extents, and waits until
// the manager has written them. The manager handles what it is sent in
// order, so by then it has done whatever the run before asked of it, and
// the next run does not share the server with that work; the request
// changes no window the manager manages. Gives up after a second.
//
//   settle_x11
#include <poll.h>
#include <stdlib.h>
#include <string.h>

#include <xcb/xcb.h>

int main(void)
{
    int screen;
    xcb_connection_t* connection = xcb_connect(NULL, &screen);
    if (xcb_connection_has_error(connection))
        return 1;
    const char* name = "_NET_REQUEST_FRAME_EXTENTS";
    xcb_intern_atom_cookie_t requestCookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    name = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_cookie_t extentsCookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* request = xcb_intern_atom_reply(connection, requestCookie, NULL);
    xcb_intern_atom_reply_t* extents = xcb_intern_atom_reply(connection, extentsCookie, NULL);
    if (!request || !extents)
        return 1;

    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_window_t window = xcb_generate_id(connection);
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t message;
    memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request->atom;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    pollfd readable = {xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(connection))) {
            bool settled = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                           reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == extents->atom;
            free(event);
            if (settled)
                return 0;
        }
        if (xcb_connection_has_error(connection) || poll(&readable, 1, 1000) <= 0)
            return 1;
    }
}
