// GNOME Shell over the session bus, through libdbus-1: the library loaded
// at run time, the connection, and calls of the Shell that wait for its
// answer. The D-Bus client is loaded only for GNOME: linked into frontly,
// libdbus-1 and the libraries it pulls in would cost every X11 and Wayland
// run about a millisecond of start-up.
#ifndef FRONTLY_GNOME_BUS_H
#define FRONTLY_GNOME_BUS_H

#include <dbus/dbus.h>

// The Shell answers between frames; one that has not answered in this time
// is hung, and an error beats a key that seems to do nothing for the 25 s
// of libdbus's default.
#define SHELL_TIMEOUT_MS 5000
// GNOME Shell 43's GJS drops, unanswered, the method calls that come while
// its garbage collector sweeps ("Attempting to call back into JSAPI during
// the sweeping phase of GC"). The sweep goes on between slices of work, and
// when no other JavaScript runs the next slice may be seconds away: with
// 100 windows and presses back to back, a sweep came every 10 s and held
// every call for up to 6.2 s. Each method of the extension may be called
// twice to no harm, so a call not answered in SHELL_RETRY_MS more than it
// asks for is made again, until SHELL_SWEEP_MS is up, past the next of
// those sweeps.
#define SHELL_RETRY_MS 1000
#define SHELL_SWEEP_MS 11000

// The libdbus-1 functions called, found by LoadLibdbus: g_dbus.bus_register
// is dbus_bus_register.
#define LIBDBUS_FUNCTIONS(F)                                                                   \
    F(address_escape_value)                                                                    \
    F(bus_register)                                                                            \
    F(connection_open_private)                                                                 \
    F(connection_send_with_reply_and_block)                                                    \
    F(error_free)                                                                              \
    F(error_init)                                                                              \
    F(free)                                                                                    \
    F(message_append_args_valist)                                                              \
    F(message_copy)                                                                            \
    F(message_get_args)                                                                        \
    F(message_has_signature)                                                                   \
    F(message_iter_get_arg_type)                                                               \
    F(message_iter_get_basic)                                                                  \
    F(message_iter_get_element_count)                                                          \
    F(message_iter_init)                                                                       \
    F(message_iter_next)                                                                       \
    F(message_iter_recurse)                                                                    \
    F(message_new_method_call)                                                                 \
    F(message_set_auto_start)                                                                  \
    F(message_unref)

struct Libdbus {
#define DECLARE_FUNCTION(name) decltype(&dbus_##name) name;
    LIBDBUS_FUNCTIONS(DECLARE_FUNCTION)
#undef DECLARE_FUNCTION
};
extern Libdbus g_dbus;

// Finds libdbus-1 and the functions of it that are called; false when
// either is missing.
bool LoadLibdbus(void);
// Connects to the session bus, the one every call goes through; false,
// with the error where libdbus gives one, when there is none.
bool ConnectSessionBus(DBusError* error);
// A call of one of the Shell's methods, with the arguments given as
// dbus_message_append_args takes them; never null.
DBusMessage* NewCall(const char* path, const char* interface, const char* method, int firstType, ...);
// Makes the call, which it takes, and waits up to timeout milliseconds for
// its reply; null on an error.
DBusMessage* Call(DBusMessage* call, int timeout, DBusError* error);
// Makes a call of frontly's extension, which answers within wait
// milliseconds when the Shell is not busy, and again while it goes
// unanswered.
DBusMessage* CallExtension(DBusMessage* call, int wait, DBusError* error);

bool IsError(const DBusError* error, const char* name);
// What a Shell answers for a method or object that the extension it runs
// does not have.
bool IsUnknown(const DBusError* error);
// No Shell owns its name on the bus.
bool IsNoShell(const DBusError* error);

#endif
