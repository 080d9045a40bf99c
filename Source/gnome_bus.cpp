// GNOME Shell over the session bus, through libdbus-1 (gnome_bus.h).
#include <dlfcn.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "failure.h"
#include "gnome_bus.h"

// Loads libdbus at run time, opens a private session bus connection and sends method calls to
// GNOME Shell over it. LoadLibdbus has to succeed first, since the rest goes through g_dbus;
// ConnectSessionBus then sets the connection that Call sends on. A message from NewCall is used up
// by Call or CallExtension, and the error they leave is sorted by IsUnknown and IsNoShell.
#define SHELL_BUS_NAME "org.gnome.Shell"

Libdbus g_dbus;
static DBusConnection* g_connection;

bool LoadLibdbus(void)
{
    // The handle stays open because g_dbus points into the library.
    void* library = dlopen("libdbus-1.so.3", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return false;
#define LOAD_FUNCTION(name)                                                                     \
    g_dbus.name = reinterpret_cast<decltype(g_dbus.name)>(dlsym(library, "dbus_" #name));       \
    if (!g_dbus.name)                                                                           \
        return false;
    LIBDBUS_FUNCTIONS(LOAD_FUNCTION)
#undef LOAD_FUNCTION
    return true;
}

// As libdbus would, but never by autolaunch, which would start a bus of its
// own: DBUS_SESSION_BUS_ADDRESS, else the user bus at $XDG_RUNTIME_DIR/bus.
bool ConnectSessionBus(DBusError* error)
{
    // An address escapes each byte of the path in at most three.
    char userBus[sizeof "unix:path=" + 3 * PATH_MAX];
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        char path[PATH_MAX];
        struct stat info;
        // A path cut short by snprintf is refused too. False here leaves the error unset.
        if (!runtime || !*runtime || (size_t)snprintf(path, sizeof path, "%s/bus", runtime) >= sizeof path ||
            stat(path, &info) != 0 || !S_ISSOCK(info.st_mode))
            return false;
        char* escaped = g_dbus.address_escape_value(path);
        if (!escaped)
            return false;
        snprintf(userBus, sizeof userBus, "unix:path=%s", escaped);
        g_dbus.free(escaped);
        address = userBus;
    }
    // A connection opened by address must register with the bus before it can call anyone.
    g_connection = g_dbus.connection_open_private(address, error);
    return g_connection && g_dbus.bus_register(g_connection, error);
}

// The variable arguments are libdbus's: a type, then the value's address, ending with
// DBUS_TYPE_INVALID.
DBusMessage* NewCall(const char* path, const char* interface, const char* method, int firstType, ...)
{
    DBusMessage* call = g_dbus.message_new_method_call(SHELL_BUS_NAME, path, interface, method);
    va_list args;
    va_start(args, firstType);
    bool appended = call && g_dbus.message_append_args_valist(call, firstType, args);
    va_end(args);
    if (!appended)
        Fail("out of memory calling GNOME Shell's %s", method);
    return call;
}

// Takes over the caller's reference to the message. An error reply comes back as null with the
// error filled.
DBusMessage* Call(DBusMessage* call, int timeout, DBusError* error)
{
    g_dbus.message_set_auto_start(call, FALSE);
    DBusMessage* reply = g_dbus.connection_send_with_reply_and_block(g_connection, call, timeout, error);
    g_dbus.message_unref(call);
    return reply;
}

bool IsError(const DBusError* error, const char* name)
{
    return error->name && !strcmp(error->name, name);
}

DBusMessage* CallExtension(DBusMessage* call, int wait, DBusError* error)
{
    for (int waited = 0;; waited += SHELL_RETRY_MS) {
        // The last try waits out the rest of SHELL_SWEEP_MS; a wait is
        // tried twice at most, since each try takes its whole time.
        bool last = waited + SHELL_RETRY_MS >= SHELL_SWEEP_MS || (wait && waited);
        // Call drops its message, so a copy is made beforehand for the next try.
        DBusMessage* again = last ? NULL : g_dbus.message_copy(call);
        if (!last && !again)
            Fail("out of memory calling GNOME Shell");
        // If, say, the retry were 100 and the sweep 250, a zero wait would give tries of 100, 100
        // and 50.
        DBusMessage* reply = Call(call, wait + (last ? SHELL_SWEEP_MS - waited : SHELL_RETRY_MS), error);
        if (last || reply || !IsError(error, DBUS_ERROR_NO_REPLY)) {
            if (again)
                g_dbus.message_unref(again);
            return reply;
        }
        // libdbus needs an unset error for the next call.
        g_dbus.error_free(error);
        call = again;
    }
}

bool IsUnknown(const DBusError* error)
{
    return IsError(error, DBUS_ERROR_UNKNOWN_METHOD) || IsError(error, DBUS_ERROR_UNKNOWN_OBJECT) ||
           IsError(error, DBUS_ERROR_UNKNOWN_INTERFACE);
}

// Here nobody owns the Shell's name, whereas IsUnknown means something answered.
bool IsNoShell(const DBusError* error)
{
    return IsError(error, DBUS_ERROR_SERVICE_UNKNOWN) || IsError(error, DBUS_ERROR_NAME_HAS_NO_OWNER);
}
