// Floor on GNOME: the least that a program must do to list the windows
// through frontly's Shell extension with libdbus-1, the library frontly
// uses, built like frontly: connect to the session bus, register (Hello),
// and make one call of the extension's List, without reading the list.
//
//   floor_dbus [connect]    connect: the connection and Hello only
#include <stdlib.h>
#include <string.h>

#include <dbus/dbus.h>

int main(int argc, char** argv)
{
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address)
        return 1;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address, &error);
    if (!connection || !dbus_bus_register(connection, &error))
        return 1;
    if (argc == 2 && !strcmp(argv[1], "connect"))
        return 0;

    DBusMessage* call = dbus_message_new_method_call("org.gnome.Shell", "/invalid/frontly/Windows1",
                                                     "invalid.frontly.Windows1", "List");
    if (!call)
        return 1;
    dbus_message_set_auto_start(call, FALSE);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 5000, &error);
    return reply && dbus_message_has_signature(reply, "a(tssbbiu)") ? 0 : 1;
}
