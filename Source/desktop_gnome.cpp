// The GNOME Shell desktop. GNOME lets no client list or activate another
// client's windows, so frontly's own Shell extension does it and answers
// on the session bus, under the Shell's name: one call lists the windows
// the user could switch to, topmost first, and one activates a window by
// its id. The D-Bus client is libdbus-1, loaded only here: linked into
// frontly, it and the libraries it pulls in would cost every X11 and
// Wayland run about a millisecond of start-up.
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "desktop.h"
#include "failure.h"

#define SHELL_BUS_NAME "org.gnome.Shell"
#define WINDOWS_PATH "/invalid/frontly/Windows1"
#define WINDOWS_INTERFACE "invalid.frontly.Windows1"
#define WINDOWS_SIGNATURE "a(tssbbiu)"
#define NO_SUCH_WINDOW WINDOWS_INTERFACE ".Error.NoSuchWindow"

// The Shell answers between frames; one that has not answered in this time
// is hung, and an error beats a key that seems to do nothing for the 25 s
// of libdbus's default.
#define SHELL_TIMEOUT_MS 5000

// The libdbus-1 functions called, found by LoadLibdbus: g_dbus.bus_register
// is dbus_bus_register.
#define LIBDBUS_FUNCTIONS(F)                                                                   \
    F(address_escape_value)                                                                    \
    F(bus_register)                                                                            \
    F(connection_open_private)                                                                 \
    F(connection_send_with_reply_and_block)                                                    \
    F(error_init)                                                                              \
    F(free)                                                                                    \
    F(message_append_args)                                                                     \
    F(message_has_signature)                                                                   \
    F(message_iter_get_basic)                                                                  \
    F(message_iter_get_element_count)                                                          \
    F(message_iter_init)                                                                       \
    F(message_iter_next)                                                                       \
    F(message_iter_recurse)                                                                    \
    F(message_new_method_call)                                                                 \
    F(message_set_auto_start)                                                                  \
    F(message_unref)

static struct {
#define DECLARE_FUNCTION(name) decltype(&dbus_##name) name;
    LIBDBUS_FUNCTIONS(DECLARE_FUNCTION)
#undef DECLARE_FUNCTION
} g_dbus;

// One window of the list. The texts point into the list's reply, which is
// kept until the process ends.
struct ShellWindow {
    dbus_uint64_t id;
    const char* title;
    const char* wmClass;
    dbus_bool_t minimised;
    dbus_bool_t maximised;
};

static DBusConnection* g_connection;
static ShellWindow* g_windows;  // HWND n is g_windows[n - 1]
static int g_windowCount;

// Finds libdbus-1 and the functions of it that are called; false when
// either is missing.
static bool LoadLibdbus(void)
{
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

// XDG_CURRENT_DESKTOP is a list such as "ubuntu:GNOME"; GNOME is one entry.
bool IsGnomeOnWayland(void)
{
    const char* type = getenv("XDG_SESSION_TYPE");
    const char* desktops = getenv("XDG_CURRENT_DESKTOP");
    if (!type || strcmp(type, "wayland") || !desktops)
        return false;
    for (const char* entry = desktops;; ++entry) {
        size_t length = strcspn(entry, ":");
        if (length == 5 && !strncasecmp(entry, "GNOME", 5))
            return true;
        entry += length;
        if (!*entry)
            return false;
    }
}

[[noreturn]] static void FailExtensionNotEnabled(void)
{
    Fail("the Frontly GNOME Shell extension is not enabled; enable it with 'gnome-extensions enable %s' "
         "(after installing it, log out and in again first)",
         FRONTLY_GNOME_UUID);
}

// Connects to the session bus as libdbus would, but never by autolaunch,
// which would start a bus of its own: DBUS_SESSION_BUS_ADDRESS, else the
// user bus at $XDG_RUNTIME_DIR/bus. Returns null when there is none.
static DBusConnection* ConnectSessionBus(DBusError* error)
{
    // An address escapes each byte of the path in at most three.
    char userBus[sizeof "unix:path=" + 3 * PATH_MAX];
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        char path[PATH_MAX];
        struct stat info;
        if (!runtime || !*runtime || (size_t)snprintf(path, sizeof path, "%s/bus", runtime) >= sizeof path ||
            stat(path, &info) != 0 || !S_ISSOCK(info.st_mode))
            return NULL;
        char* escaped = g_dbus.address_escape_value(path);
        if (!escaped)
            return NULL;
        snprintf(userBus, sizeof userBus, "unix:path=%s", escaped);
        g_dbus.free(escaped);
        address = userBus;
    }
    DBusConnection* connection = g_dbus.connection_open_private(address, error);
    if (connection && !g_dbus.bus_register(connection, error))
        return NULL;
    return connection;
}

// Makes a call to the extension and waits for its reply, which is null on
// an error. The bus is told never to start a Shell to answer it.
static DBusMessage* CallWindows(const char* method, DBusMessage* call, DBusError* error)
{
    if (!call)
        Fail("out of memory calling GNOME Shell's %s", method);
    g_dbus.message_set_auto_start(call, FALSE);
    DBusMessage* reply =
        g_dbus.connection_send_with_reply_and_block(g_connection, call, SHELL_TIMEOUT_MS, error);
    g_dbus.message_unref(call);
    return reply;
}

// Keeps the windows of the list, in its order.
static void ReadWindows(DBusMessage* reply)
{
    if (!g_dbus.message_has_signature(reply, WINDOWS_SIGNATURE))
        Fail("the Frontly GNOME Shell extension answered with a list that this frontly cannot read");
    DBusMessageIter arguments, list, fields;
    g_dbus.message_iter_init(reply, &arguments);
    int count = g_dbus.message_iter_get_element_count(&arguments);
    // One more than needed, so that an empty list is no failure.
    g_windows = static_cast<ShellWindow*>(calloc((size_t)count + 1, sizeof *g_windows));
    if (!g_windows)
        Fail("out of memory for a list of %d windows", count);
    g_dbus.message_iter_recurse(&arguments, &list);
    for (g_windowCount = 0; g_windowCount < count; ++g_windowCount) {
        ShellWindow* window = &g_windows[g_windowCount];
        // The signature was checked, so each entry has these fields in this
        // order; the workspace and the stacking place that follow are for
        // other readers, since the list comes topmost first.
        g_dbus.message_iter_recurse(&list, &fields);
        g_dbus.message_iter_get_basic(&fields, &window->id);
        g_dbus.message_iter_next(&fields);
        g_dbus.message_iter_get_basic(&fields, &window->title);
        g_dbus.message_iter_next(&fields);
        g_dbus.message_iter_get_basic(&fields, &window->wmClass);
        g_dbus.message_iter_next(&fields);
        g_dbus.message_iter_get_basic(&fields, &window->minimised);
        g_dbus.message_iter_next(&fields);
        g_dbus.message_iter_get_basic(&fields, &window->maximised);
        g_dbus.message_iter_next(&list);
    }
}

// Null for a window that is not in the list.
static const ShellWindow* FindWindow(HWND window)
{
    intptr_t number = (intptr_t)window;
    return number >= 1 && number <= g_windowCount ? &g_windows[number - 1] : NULL;
}

// Copies what fits of text, as the Win32 reads do; returns the bytes copied.
static int CopyText(const char* text, LPSTR buffer, int size)
{
    if (size <= 0)
        return 0;
    if (!text)
        text = "";
    size_t length = strnlen(text, (size_t)size - 1);
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    return (int)length;
}

static BOOL GnomeEnumWindows(WNDENUMPROC enumProc, LPARAM context)
{
    for (intptr_t number = 1; number <= g_windowCount; ++number) {
        if (!enumProc((HWND)number, context))
            break;
    }
    return TRUE;
}

static int GnomeGetClassNameA(HWND window, LPSTR names, int size)
{
    const ShellWindow* found = FindWindow(window);
    return CopyText(found ? found->wmClass : NULL, names, size);
}

static int GnomeGetWindowTextA(HWND window, LPSTR title, int size)
{
    const ShellWindow* found = FindWindow(window);
    return CopyText(found ? found->title : NULL, title, size);
}

// The extension lists only windows that the user could switch to.
static BOOL GnomeIsWindowVisible(HWND window)
{
    return FindWindow(window) != NULL;
}

static BOOL GnomeGetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    const ShellWindow* found = FindWindow(window);
    if (!found)
        return FALSE;
    placement->showCmd = found->minimised ? SW_SHOWMINIMIZED : found->maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->flags = found->maximised ? WPF_RESTORETOMAXIMIZED : 0;
    return TRUE;
}

// The activation un-minimises, and mutter keeps a minimised window's
// maximised state, so restoring is left to it: one call to the Shell.
static BOOL GnomeShowWindow(HWND window, int)
{
    return FindWindow(window) != NULL;
}

// A window that has closed since the list gets NoSuchWindow, and nothing is
// activated: frontly never brings forward a window it did not choose.
static BOOL GnomeSetForegroundWindow(HWND window)
{
    const ShellWindow* found = FindWindow(window);
    if (!found)
        return FALSE;
    DBusMessage* call = g_dbus.message_new_method_call(SHELL_BUS_NAME, WINDOWS_PATH, WINDOWS_INTERFACE, "Activate");
    if (call && !g_dbus.message_append_args(call, DBUS_TYPE_UINT64, &found->id, DBUS_TYPE_INVALID))
        Fail("out of memory calling GNOME Shell's Activate");
    DBusError error;
    g_dbus.error_init(&error);
    DBusMessage* reply = CallWindows("Activate", call, &error);
    if (reply) {
        g_dbus.message_unref(reply);
        return TRUE;
    }
    if (!strcmp(error.name, NO_SUCH_WINDOW))
        return FALSE;
    Fail("GNOME Shell did not activate the window: %s", error.message);
}

// Reads the list of windows; on GNOME on Wayland, or with a Shell on the
// session bus, ends the run when the extension does not answer.
bool ConnectGnome(Desktop* desktop)
{
    bool gnome = IsGnomeOnWayland();
    if (!LoadLibdbus()) {
        if (gnome)
            Fail("libdbus-1.so.3, through which frontly reaches GNOME Shell, cannot be loaded: %s", dlerror());
        return false;
    }
    DBusError error;
    g_dbus.error_init(&error);
    g_connection = ConnectSessionBus(&error);
    if (!g_connection) {
        if (gnome)
            Fail("cannot connect to the session bus, through which frontly reaches GNOME Shell%s%s",
                 error.message ? ": " : "", error.message ? error.message : "");
        return false;
    }

    DBusMessage* reply = CallWindows(
        "List", g_dbus.message_new_method_call(SHELL_BUS_NAME, WINDOWS_PATH, WINDOWS_INTERFACE, "List"), &error);
    if (!reply) {
        // Any error but these comes from a Shell that owns its name.
        bool noShell =
            !strcmp(error.name, DBUS_ERROR_SERVICE_UNKNOWN) || !strcmp(error.name, DBUS_ERROR_NAME_HAS_NO_OWNER);
        if (!strcmp(error.name, DBUS_ERROR_NO_REPLY) || !strcmp(error.name, DBUS_ERROR_TIMEOUT))
            Fail("GNOME Shell did not answer: %s", error.message);
        if (gnome || !noShell)
            FailExtensionNotEnabled();
        return false;
    }
    ReadWindows(reply);

    desktop->EnumWindows = GnomeEnumWindows;
    desktop->GetClassNameA = GnomeGetClassNameA;
    desktop->GetWindowTextA = GnomeGetWindowTextA;
    desktop->IsWindowVisible = GnomeIsWindowVisible;
    desktop->GetWindowPlacement = GnomeGetWindowPlacement;
    desktop->ShowWindow = GnomeShowWindow;
    desktop->SetForegroundWindow = GnomeSetForegroundWindow;
    return true;
}
