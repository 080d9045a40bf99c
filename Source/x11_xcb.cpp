// libxcb and the connection: the library is loaded only when X11 is tried
// (LoadLibxcb), since linked into frontly, libxcb and the four libraries it
// needs would cost every Wayland run a fifth of its time to start.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include "failure.h"
#include "x11_xcb.h"

Libxcb g_libxcb;

xcb_connection_t* g_connection;
int g_screen;
xcb_window_t g_root;
bool g_managed;
Atoms g_atoms;

bool LoadLibxcb(void)
{
    void* library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return false;
#define LOAD_FUNCTION(name)                                                                      \
    g_libxcb.name = reinterpret_cast<decltype(g_libxcb.name)>(dlsym(library, "xcb_" #name));   \
    if (!g_libxcb.name)                                                                          \
        return false;
    LIBXCB_FUNCTIONS(LOAD_FUNCTION)
#undef LOAD_FUNCTION
    return true;
}

// The names of the atoms in g_atoms, in the order of their bits.
static const struct {
    const char* name;
    xcb_atom_t* atom;
} ATOMS[] = {
    {"_NET_SUPPORTING_WM_CHECK", &g_atoms.NET_SUPPORTING_WM_CHECK},
    {"_NET_CLIENT_LIST_STACKING", &g_atoms.NET_CLIENT_LIST_STACKING},
    {"_NET_CLIENT_LIST", &g_atoms.NET_CLIENT_LIST},
    {"_NET_ACTIVE_WINDOW", &g_atoms.NET_ACTIVE_WINDOW},
    {"_NET_CURRENT_DESKTOP", &g_atoms.NET_CURRENT_DESKTOP},
    {"_NET_NUMBER_OF_DESKTOPS", &g_atoms.NET_NUMBER_OF_DESKTOPS},
    {"_NET_WM_DESKTOP", &g_atoms.NET_WM_DESKTOP},
    {"_NET_WM_NAME", &g_atoms.NET_WM_NAME},
    {"UTF8_STRING", &g_atoms.UTF8_STRING},
    {"_NET_WM_STATE", &g_atoms.NET_WM_STATE},
    {"_NET_WM_STATE_HIDDEN", &g_atoms.NET_WM_STATE_HIDDEN},
    {"_NET_WM_STATE_MAXIMIZED_VERT", &g_atoms.NET_WM_STATE_MAXIMIZED_VERT},
    {"_NET_WM_STATE_MAXIMIZED_HORZ", &g_atoms.NET_WM_STATE_MAXIMIZED_HORZ},
    {"_NET_WM_STATE_ABOVE", &g_atoms.NET_WM_STATE_ABOVE},
    {"_NET_WM_STATE_BELOW", &g_atoms.NET_WM_STATE_BELOW},
    {"_NET_WM_WINDOW_TYPE", &g_atoms.NET_WM_WINDOW_TYPE},
    {"_NET_WM_WINDOW_TYPE_DOCK", &g_atoms.NET_WM_WINDOW_TYPE_DOCK},
    {"WM_STATE", &g_atoms.WM_STATE},
    {"WM_CHANGE_STATE", &g_atoms.WM_CHANGE_STATE},
    {"COMPOUND_TEXT", &g_atoms.COMPOUND_TEXT},
};
#define ATOM_COUNT int(sizeof ATOMS / sizeof ATOMS[0])
static_assert(ATOM_COUNT == ATOM_COMPOUND_TEXT + 1, "every atom has its bit");

static unsigned g_atomsSent;  // a bit for each atom whose interning was sent
static unsigned g_atomsTaken;  // and for each whose answer was taken
static xcb_intern_atom_cookie_t g_atomCookies[ATOM_COUNT];

void SendAtoms(unsigned set)
{
    for (int i = 0; i < ATOM_COUNT; ++i) {
        if ((set & ATOM_BIT(i)) && !(g_atomsSent & ATOM_BIT(i)))
            g_atomCookies[i] = xcb_intern_atom(g_connection, 0, uint16_t(strlen(ATOMS[i].name)), ATOMS[i].name);
    }
    g_atomsSent |= set;
}

void TakeAtoms(void)
{
    for (int i = 0; i < ATOM_COUNT; ++i) {
        if (!(g_atomsSent & ~g_atomsTaken & ATOM_BIT(i)))
            continue;
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(g_connection, g_atomCookies[i], NULL);
        *ATOMS[i].atom = reply ? reply->atom : XCB_NONE;
        free(reply);
    }
    g_atomsTaken = g_atomsSent;
    CheckConnection();
}

bool AtomsKnown(unsigned set)
{
    return !(set & ~g_atomsTaken);
}

void InternAtoms(unsigned set)
{
    if (set & ~g_atomsTaken) {
        SendAtoms(set);
        TakeAtoms();
    }
}

void CheckConnection(void)
{
    if (xcb_connection_has_error(g_connection))
        Fail("lost the connection to the X server");
}

void* Grow(void* block, uint32_t* capacity, uint32_t count, size_t size)
{
    uint32_t larger = *capacity ? 2 * *capacity : 256;
    while (larger < count)
        larger *= 2;
    void* grown = realloc(block, larger * size);
    if (!grown)
        Fail("out of memory for %u windows", larger);
    *capacity = larger;
    return grown;
}

const uint32_t* Values32(xcb_get_property_reply_t* reply, int* count)
{
    *count = reply && reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
    return *count ? static_cast<const uint32_t*>(xcb_get_property_value(reply)) : NULL;
}

xcb_get_property_cookie_t ReadValues(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t words)
{
    return xcb_get_property(g_connection, 0, window, property, type, 0, words);
}

xcb_get_property_reply_t* TakeValues(xcb_get_property_cookie_t cookie, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(g_connection, cookie, NULL);
    if (reply && (reply->type != type || reply->format != 32)) {
        free(reply);
        return NULL;
    }
    return reply;
}

bool TakeValue(xcb_get_property_cookie_t cookie, xcb_atom_t type, uint32_t* value)
{
    xcb_get_property_reply_t* reply = TakeValues(cookie, type);
    int count;
    const uint32_t* values = Values32(reply, &count);
    if (values)
        *value = values[0];
    free(reply);
    return values != NULL;
}
