// The same call as floor_dbus through GDBus (gio), to show what the choice
// of library costs: connect to the session bus, register, and one call of
// the extension's List, without reading the list.
#include <gio/gio.h>

int main()
{
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
    if (!connection)
        return 1;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.gnome.Shell", "/invalid/frontly/Windows1",
                                                  "invalid.frontly.Windows1", "List", NULL,
                                                  G_VARIANT_TYPE("(a(tssbbiu))"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  5000, NULL, NULL);
    return reply ? 0 : 1;
}
