// Test client: maps xdg-shell windows on the compositor that WAYLAND_DISPLAY
// names, as the harness asks on standard input, one command a line (texts
// in hex, so that any bytes but NUL can be given):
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
#include <unistd.h>

#include <wayland-client.h>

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

static void registry_handle_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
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
    }
}

static void registry_handle_global_remove(void*, wl_registry*, uint32_t)
{
}

static const wl_registry_listener registry_listener = {registry_handle_global, registry_handle_global_remove};

// Decodes hex text into a heap string.
static char* Unhex(const char* hex)
{
    size_t length = strlen(hex) / 2;
    char* text = static_cast<char*>(malloc(length + 1));
    for (size_t i = 0; i < length; ++i) {
        unsigned value;
        sscanf(hex + 2 * i, "%2x", &value);
        text[i] = (char)value;
    }
    text[length] = '\0';
    return text;
}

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

int main(void)
{
    g_display = wl_display_connect(NULL);
    if (!g_display)
        Die("no compositor");
    wl_registry* registry = wl_display_get_registry(g_display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    Sync();
    if (!g_compositor || !g_shm || !g_wmBase)
        Die("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");

    // Commands and the compositor's events (pings, configures) are served
    // as they come.
    static char input[65536];
    size_t used = 0;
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
    wl_display_disconnect(g_display);
    return 0;
}
