// Test client of the compositor that WAYLAND_DISPLAY names, texts in hex
// (so that any bytes but NUL can be given) and "-" when empty:
//   wayland_client        maps xdg-shell windows as the harness asks on
//                         standard input (below)
//   wayland_client toplevels
//                         prints "toplevel STATES APP_ID TITLE" for each
//                         window the compositor lists to a taskbar through
//                         zwlr_foreign_toplevel_manager_v1, in the order it
//                         announces them (STATES: any of a active, m
//                         minimised, M maximised, or -); status 2 when it
//                         offers no such list
//   wayland_client later PIDFILE SECONDS APP_ID TITLE
//                         a program that is slow to start: writes its process
//                         id to PIDFILE, maps one window after SECONDS, and
//                         keeps it until it is ended
//   wayland_client never PIDFILE
//                         a program that never maps a window
// The commands on standard input, one a line:
//   map ID FLAGS WIDTH HEIGHT APP_ID TITLE   FLAGS: any of f (fixed size:
//                                            minimum = maximum), m (ask to be
//                                            maximised), or - for none
//   title ID TITLE     close ID     minimize ID
//   pointer            gives the compositor a virtual pointer, where it
//                      offers them: phoc offers no seat until it has an
//                      input device
//   sync               waits until every window asked for is mapped and the
//                      compositor has handled every request, then prints
//                      "state ID ACTIVATED MAXIMIZED" for each open window
//                      (from its last configure) and "synced"
// End of input ends the client.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>

#include "hex.h"
#include "wlr-foreign-toplevel-client-protocol.h"
#include "wlr-virtual-pointer-client-protocol.h"
#include "xdg-shell-client-protocol.h"

struct Window {
    int id;
    bool fixed;
    int width, height;        // the size to draw when the compositor leaves it to us
    int drawnWidth, drawnHeight;  // the size of the buffer attached; 0: none yet
    int pendingWidth, pendingHeight;
    bool pendingActivated, pendingMaximized;
    bool activated, maximized;
    wl_surface* surface;
    xdg_surface* xdgSurface;
    xdg_toplevel* toplevel;
    bool open;
};

static wl_display* g_display;
static wl_compositor* g_compositor;
static wl_shm* g_shm;
static xdg_wm_base* g_wmBase;
static zwlr_virtual_pointer_manager_v1* g_pointerManager;
static uint32_t g_toplevelManagerName;  // the registry's name of the toplevel list; 0: none
static uint32_t g_toplevelManagerVersion;
static Window* g_windows;
static int g_windowCount;
static int g_capacity;

static void Die(const char* what)
{
    fprintf(stderr, "client: %s\n", what);
    exit(1);
}

static void Sync(void)
{
    if (wl_display_roundtrip(g_display) < 0)
        Die("lost the connection");
}

// One buffer per size, shared by every window of that size.
struct Buffer {
    int width, height;
    wl_buffer* buffer;
};
static Buffer g_buffers[64];
static int g_bufferCount;

static wl_buffer* BufferOfSize(int width, int height)
{
    for (int i = 0; i < g_bufferCount; ++i) {
        if (g_buffers[i].width == width && g_buffers[i].height == height)
            return g_buffers[i].buffer;
    }
    if (g_bufferCount == 64)
        Die("too many window sizes");
    int stride = width * 4;
    size_t size = (size_t)stride * (size_t)height;
    int fd = memfd_create("frontly-test-buffer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) < 0)
        Die("no shared memory");
    void* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        Die("no shared memory");
    memset(pixels, 0x80, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, (int32_t)size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    g_buffers[g_bufferCount++] = {width, height, buffer};
    return buffer;
}

static Window* WindowOf(void* data)
{
    return &g_windows[(intptr_t)data];
}

static void toplevel_handle_configure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states)
{
    Window* window = WindowOf(data);
    window->pendingWidth = width;
    window->pendingHeight = height;
    window->pendingActivated = window->pendingMaximized = false;
    const uint32_t* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof *state; ++i) {
        if (state[i] == XDG_TOPLEVEL_STATE_ACTIVATED)
            window->pendingActivated = true;
        if (state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED)
            window->pendingMaximized = true;
    }
}

static void toplevel_handle_close(void*, xdg_toplevel*)
{
}

static void toplevel_handle_configure_bounds(void*, xdg_toplevel*, int32_t, int32_t)
{
}

static void toplevel_handle_wm_capabilities(void*, xdg_toplevel*, wl_array*)
{
}

static const xdg_toplevel_listener toplevel_listener = {
    toplevel_handle_configure,
    toplevel_handle_close,
    toplevel_handle_configure_bounds,
    toplevel_handle_wm_capabilities,
};

static void surface_handle_configure(void* data, xdg_surface* surface, uint32_t serial)
{
    Window* window = WindowOf(data);
    xdg_surface_ack_configure(surface, serial);
    window->activated = window->pendingActivated;
    window->maximized = window->pendingMaximized;
    int width = window->fixed || window->pendingWidth <= 0 ? window->width : window->pendingWidth;
    int height = window->fixed || window->pendingHeight <= 0 ? window->height : window->pendingHeight;
    if (width != window->drawnWidth || height != window->drawnHeight) {
        wl_surface_attach(window->surface, BufferOfSize(width, height), 0, 0);
        wl_surface_damage(window->surface, 0, 0, width, height);
        window->drawnWidth = width;
        window->drawnHeight = height;
    }
    wl_surface_commit(window->surface);
}

static const xdg_surface_listener surface_listener = {surface_handle_configure};

static void wm_base_handle_ping(void*, xdg_wm_base* base, uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}

static const xdg_wm_base_listener wm_base_listener = {wm_base_handle_ping};

static void registry_handle_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (!strcmp(interface, wl_compositor_interface.name))
        g_compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (!strcmp(interface, wl_shm_interface.name))
        g_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name))
        g_pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (!strcmp(interface, xdg_wm_base_interface.name)) {
        g_wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(g_wmBase, &wm_base_listener, NULL);
    } else if (!strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name)) {
        g_toplevelManagerName = name;
        g_toplevelManagerVersion = version;
    }
}

static void registry_handle_global_remove(void*, wl_registry*, uint32_t)
{
}

static const wl_registry_listener registry_listener = {registry_handle_global, registry_handle_global_remove};

static Window* Find(int id)
{
    for (int i = 0; i < g_windowCount; ++i) {
        if (g_windows[i].id == id && g_windows[i].open)
            return &g_windows[i];
    }
    Die("no such window");
    return NULL;
}

static void Map(int id, const char* flags, int width, int height, const char* appId, const char* title)
{
    if (g_windowCount == g_capacity) {
        g_capacity = g_capacity ? 2 * g_capacity : 64;
        g_windows = static_cast<Window*>(realloc(g_windows, (size_t)g_capacity * sizeof *g_windows));
    }
    intptr_t index = g_windowCount++;
    Window* window = &g_windows[index];
    memset(window, 0, sizeof *window);
    window->id = id;
    window->fixed = strchr(flags, 'f') != NULL;
    window->width = width;
    window->height = height;
    window->open = true;
    window->surface = wl_compositor_create_surface(g_compositor);
    window->xdgSurface = xdg_wm_base_get_xdg_surface(g_wmBase, window->surface);
    xdg_surface_add_listener(window->xdgSurface, &surface_listener, (void*)index);
    window->toplevel = xdg_surface_get_toplevel(window->xdgSurface);
    xdg_toplevel_add_listener(window->toplevel, &toplevel_listener, (void*)index);
    char* text = Unhex(title);
    xdg_toplevel_set_title(window->toplevel, text);
    free(text);
    text = Unhex(appId);
    if (*text)
        xdg_toplevel_set_app_id(window->toplevel, text);
    free(text);
    if (window->fixed) {
        xdg_toplevel_set_min_size(window->toplevel, width, height);
        xdg_toplevel_set_max_size(window->toplevel, width, height);
    }
    if (strchr(flags, 'm'))
        xdg_toplevel_set_maximized(window->toplevel);
    wl_surface_commit(window->surface);
}

static void Close(Window* window)
{
    xdg_toplevel_destroy(window->toplevel);
    xdg_surface_destroy(window->xdgSurface);
    wl_surface_destroy(window->surface);
    window->open = false;
}

static bool AllDrawn(void)
{
    for (int i = 0; i < g_windowCount; ++i) {
        if (g_windows[i].open && !g_windows[i].drawnWidth)
            return false;
    }
    return true;
}

static void Command(char* line)
{
    char verb[16], flags[16];
    int id, width, height;
    static char first[16384], second[16384];
    if (sscanf(line, "map %d %15s %d %d %16383s %16383s", &id, flags, &width, &height, first, second) == 6) {
        Map(id, flags, width, height, strcmp(first, "-") ? first : "", strcmp(second, "-") ? second : "");
    } else if (sscanf(line, "title %d %16383s", &id, first) == 2) {
        char* text = Unhex(first);
        xdg_toplevel_set_title(Find(id)->toplevel, text);
        free(text);
    } else if (sscanf(line, "close %d", &id) == 1) {
        Close(Find(id));
    } else if (sscanf(line, "minimize %d", &id) == 1) {
        xdg_toplevel_set_minimized(Find(id)->toplevel);
    } else if (sscanf(line, "%15s", verb) == 1 && !strcmp(verb, "pointer")) {
        if (g_pointerManager)
            zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_pointerManager, NULL);
    } else if (sscanf(line, "%15s", verb) == 1 && !strcmp(verb, "sync")) {
        // A window is mapped once its first buffer is committed, in answer
        // to its first configure; the last round trip sees that handled.
        Sync();
        while (!AllDrawn()) {
            if (wl_display_dispatch(g_display) < 0)
                Die("lost the connection");
        }
        Sync();
        for (int i = 0; i < g_windowCount; ++i) {
            if (g_windows[i].open)
                printf("state %d %d %d\n", g_windows[i].id, g_windows[i].activated, g_windows[i].maximized);
        }
        puts("synced");
        fflush(stdout);
    } else {
        Die("unknown command");
    }
}

// A window of the compositor's toplevel list, as it last described it.
struct Toplevel {
    char* title;
    char* appId;
    bool active, minimized, maximized;
    bool closed;
};
static Toplevel g_toplevels[8192];
static int g_toplevelCount;

static void listed_handle_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title)
{
    free(static_cast<Toplevel*>(data)->title);
    static_cast<Toplevel*>(data)->title = strdup(title);
}

static void listed_handle_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId)
{
    free(static_cast<Toplevel*>(data)->appId);
    static_cast<Toplevel*>(data)->appId = strdup(appId);
}

static void listed_handle_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*)
{
}

static void listed_handle_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
{
    Toplevel* toplevel = static_cast<Toplevel*>(data);
    toplevel->active = toplevel->minimized = toplevel->maximized = false;
    const uint32_t* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof *state; ++i) {
        toplevel->active |= state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        toplevel->minimized |= state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED;
        toplevel->maximized |= state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED;
    }
}

static void listed_handle_done(void*, zwlr_foreign_toplevel_handle_v1*)
{
}

static void listed_handle_closed(void* data, zwlr_foreign_toplevel_handle_v1*)
{
    static_cast<Toplevel*>(data)->closed = true;
}

static void listed_handle_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*)
{
}

static const zwlr_foreign_toplevel_handle_v1_listener listed_listener = {
    listed_handle_title, listed_handle_app_id, listed_handle_output, listed_handle_output,
    listed_handle_state, listed_handle_done,   listed_handle_closed, listed_handle_parent,
};

static void list_handle_toplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    if (g_toplevelCount == 8192)
        Die("too many toplevels");
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listed_listener, &g_toplevels[g_toplevelCount++]);
}

static void list_handle_finished(void*, zwlr_foreign_toplevel_manager_v1*)
{
}

static const zwlr_foreign_toplevel_manager_v1_listener list_listener = {list_handle_toplevel, list_handle_finished};

// Prints the compositor's toplevel list; status 2 when it has none.
static int PrintToplevels(wl_registry* registry)
{
    if (!g_toplevelManagerName)
        return 2;
    uint32_t version = g_toplevelManagerVersion < 3 ? g_toplevelManagerVersion : 3;
    zwlr_foreign_toplevel_manager_v1* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, g_toplevelManagerName, &zwlr_foreign_toplevel_manager_v1_interface, version));
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &list_listener, NULL);
    Sync();
    for (int i = 0; i < g_toplevelCount; ++i) {
        const Toplevel* toplevel = &g_toplevels[i];
        if (toplevel->closed)
            continue;
        printf("toplevel %s%s%s%s", toplevel->active ? "a" : "", toplevel->minimized ? "m" : "",
               toplevel->maximized ? "M" : "", toplevel->active || toplevel->minimized || toplevel->maximized ? "" : "-");
        PrintHex(toplevel->appId);
        PrintHex(toplevel->title);
        putchar('\n');
    }
    return 0;
}

// Serves the compositor's events (pings, configures) for the time given,
// or for ever when it is negative.
static void Serve(int milliseconds)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (true) {
        int left = -1;
        if (milliseconds >= 0) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            left = milliseconds - (int)((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
            if (left <= 0)
                return;
        }
        wl_display_flush(g_display);
        pollfd fd = {wl_display_get_fd(g_display), POLLIN, 0};
        if (poll(&fd, 1, left) > 0 && wl_display_dispatch(g_display) < 0)
            Die("lost the connection");
    }
}

static void WritePid(const char* path)
{
    FILE* file = fopen(path, "w");
    if (!file || fprintf(file, "%d\n", (int)getpid()) < 0 || fclose(file) != 0)
        Die("cannot write the process id");
}

// Answers the harness's commands on standard input, and the compositor's
// events, as they come, until the input ends.
static void ServeCommands(void)
{
    static char input[65536];    size_t used = 0;
    while (true) {
        wl_display_flush(g_display);
        pollfd fds[2] = {{0, POLLIN, 0}, {wl_display_get_fd(g_display), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            Die("poll failed");
        if (fds[1].revents) {
            if (wl_display_dispatch(g_display) < 0)
                Die("lost the connection");
        }
        if (fds[0].revents) {
            ssize_t got = read(0, input + used, sizeof input - 1 - used);
            if (got <= 0)
                break;
            used += (size_t)got;
            char* end;
            while ((end = static_cast<char*>(memchr(input, '\n', used)))) {
                *end = '\0';
                Command(input);
                size_t rest = used - (size_t)(end + 1 - input);
                memmove(input, end + 1, rest);
                used = rest;
            }
            if (used == sizeof input - 1)
                Die("command too long");
        }
    }
}

int main(int argc, char** argv)
{
    g_display = wl_display_connect(NULL);
    if (!g_display)
        Die("no compositor");
    wl_registry* registry = wl_display_get_registry(g_display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    Sync();
    if (!g_compositor || !g_shm || !g_wmBase)
        Die("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");

    if (argc == 2 && !strcmp(argv[1], "toplevels"))
        return PrintToplevels(registry);
    if (argc == 6 && !strcmp(argv[1], "later")) {
        WritePid(argv[2]);
        Serve((int)(atof(argv[3]) * 1000));
        Map(1, "f", 160, 100, strcmp(argv[4], "-") ? argv[4] : "", strcmp(argv[5], "-") ? argv[5] : "");
        Serve(-1);
    }
    if (argc == 3 && !strcmp(argv[1], "never")) {
        WritePid(argv[2]);
        Serve(-1);
    }
    if (argc != 1)
        Die("usage: wayland_client [toplevels | later PIDFILE SECONDS APP_ID TITLE | never PIDFILE]");
    ServeCommands();
    wl_display_disconnect(g_display);
    return 0;
}
