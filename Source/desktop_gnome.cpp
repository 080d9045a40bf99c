// The GNOME Shell desktop. GNOME lets no client list or activate another
// client's windows, so frontly's own Shell extension does it and answers
// on the session bus, under the Shell's name: one call lists the windows
// the user could switch to, topmost first, with the focus and the active
// workspace; others activate or minimise a window by its id, and wait for
// the windows to change. An extension older than this frontly lists the
// windows alone, and tells the focus in a call of its own.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "desktop.h"
#include "failure.h"
#include "gnome_bus.h"

#define SHELL_PATH "/org/gnome/Shell"
#define EXTENSIONS_INTERFACE "org.gnome.Shell.Extensions"
#define WINDOWS_PATH "/invalid/frontly/Windows1"
#define WINDOWS_INTERFACE "invalid.frontly.Windows1"
#define WINDOWS_SIGNATURE "a(tssbbiu)"
#define SNAPSHOT_SIGNATURE WINDOWS_SIGNATURE "tii"
#define NO_SUCH_WINDOW WINDOWS_INTERFACE ".Error.NoSuchWindow"

// GNOME Shell's states of an extension (ExtensionState in its
// extensionUtils.js); GNOME 45 renamed ENABLED and DISABLED to ACTIVE and
// INACTIVE, and added the last two.
enum {
    EXTENSION_ENABLED = 1,
    EXTENSION_DISABLED = 2,
    EXTENSION_ERROR = 3,
    EXTENSION_OUT_OF_DATE = 4,
    EXTENSION_INITIALIZED = 6,  // loaded, never enabled
};

// One window that a list has shown. The texts point into the latest list's
// reply; those of a window no longer listed are not read.
struct ShellWindow {
    dbus_uint64_t id;
    const char* title;
    const char* wmClass;
    dbus_bool_t minimised;
    dbus_bool_t maximised;
    dbus_int32_t workspace;  // from 0; -1 on every workspace
    bool listed;             // in the latest list
};

// Every window listed in the run, in the order first seen: HWND n is
// g_windows[n - 1], so a window keeps its HWND across lists.
static ShellWindow* g_windows;
static size_t g_windowCount;
static size_t g_windowCapacity;
static HWND* g_listed;  // the latest list, topmost first
static size_t g_listedCount;
static DBusMessage* g_listReply;
// What a snapshot tells beside the windows; g_snapshots is false for an
// extension that has only List.
static bool g_snapshots = true;
static dbus_uint64_t g_focusId;
static dbus_int32_t g_workspace;
static dbus_int32_t g_workspaceCount;
// The window that --here will bring to the active workspace as it
// activates it, in one call.
static HWND g_moveHere;
// The Shell's count of window changes, as of the latest list; valid once a
// wait has asked for it.
static dbus_uint64_t g_changes;
static bool g_changesKnown;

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

// A call of the extension with an id or nothing, as the method takes.
static DBusMessage* CallWindows(const char* method, const dbus_uint64_t* id, DBusError* error)
{
    DBusMessage* call = id ? NewCall(WINDOWS_PATH, WINDOWS_INTERFACE, method, DBUS_TYPE_UINT64, id, DBUS_TYPE_INVALID)
                           : NewCall(WINDOWS_PATH, WINDOWS_INTERFACE, method, DBUS_TYPE_INVALID);
    return CallExtension(call, 0, error);
}

// Reads the value of a variant of the type given into value; false when it
// holds another type.
static bool ReadVariant(DBusMessageIter* variant, int type, void* value)
{
    DBusMessageIter inner;
    g_dbus.message_iter_recurse(variant, &inner);
    if (g_dbus.message_iter_get_arg_type(&inner) != type)
        return false;
    g_dbus.message_iter_get_basic(&inner, value);
    return true;
}

// What GNOME Shell tells of an installed extension: its state (0 when the
// Shell knows no such extension), its error, and whether the user may
// enable it.
struct ExtensionInfo {
    int state;
    const char* error;
    dbus_bool_t canChange;
};

// Reads GetExtensionInfo's a{sv}, in which the state is a double.
static void ReadExtensionInfo(DBusMessage* reply, ExtensionInfo* info)
{
    DBusMessageIter arguments, entries, entry;
    g_dbus.message_iter_init(reply, &arguments);
    g_dbus.message_iter_recurse(&arguments, &entries);
    for (; g_dbus.message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; g_dbus.message_iter_next(&entries)) {
        const char* key;
        double state;
        g_dbus.message_iter_recurse(&entries, &entry);
        g_dbus.message_iter_get_basic(&entry, &key);
        g_dbus.message_iter_next(&entry);
        if (!strcmp(key, "state") && ReadVariant(&entry, DBUS_TYPE_DOUBLE, &state))
            info->state = (int)state;
        else if (!strcmp(key, "error"))
            ReadVariant(&entry, DBUS_TYPE_STRING, &info->error);
        else if (!strcmp(key, "canChange"))
            ReadVariant(&entry, DBUS_TYPE_BOOLEAN, &info->canChange);
    }
}

// The Shell's version, as it gives it; "" when it does not.
static const char* ShellVersion(void)
{
    const char* interface = "org.gnome.Shell";
    const char* property = "ShellVersion";
    DBusMessage* call = NewCall(SHELL_PATH, DBUS_INTERFACE_PROPERTIES, "Get", DBUS_TYPE_STRING, &interface,
                                DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusError error;
    g_dbus.error_init(&error);
    DBusMessage* reply = Call(call, SHELL_TIMEOUT_MS, &error);
    const char* version = "";
    DBusMessageIter arguments;
    if (reply && g_dbus.message_has_signature(reply, "v")) {
        g_dbus.message_iter_init(reply, &arguments);
        ReadVariant(&arguments, DBUS_TYPE_STRING, &version);
    }
    g_dbus.error_free(&error);
    return version;
}

// Ends the run when a Shell that owns its name does not answer the
// extension's List with listError: says why, in the Shell's words where it
// gives them, and what to do.
[[noreturn]] static void FailWithoutExtension(const DBusError* listError)
{
    const char* uuid = FRONTLY_GNOME_UUID;
    DBusMessage* call =
        NewCall(SHELL_PATH, EXTENSIONS_INTERFACE, "GetExtensionInfo", DBUS_TYPE_STRING, &uuid, DBUS_TYPE_INVALID);
    DBusError error;
    g_dbus.error_init(&error);
    DBusMessage* reply = Call(call, SHELL_TIMEOUT_MS, &error);
    if (!reply || !g_dbus.message_has_signature(reply, "a{sv}"))
        Fail("the Frontly GNOME Shell extension does not answer (%s), and GNOME Shell does not say why%s%s",
             listError->message, error.message ? ": " : "", error.message ? error.message : "");
    ExtensionInfo info = {0, "", FALSE};
    ReadExtensionInfo(reply, &info);

    switch (info.state) {
    case 0:
        Fail("the Frontly GNOME Shell extension is not installed; install it (frontly's package does), "
             "log out and in again, then enable it with 'gnome-extensions enable %s'",
             uuid);
    case EXTENSION_DISABLED:
    case EXTENSION_INITIALIZED:
        if (!info.canChange)
            Fail("the Frontly GNOME Shell extension is not enabled, and GNOME Shell lets no extension be enabled "
                 "now: turn extensions on in the Extensions app, then enable it with 'gnome-extensions enable %s'",
                 uuid);
        Fail("the Frontly GNOME Shell extension is not enabled; enable it with 'gnome-extensions enable %s'", uuid);
    case EXTENSION_OUT_OF_DATE:
        Fail("the Frontly GNOME Shell extension is out of date: GNOME Shell %s is not among the versions it was "
             "made for; install a frontly made for this GNOME Shell, then log out and in again",
             ShellVersion());
    case EXTENSION_ERROR:
        Fail("the Frontly GNOME Shell extension failed in GNOME Shell: %s; install the frontly made for this "
             "GNOME Shell, then log out and in again",
             info.error);
    case EXTENSION_ENABLED:
        Fail("the Frontly GNOME Shell extension is enabled but does not answer (%s); log out and in again",
             listError->message);
    default:
        Fail("the Frontly GNOME Shell extension does not answer yet (GNOME Shell gives its state as %d); "
             "try again",
             info.state);
    }
}

// Ends the run after a failed call of the extension's method, which is
// unknown when the extension has gone since the first list, or when the
// Shell still runs one older than this frontly: List tells which.
[[noreturn]] static void FailCall(const char* method, DBusError* error)
{
    if (IsError(error, DBUS_ERROR_NO_REPLY) || IsError(error, DBUS_ERROR_TIMEOUT))
        Fail("GNOME Shell did not answer: %s", error->message);
    if (!IsUnknown(error) && !IsNoShell(error))
        Fail("GNOME Shell's %s failed: %s", method, error->message);
    if (!strcmp(method, "List"))
        FailWithoutExtension(error);
    DBusError listError;
    g_dbus.error_init(&listError);
    if (!CallWindows("List", NULL, &listError))
        FailWithoutExtension(&listError);
    Fail("the Frontly GNOME Shell extension that GNOME Shell runs is older than this frontly (it has no %s); "
         "log out and in again to load the one installed with it",
         method);
}

// Orders HWNDs by the ids of their windows.
static int CompareIds(const void* a, const void* b)
{
    dbus_uint64_t x = g_windows[(intptr_t)*static_cast<const HWND*>(a) - 1].id;
    dbus_uint64_t y = g_windows[(intptr_t)*static_cast<const HWND*>(b) - 1].id;
    return x < y ? -1 : x > y;
}

// The stored window with the id, from byId (sorted by CompareIds); null
// when there is none.
static ShellWindow* FindStored(const HWND* byId, size_t count, dbus_uint64_t id)
{
    size_t low = 0, high = count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        ShellWindow* window = &g_windows[(intptr_t)byId[middle] - 1];
        if (window->id == id)
            return window;
        if (window->id < id)
            low = middle + 1;
        else
            high = middle;
    }
    return NULL;
}

// Takes the windows of a snapshot, or of List's reply, in its order: a
// window listed before keeps its HWND, a new one takes the next.
static void ReadWindows(DBusMessage* reply)
{
    if (!g_dbus.message_has_signature(reply, g_snapshots ? SNAPSHOT_SIGNATURE : WINDOWS_SIGNATURE))
        Fail("the Frontly GNOME Shell extension answered with a list that this frontly cannot read");
    DBusMessageIter arguments, list, fields;
    g_dbus.message_iter_init(reply, &arguments);
    size_t count = (size_t)g_dbus.message_iter_get_element_count(&arguments);

    // One more than needed, so that an empty list is no failure.
    HWND* listed = static_cast<HWND*>(malloc((count + 1) * sizeof *listed));
    HWND* byId = NULL;
    size_t stored = g_windowCount;
    if (stored) {
        byId = static_cast<HWND*>(malloc(stored * sizeof *byId));
        if (byId) {
            for (size_t i = 0; i < stored; ++i) {
                byId[i] = (HWND)(intptr_t)(i + 1);
                g_windows[i].listed = false;
            }
            qsort(byId, stored, sizeof *byId, CompareIds);
        }
    }
    if (stored + count + 1 > g_windowCapacity) {
        void* grown = realloc(g_windows, (stored + count + 1) * sizeof *g_windows);
        if (grown) {
            g_windows = static_cast<ShellWindow*>(grown);
            g_windowCapacity = stored + count + 1;
        }
    }
    if (!listed || (stored && !byId) || g_windowCapacity < stored + count + 1)
        Fail("out of memory for a list of %zu windows", count);

    g_dbus.message_iter_recurse(&arguments, &list);
    for (size_t place = 0; place < count; ++place) {
        // The signature was checked, so each entry has these fields in this
        // order; the stacking place that follows is for other readers, since
        // the list comes topmost first.
        dbus_uint64_t id;
        g_dbus.message_iter_recurse(&list, &fields);
        g_dbus.message_iter_get_basic(&fields, &id);
        ShellWindow* window = FindStored(byId, stored, id);
        if (!window) {
            window = &g_windows[g_windowCount++];
            window->id = id;
        }
        listed[place] = (HWND)(intptr_t)(window - g_windows + 1);
        window->listed = true;
        g_dbus.message_iter_next(&fields);
        g_dbus.message_iter_get_basic(&fields, &window->title);
        g_dbus.message_iter_next(&fields);
        g_dbus.message_iter_get_basic(&fields, &window->wmClass);
        g_dbus.message_iter_next(&fields);
        g_dbus.message_iter_get_basic(&fields, &window->minimised);
        g_dbus.message_iter_next(&fields);
        g_dbus.message_iter_get_basic(&fields, &window->maximised);
        g_dbus.message_iter_next(&fields);
        g_dbus.message_iter_get_basic(&fields, &window->workspace);
        g_dbus.message_iter_next(&list);
    }
    if (g_snapshots) {
        g_dbus.message_iter_next(&arguments);
        g_dbus.message_iter_get_basic(&arguments, &g_focusId);
        g_dbus.message_iter_next(&arguments);
        g_dbus.message_iter_get_basic(&arguments, &g_workspace);
        g_dbus.message_iter_next(&arguments);
        g_dbus.message_iter_get_basic(&arguments, &g_workspaceCount);
    }
    free(byId);
    free(g_listed);
    g_listed = listed;
    g_listedCount = count;
    if (g_listReply)
        g_dbus.message_unref(g_listReply);
    g_listReply = reply;
}

// Lists the windows again, after the first list.
static void ListAgain(void)
{
    const char* method = g_snapshots ? "Snapshot" : "List";
    DBusError error;
    g_dbus.error_init(&error);
    DBusMessage* reply = CallWindows(method, NULL, &error);
    if (!reply)
        FailCall(method, &error);
    ReadWindows(reply);
}

// Null for a window that is not in the latest list.
static const ShellWindow* FindWindow(HWND window)
{
    intptr_t number = (intptr_t)window;
    if (number < 1 || (size_t)number > g_windowCount || !g_windows[number - 1].listed)
        return NULL;
    return &g_windows[number - 1];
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
    for (size_t i = 0; i < g_listedCount; ++i) {
        if (!enumProc(g_listed[i], context))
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

// D-Bus strings hold no NUL, so a title's length is where it ends.
static int GnomeGetWindowTextLengthA(HWND window)
{
    const ShellWindow* found = FindWindow(window);
    return found ? (int)strnlen(found->title, INT_MAX) : 0;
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

// Calls a method of the extension that acts on one window. A window that
// has closed since the list gets NoSuchWindow, and nothing is done: frontly
// never acts on a window it did not choose.
static BOOL ActOnWindow(const char* method, HWND window)
{
    const ShellWindow* found = FindWindow(window);
    if (!found)
        return FALSE;
    DBusError error;
    g_dbus.error_init(&error);
    DBusMessage* reply = CallWindows(method, &found->id, &error);
    if (reply) {
        g_dbus.message_unref(reply);
        return TRUE;
    }
    if (IsError(&error, NO_SUCH_WINDOW))
        return FALSE;
    FailCall(method, &error);
}

// The activation un-minimises, and mutter keeps a minimised window's
// maximised state, so restoring is left to it: one call to the Shell.
static BOOL GnomeShowWindow(HWND window, int show)
{
    if (show == SW_MINIMIZE)
        return ActOnWindow("Minimize", window);
    return FindWindow(window) != NULL;
}

static BOOL GnomeSetForegroundWindow(HWND window)
{
    return ActOnWindow(window == g_moveHere ? "ActivateHere" : "Activate", window);
}

// The listed window with the focus, as the latest snapshot tells it, or
// an older extension's ActiveWindow; null when the focus is on none of them.
static HWND GnomeGetForegroundWindow(void)
{
    dbus_uint64_t id = g_focusId;
    if (!g_snapshots) {
        DBusError error;
        g_dbus.error_init(&error);
        DBusMessage* reply = CallWindows("ActiveWindow", NULL, &error);
        if (!reply || !g_dbus.message_get_args(reply, &error, DBUS_TYPE_UINT64, &id, DBUS_TYPE_INVALID))
            FailCall("ActiveWindow", &error);
        g_dbus.message_unref(reply);
    }
    for (size_t i = 0; id && i < g_listedCount; ++i) {
        if (g_windows[(intptr_t)g_listed[i] - 1].id == id)
            return g_listed[i];
    }
    return NULL;
}

// The workspace from the latest snapshot: the Shell's index from 0, -1 for
// a window on every workspace; one the Shell does not have reads as none,
// and elsewhere.
static DWORD GnomeGetWindowWorkspace(HWND window, int* here)
{
    const ShellWindow* found = FindWindow(window);
    if (!found || found->workspace == -1) {
        *here = found ? HERE_YES : HERE_UNKNOWN;
        return 0;
    }
    if (found->workspace < 0 || found->workspace >= g_workspaceCount) {
        *here = HERE_NO;
        return 0;
    }
    *here = found->workspace == g_workspace ? HERE_YES : HERE_NO;
    return (DWORD)found->workspace + 1;
}

// The move is made by the activation that follows, in the same call, and
// on the workspace active then: the extension moves the window only when it
// is on another one, and never one on every workspace.
static BOOL GnomeMoveToCurrentWorkspace(HWND window)
{
    if (!FindWindow(window))
        return FALSE;
    g_moveHere = window;
    return TRUE;
}

// The extension counts the changes to the windows and answers a wait once
// the count differs from the one given. The first wait only learns the
// count and lists again, since the windows may have changed between the
// first list and then.
static BOOL GnomeWaitForWindowChange(DWORD milliseconds)
{
    dbus_uint32_t timeout = g_changesKnown ? milliseconds : 0;
    if (timeout > INT_MAX - SHELL_SWEEP_MS)
        timeout = INT_MAX - SHELL_SWEEP_MS;
    DBusMessage* call = NewCall(WINDOWS_PATH, WINDOWS_INTERFACE, "WaitForChange", DBUS_TYPE_UINT64, &g_changes,
                                DBUS_TYPE_UINT32, &timeout, DBUS_TYPE_INVALID);
    DBusError error;
    g_dbus.error_init(&error);
    DBusMessage* reply = CallExtension(call, (int)timeout, &error);
    dbus_uint64_t changes = 0;
    if (!reply || !g_dbus.message_get_args(reply, &error, DBUS_TYPE_UINT64, &changes, DBUS_TYPE_INVALID))
        FailCall("WaitForChange", &error);
    g_dbus.message_unref(reply);
    if (g_changesKnown && changes == g_changes)
        return FALSE;
    g_changes = changes;
    g_changesKnown = true;
    ListAgain();
    return TRUE;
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
    if (!ConnectSessionBus(&error)) {
        if (gnome)
            Fail("cannot connect to the session bus, through which frontly reaches GNOME Shell%s%s",
                 error.message ? ": " : "", error.message ? error.message : "");
        return false;
    }

    DBusMessage* reply = CallWindows("Snapshot", NULL, &error);
    if (!reply && IsUnknown(&error)) {
        // An extension older than this frontly, or none: List tells which.
        g_snapshots = false;
        g_dbus.error_free(&error);
        reply = CallWindows("List", NULL, &error);
    }
    if (!reply) {
        // Any error but these comes from a Shell that owns its name.
        if (IsNoShell(&error)) {
            if (gnome)
                Fail("GNOME Shell is not on the session bus, through which frontly reaches it");
            return false;
        }
        if (IsError(&error, DBUS_ERROR_NO_REPLY) || IsError(&error, DBUS_ERROR_TIMEOUT))
            Fail("GNOME Shell did not answer: %s", error.message);
        FailWithoutExtension(&error);
    }
    ReadWindows(reply);

    desktop->EnumWindows = GnomeEnumWindows;
    desktop->GetClassNameA = GnomeGetClassNameA;
    desktop->GetWindowTextA = GnomeGetWindowTextA;
    desktop->GetWindowTextLengthA = GnomeGetWindowTextLengthA;
    desktop->IsWindowVisible = GnomeIsWindowVisible;
    desktop->GetWindowPlacement = GnomeGetWindowPlacement;
    desktop->ShowWindow = GnomeShowWindow;
    desktop->SetForegroundWindow = GnomeSetForegroundWindow;
    desktop->GetForegroundWindow = GnomeGetForegroundWindow;
    desktop->WaitForWindowChange = GnomeWaitForWindowChange;
    if (g_snapshots) {
        desktop->GetWindowWorkspace = GnomeGetWindowWorkspace;
        desktop->MoveToCurrentWorkspace = GnomeMoveToCurrentWorkspace;
    } else {
        desktop->noWorkspaces = "the Frontly GNOME Shell extension that GNOME Shell runs is older than this frontly "
                                "(it has no Snapshot); log out and in again to load the one installed with it";
    }
    desktop->stacked = true;
    return true;
}
