// Floor on GNOME: the least that a program must do to list the windows
// through frontly's Shell extension with libdbus-1, the library frontly
// uses, built like frontly: connect to the session bus, register (Hello),
// and make one call of the extension's List, without reading the list.
// With cycle, the least that --cycle must do: one Snapshot, which tells the
// focus with the windows, read for the topmost window whose title starts
// with the prefix and that has not the focus, then its Activate.
//
//   floor_dbus [connect | cycle PREFIX]    connect: the connection and Hello only
#include <stdlib.h>
#include <string.h>

#include <dbus/dbus.h>

// Calls a method of the extension, with an id when one is given.
static DBusMessage* CallWindows(DBusConnection* connection, const char* method, const dbus_uint64_t* id)
{
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* call = dbus_message_new_method_call("org.gnome.Shell", "/invalid/frontly/Windows1",
                                                     "invalid.frontly.Windows1", method);
    if (!call || (id && !dbus_message_append_args(call, DBUS_TYPE_UINT64, id, DBUS_TYPE_INVALID)))
        return NULL;
    dbus_message_set_auto_start(call, FALSE);
    return dbus_connection_send_with_reply_and_block(connection, call, 5000, &error);
}

// The topmost window of the snapshot whose title starts with prefix and
// that has not the focus; 0 when there is none.
static dbus_uint64_t OtherWindow(DBusMessage* snapshot, const char* prefix)
{
    DBusMessageIter arguments, list, fields;
    dbus_message_iter_init(snapshot, &arguments);
    dbus_message_iter_recurse(&arguments, &list);
    dbus_message_iter_next(&arguments);
    dbus_uint64_t focus, found = 0;
    dbus_message_iter_get_basic(&arguments, &focus);
    for (; !found && dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list)) {
        dbus_uint64_t id;
        const char* title;
        dbus_message_iter_recurse(&list, &fields);
        dbus_message_iter_get_basic(&fields, &id);
        dbus_message_iter_next(&fields);
        dbus_message_iter_get_basic(&fields, &title);
        if (id != focus && !strncmp(title, prefix, strlen(prefix)))
            found = id;
    }
    return found;
}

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

    if (argc == 3 && !strcmp(argv[1], "cycle")) {
        DBusMessage* snapshot = CallWindows(connection, "Snapshot", NULL);
        if (!snapshot || !dbus_message_has_signature(snapshot, "a(tssbbiu)tii"))
            return 1;
        dbus_uint64_t id = OtherWindow(snapshot, argv[2]);
        return id && CallWindows(connection, "Activate", &id) ? 0 : 1;
    }
    DBusMessage* reply = CallWindows(connection, "List", NULL);
    return reply && dbus_message_has_signature(reply, "a(tssbbiu)") ? 0 : 1;
}
