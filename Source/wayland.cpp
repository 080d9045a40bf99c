// The Wayland desktops: the connection to the compositor named by
// WAYLAND_DISPLAY, the choice of a window-management protocol family among
// those it offers, and what the families share: the seat, round trips, and
// the window list that the search reads.
//
// These protocols have no visibility state: a compositor announces a window
// once it is mapped and withdraws it when it is unmapped, so every window
// listed counts as visible, on other workspaces and in sway's scratchpad
// too; activating brings it there.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "failure.h"
#include "wayland.h"

Libwayland g_libwayland;
wl_display* g_display;
wl_seat* g_seat;
WaylandWindow* g_windows;
int g_windowCount;
int* g_order;
int g_orderCount;

static int g_windowCapacity;  // windows g_windows has room for
static const WaylandFamily* g_family;  // the family serving the compositor

// The families ConnectFamilies was given, in order of preference.
static const WaylandFamily* const* g_families;
static size_t g_familyCount;

// The registry's name and version of each family's manager; name 0: not offered.
static uint32_t g_managerNames[MAX_WAYLAND_FAMILIES];
static uint32_t g_managerVersions[MAX_WAYLAND_FAMILIES];

static void registry_handle_global(void*, wl_registry* registry, uint32_t name, const char* interface,
                                   uint32_t version)
{
    if (!strcmp(interface, wl_seat_interface.name) && !g_seat) {
        // Only the seat's name goes into requests; its events are not read.
        g_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        return;
    }
    for (size_t i = 0; i < g_familyCount; ++i) {
        if (g_families[i]->SeeGlobal)
            g_families[i]->SeeGlobal(interface, name, version);
        if (!strcmp(interface, g_families[i]->manager->name) && !g_managerNames[i]) {
            g_managerNames[i] = name;
            g_managerVersions[i] = version;
        }
    }
}

static void registry_handle_global_remove(void*, wl_registry*, uint32_t)
{
}

static const wl_registry_listener registry_listener = {
    registry_handle_global,
    registry_handle_global_remove,
};

bool TryRoundTrip(void)
{
    return wl_display_roundtrip(g_display) >= 0;
}

void RoundTrip(void)
{
    if (!TryRoundTrip())
        FailLostConnection();
}

void FailLostConnection(void)
{
    const wl_interface* interface = NULL;
    uint32_t id = 0;
    int error = wl_display_get_error(g_display);
    if (error == EPROTO) {
        uint32_t code = wl_display_get_protocol_error(g_display, &interface, &id);
        Fail("the Wayland compositor ended the connection: protocol error %u on %s", code,
             interface ? interface->name : "an unknown object");
    }
    Fail("lost the connection to the Wayland compositor: %s", strerror(error));
}

int AddWindow(void)
{
    if (g_windowCount == g_windowCapacity) {
        int capacity = g_windowCapacity ? 2 * g_windowCapacity : 256;
        void* windows = realloc(g_windows, (size_t)capacity * sizeof *g_windows);
        if (!windows)
            Fail("out of memory for the list of windows");
        g_windows = static_cast<WaylandWindow*>(windows);
        g_windowCapacity = capacity;
    }
    memset(&g_windows[g_windowCount], 0, sizeof *g_windows);
    return g_windowCount++;
}

WaylandWindow* WindowAt(void* data)
{
    return &g_windows[reinterpret_cast<intptr_t>(data)];
}

int* NewOrder(void)
{
    void* order = realloc(g_order, (size_t)(g_windowCount ? g_windowCount : 1) * sizeof *g_order);
    if (!order)
        Fail("out of memory for the list of windows");
    g_order = static_cast<int*>(order);
    g_orderCount = 0;
    return g_order;
}

WaylandWindow* FindWindow(HWND window)
{
    intptr_t number = reinterpret_cast<intptr_t>(window);
    if (number < 1 || number > g_windowCount)
        return NULL;
    WaylandWindow* found = &g_windows[number - 1];
    return found->gone ? NULL : found;
}

static HWND HandleOf(int index)
{
    return reinterpret_cast<HWND>((intptr_t)index + 1);
}

void SetText(char** text, const char* value)
{
    free(*text);
    *text = value ? strdup(value) : NULL;
}

// A window that went since the numbering is left out. Activating one may
// dispatch events that append windows, but only the family's Refresh
// changes the numbering.
static BOOL WaylandEnumWindows(WNDENUMPROC enumProc, LPARAM context)
{
    for (int i = 0; i < g_orderCount; ++i) {
        if (!g_windows[g_order[i]].gone && !enumProc(HandleOf(g_order[i]), context))
            break;
    }
    return TRUE;
}

// Copies text, cut to size - 1 bytes, into buffer; returns the count.
static int CopyText(const char* text, LPSTR buffer, int size)
{
    if (size <= 0)
        return 0;
    size_t length = text ? strlen(text) : 0;
    if (length > (size_t)size - 1)
        length = (size_t)size - 1;
    memcpy(buffer, text ? text : "", length);
    buffer[length] = '\0';
    return (int)length;
}

static int WaylandGetWindowTextA(HWND window, LPSTR title, int size)
{
    WaylandWindow* found = FindWindow(window);
    return CopyText(found ? found->title : NULL, title, size);
}

static int WaylandGetWindowTextLengthA(HWND window)
{
    WaylandWindow* found = FindWindow(window);
    return found && found->title ? (int)strlen(found->title) : 0;
}

static int WaylandGetClassNameA(HWND window, LPSTR names, int size)
{
    WaylandWindow* found = FindWindow(window);
    return CopyText(found ? found->appId : NULL, names, size);
}

static BOOL WaylandIsWindowVisible(HWND window)
{
    return FindWindow(window) != NULL;
}

static BOOL WaylandGetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    UINT length = placement->length;
    memset(placement, 0, sizeof *placement);
    placement->length = length;
    WaylandWindow* found = FindWindow(window);
    if (!found)
        return FALSE;
    placement->showCmd = found->minimized   ? SW_SHOWMINIMIZED
                         : found->maximized ? SW_SHOWMAXIMIZED
                                            : SW_SHOWNORMAL;
    placement->flags = found->maximized ? WPF_RESTORETOMAXIMIZED : 0;
    return TRUE;
}

// The active window of those numbered (on wlroots the first of them).
static HWND WaylandGetForegroundWindow(void)
{
    for (int i = 0; i < g_orderCount; ++i) {
        const WaylandWindow* window = &g_windows[g_order[i]];
        if (window->active && !window->gone)
            return HandleOf(g_order[i]);
    }
    return NULL;
}

// Sleeps on the connection until the compositor sends something, or the
// time is up; the compositor sends only when its windows change (or in
// answer to our requests), so waiting costs nothing.
static BOOL WaylandWaitForWindowChange(DWORD milliseconds)
{
    // Events that came in with an earlier answer wait in the queue already.
    if (wl_display_prepare_read(g_display) == 0) {
        if (wl_display_flush(g_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(g_display);
            FailLostConnection();
        }
        pollfd connection = {wl_display_get_fd(g_display), POLLIN, 0};
        DWORD start = GetTickCount();
        int ready;
        do {
            DWORD waited = GetTickCount() - start;
            DWORD left = waited < milliseconds ? milliseconds - waited : 0;
            ready = poll(&connection, 1, left < INT_MAX ? (int)left : INT_MAX);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            int error = errno;
            wl_display_cancel_read(g_display);
            if (ready < 0)
                Fail("cannot wait for the Wayland compositor: %s", strerror(error));
            return FALSE;
        }
        if (wl_display_read_events(g_display) < 0)
            FailLostConnection();
    }
    if (wl_display_dispatch_pending(g_display) < 0)
        FailLostConnection();
    g_family->Refresh();
    return TRUE;
}

static wl_registry* g_registry;

// Closes the connection and everything on it.
static void Disconnect(void)
{
    if (g_seat)
        wl_seat_destroy(g_seat);
    g_seat = NULL;
    wl_registry_destroy(g_registry);
    g_registry = NULL;
    wl_display_disconnect(g_display);
    g_display = NULL;
}

// Connects and reads the globals; false when there is no compositor.
static bool Connect(void)
{
    g_display = wl_display_connect(NULL);
    if (!g_display)
        return false;
    memset(g_managerNames, 0, sizeof g_managerNames);
    g_registry = wl_display_get_registry(g_display);
    wl_registry_add_listener(g_registry, &registry_listener, NULL);
    RoundTrip();
    return true;
}

uint32_t Reconnect(const wl_interface* manager, wl_registry** registry)
{
    Disconnect();
    if (!Connect())
        Fail("lost the connection to the Wayland compositor, and cannot connect again");
    *registry = g_registry;
    for (size_t i = 0; i < g_familyCount; ++i) {
        if (g_families[i]->manager == manager)
            return g_managerNames[i];
    }
    return 0;
}

// Finds libwayland-client and the functions of it that are called; false
// when either is missing.
static bool LoadLibwayland(void)
{
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return false;
#define LOAD_FUNCTION(name)                                                                          \
    g_libwayland.name = reinterpret_cast<decltype(g_libwayland.name)>(dlsym(library, "wl_" #name)); \
    if (!g_libwayland.name)                                                                          \
        return false;
    LIBWAYLAND_FUNCTIONS(LOAD_FUNCTION)
#undef LOAD_FUNCTION
    return true;
}

static bool g_compositorReached;  // ConnectWayland reached a compositor

const char* FamiliesRefusal(void)
{
    static char message[256];
    if (!g_compositorReached)
        return NULL;
    for (size_t i = 0; i < g_familyCount; ++i) {
        const char* refusal = g_families[i]->Refusal ? g_families[i]->Refusal() : NULL;
        if (refusal)
            return refusal;
    }
    snprintf(message, sizeof message,
             "the Wayland compositor at '%s' lets no client manage its windows, and frontly does not fall back "
             "to XWayland's, which are only some of yours (FRONTLY_DESKTOP=x11 uses them)",
             getenv("WAYLAND_DISPLAY"));
    return message;
}

bool ConnectFamilies(Desktop* desktop, const WaylandFamily* const* families, size_t count)
{
    g_families = families;
    g_familyCount = count < MAX_WAYLAND_FAMILIES ? count : MAX_WAYLAND_FAMILIES;
    if (!LoadLibwayland() || !Connect())
        return false;
    g_compositorReached = true;

    for (size_t i = 0; i < g_familyCount; ++i) {
        if (g_managerNames[i] && g_families[i]->Start(g_registry, g_managerNames[i], g_managerVersions[i], desktop)) {
            g_family = g_families[i];
            desktop->EnumWindows = WaylandEnumWindows;
            desktop->GetClassNameA = WaylandGetClassNameA;
            desktop->GetWindowTextA = WaylandGetWindowTextA;
            desktop->GetWindowTextLengthA = WaylandGetWindowTextLengthA;
            desktop->IsWindowVisible = WaylandIsWindowVisible;
            desktop->GetWindowPlacement = WaylandGetWindowPlacement;
            desktop->GetForegroundWindow = WaylandGetForegroundWindow;
            desktop->WaitForWindowChange = WaylandWaitForWindowChange;
            return true;
        }
    }
    Disconnect();
    return false;
}
