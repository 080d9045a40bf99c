// Test client: maps xdg-shell windows with the titles and app ids that the
// harness asks for on standard input, one command a line. Texts travel as
// hex, so that any bytes can be carried; "-" is no text at all.
//   map APPID TITLE   maps a window (numbered from 1); answers "mapped N"
//   close N           destroys window N; answers "closed N"
// Each answer is written after a roundtrip, once the compositor has seen the
// request. The client keeps answering the compositor's pings and configures
// until its standard input ends.
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

#define MAX_WINDOWS 1024
#define DEFAULT_WIDTH 320
#define DEFAULT_HEIGHT 240

struct Window {
    wl_surface* surface;
    xdg_surface* xdgSurface;
    xdg_toplevel* toplevel;
    wl_buffer* buffer;
    int width, height;                // size of the buffer attached
    int pendingWidth, pendingHeight;  // size the compositor asked for; 0: ours
};

static wl_display* g_display;
static wl_compositor* g_compositor;
static wl_shm* g_shm;
static xdg_wm_base* g_wmBase;
static Window g_windows[MAX_WINDOWS + 1];  // by number; [0] unused
static int g_windowCount;

[[noreturn]] static void Die(const char* message)
{
    fprintf(stderr, "client: %s\n", message);
    exit(1);
}

// A buffer of the window's size, one plain colour, in shared memory.
static wl_buffer* CreateBuffer(int width, int height)
{
    int stride = width * 4;
    size_t size = (size_t)stride * (size_t)height;
    int fd = memfd_create("frontly-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) != 0)
        Die("cannot make a buffer");
    void* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        Die("cannot map a buffer");
    memset(pixels, 0x80, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, (int32_t)size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

static void xdg_wm_base_handle_ping(void*, xdg_wm_base* wmBase, uint32_t serial)
{
    xdg_wm_base_pong(wmBase, serial);
}

static const xdg_wm_base_listener xdg_wm_base_listener = {xdg_wm_base_handle_ping};

static void xdg_toplevel_handle_configure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*)
{
    Window* window = static_cast<Window*>(data);
    window->pendingWidth = width;
    window->pendingHeight = height;
}

static void xdg_toplevel_handle_close(void*, xdg_toplevel*) {}

static void xdg_toplevel_handle_configure_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}

static void xdg_toplevel_handle_wm_capabilities(void*, xdg_toplevel*, wl_array*) {}

static const xdg_toplevel_listener xdg_toplevel_listener = {
    xdg_toplevel_handle_configure, xdg_toplevel_handle_close, xdg_toplevel_handle_configure_bounds,
    xdg_toplevel_handle_wm_capabilities};

// Maximised windows must take the size they are given, so each configure
// that changes the size gets a new buffer.
static void xdg_surface_handle_configure(void* data, xdg_surface* xdgSurface, uint32_t serial)
{
    Window* window = static_cast<Window*>(data);
    xdg_surface_ack_configure(xdgSurface, serial);
    int width = window->pendingWidth > 0 ? window->pendingWidth : DEFAULT_WIDTH;
    int height = window->pendingHeight > 0 ? window->pendingHeight : DEFAULT_HEIGHT;
    if (!window->buffer || width != window->width || height != window->height) {
        if (window->buffer)
            wl_buffer_destroy(window->buffer);
        window->buffer = CreateBuffer(width, height);
        window->width = width;
        window->height = height;
        wl_surface_attach(window->surface, window->buffer, 0, 0);
        wl_surface_damage(window->surface, 0, 0, width, height);
    }
    wl_surface_commit(window->surface);
}

static const xdg_surface_listener xdg_surface_listener = {xdg_surface_handle_configure};

static void registry_handle_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (!strcmp(interface, wl_compositor_interface.name))
        g_compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (!strcmp(interface, wl_shm_interface.name))
        g_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!strcmp(interface, xdg_wm_base_interface.name))
        g_wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}

static void registry_handle_global_remove(void*, wl_registry*, uint32_t) {}

static const wl_registry_listener registry_listener = {registry_handle_global, registry_handle_global_remove};

// Decodes a hex field in place; "-" is no text, returned as null.
static char* DecodeHex(char* field)
{
    if (!strcmp(field, "-"))
        return NULL;
    size_t length = strlen(field) / 2;
    for (size_t i = 0; i < length; ++i) {
        char pair[3] = {field[2 * i], field[2 * i + 1], 0};
        field[i] = (char)strtoul(pair, NULL, 16);
    }
    field[length] = '\0';
    return field;
}

static void Roundtrip(void)
{
    if (wl_display_roundtrip(g_display) < 0)
        Die("the compositor closed the connection");
}

static void MapWindow(const char* appId, const char* title)
{
    if (g_windowCount == MAX_WINDOWS)
        Die("too many windows");
    Window* window = &g_windows[++g_windowCount];
    window->surface = wl_compositor_create_surface(g_compositor);
    window->xdgSurface = xdg_wm_base_get_xdg_surface(g_wmBase, window->surface);
    xdg_surface_add_listener(window->xdgSurface, &xdg_surface_listener, window);
    window->toplevel = xdg_surface_get_toplevel(window->xdgSurface);
    xdg_toplevel_add_listener(window->toplevel, &xdg_toplevel_listener, window);
    if (title)
        xdg_toplevel_set_title(window->toplevel, title);
    if (appId)
        xdg_toplevel_set_app_id(window->toplevel, appId);
    wl_surface_commit(window->surface);
    // The first roundtrip brings the configure, whose handler commits the
    // buffer that maps the window; the second makes sure that commit arrived.
    Roundtrip();
    Roundtrip();
    printf("mapped %d\n", g_windowCount);
}

static void CloseWindow(int number)
{
    if (number < 1 || number > g_windowCount || !g_windows[number].surface)
        Die("no such window");
    Window* window = &g_windows[number];
    xdg_toplevel_destroy(window->toplevel);
    xdg_surface_destroy(window->xdgSurface);
    wl_surface_destroy(window->surface);
    if (window->buffer)
        wl_buffer_destroy(window->buffer);
    memset(window, 0, sizeof *window);
    Roundtrip();
    printf("closed %d\n", number);
}

static void RunCommand(char* line)
{
    char* command = strtok(line, " ");
    char* first = strtok(NULL, " ");
    char* second = strtok(NULL, " ");
    if (command && !strcmp(command, "map") && first && second)
        MapWindow(DecodeHex(first), DecodeHex(second));
    else if (command && !strcmp(command, "close") && first)
        CloseWindow(atoi(first));
    else
        Die("unknown command");
    fflush(stdout);
}

int main(void)
{
    g_display = wl_display_connect(NULL);
    if (!g_display)
        Die("cannot connect to the Wayland display");
    wl_registry* registry = wl_display_get_registry(g_display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    Roundtrip();
    if (!g_compositor || !g_shm || !g_wmBase)
        Die("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");
    xdg_wm_base_add_listener(g_wmBase, &xdg_wm_base_listener, NULL);
    printf("ready\n");
    fflush(stdout);

    // Commands arrive whole lines at a time; a title of a page or two fits.
    static char input[65536];
    size_t used = 0;
    for (;;) {
        wl_display_flush(g_display);
        pollfd fds[2] = {{0, POLLIN, 0}, {wl_display_get_fd(g_display), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_dispatch(g_display) < 0)
                Die("the compositor closed the connection");
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            ssize_t got = read(0, input + used, sizeof input - 1 - used);
            if (got <= 0)
                return 0;
            used += (size_t)got;
            char* end;
            while ((end = static_cast<char*>(memchr(input, '\n', used)))) {
                *end = '\0';
                RunCommand(input);
                used -= (size_t)(end + 1 - input);
                memmove(input, end + 1, used);
            }
            if (used == sizeof input - 1)
                Die("command too long");
        }
    }
}
