// Floor: a program that starts and exits, like floor_start, but linked with
// one of frontly's libraries (with what that library needs): the difference
// is what loading it costs at start. The build names the library:
// FLOOR_XCB (libxcb), FLOOR_WAYLAND (libwayland-client) or FLOOR_DBUS
// (libdbus-1, which frontly loads only when it tries GNOME).
#if defined(FLOOR_XCB)
#include <xcb/xcb.h>
#define LIBRARY_FUNCTION xcb_connect
#elif defined(FLOOR_WAYLAND)
#include <wayland-client.h>
#define LIBRARY_FUNCTION wl_display_connect
#else
#include <dbus/dbus.h>
#define LIBRARY_FUNCTION dbus_connection_open_private
#endif

int main()
{
    // Never called: the reference keeps the library among those loaded.
    decltype(&LIBRARY_FUNCTION) volatile keep = &LIBRARY_FUNCTION;
    (void)keep;
    return 0;
}
