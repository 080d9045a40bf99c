// The fake compositor of wayland_fuzz (fake_compositor.h): one thread that
// accepts frontly's connections on a listening socket and answers each
// request as it arrives, first running the script's events up to its next
// answer mark. Messages are written from the protocols' own tables (the
// core's and wlroots', generated at build time; KDE's, frontly's own),
// looked up by name, so that no message number is written down twice.
#include "fake_compositor.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <wayland-client-protocol.h>

#include "plasma_protocol.h"
#include "wlr-foreign-toplevel-client-protocol.h"

namespace {

// libwayland 1.21 reads no message longer than its buffer.
const size_t MAX_MESSAGE = 4096;
const uint32_t FIRST_SERVER_ID = 0xff000000;
// How long frontly may wait for a compositor that owes it nothing.
const int HANG_SECONDS = 30;
// The registry's names of the globals offered.
enum { NAME_SEAT = 1, NAME_WLROOTS, NAME_PLASMA, NAME_SHELL, NAME_COMPOSITOR };

enum Kind { DISPLAY, REGISTRY, CALLBACK, SEAT, WLR_MANAGER, WLR_HANDLE, KDE_MANAGER, KDE_WINDOW, KDE_STACKING, OTHER };

struct Object {
    Kind kind;
    int index;  // WLR_HANDLE and KDE_WINDOW: the window's index in the session
};

// A window of the KDE compositor itself; the session's windows are the
// objects frontly asked for, each showing one of these (or none).
struct KdeWindow {
    uint32_t id;
    std::string uuid, title, appId;  // as sent
    bool titled, named;              // its title, its app id have been given
    uint32_t flags;
    bool alive;
};

// The script's operations, one byte each, read modulo the common ones and
// those of the family offered.
enum {
    OP_ANSWER,     // answer now what waits for an answer; unasked: the changes end
    OP_PAUSE,      // send nothing more until the client has looked at its windows
    OP_DROP,       // end the connection
    OP_MALFORMED,  // a global whose interface is not NUL-terminated
    OP_COMMON_COUNT
};
enum {
    OP_WLR_WINDOW,  // a toplevel with its title, app id, state and done
    OP_WLR_TOPLEVEL,
    OP_WLR_TITLE,
    OP_WLR_APP_ID,
    OP_WLR_STATE,
    OP_WLR_DONE,
    OP_WLR_CLOSED,
    OP_WLR_PARENT,
    OP_WLR_FINISHED,
    OP_WLR_COUNT
};
enum {
    OP_KDE_WINDOW,  // a new window, announced
    OP_KDE_ANNOUNCE_AGAIN,
    OP_KDE_TITLE,
    OP_KDE_APP_ID,
    OP_KDE_STATE,
    OP_KDE_UNMAP,
    OP_KDE_STACKING,
    OP_KDE_OTHER,  // an event frontly does not read
    OP_KDE_COUNT
};

std::mutex g_mutex;  // guards everything below; the thread holds it whenever it is not polling
std::condition_variable g_changesSent;
int g_listener = -1;
int g_wake[2] = {-1, -1};  // a pipe that wakes the thread from its poll
char g_directory[64];
std::string g_socketPath;

Offer g_offer;
const uint8_t* g_script;
size_t g_scriptSize, g_at;
bool g_serving, g_changesDue, g_changesWereSent, g_clientCalling;
time_t g_lastActivity;
size_t g_sentBytes;  // every byte of every message built

std::vector<Session> g_sessions;
int g_client = -1;  // the current connection; -1: none
std::string g_in, g_out;
std::map<uint32_t, Object> g_objects;
uint32_t g_nextServerId;
uint32_t g_managerObject;  // the bound window manager's object; 0: none
uint32_t g_serial;
bool g_finished;  // wlroots: the manager has been finished
std::vector<KdeWindow> g_kde;  // live across connections, as KWin's windows are
std::vector<int> g_kdeWindowOf;  // by the session's window: the KDE window it shows; -1: none
bool g_stackingSet;  // the script has given a stacking order (KDE from 17)
std::vector<std::string> g_stacking;  // its uuids, bottom first

Session& Current(void)
{
    return g_sessions.back();
}

// What the client reads of a string sent as these bytes.
std::string AsRead(const std::string& bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

unsigned Byte(void)
{
    return g_at < g_scriptSize ? g_script[g_at++] : 0;
}

// A number: mostly one of a few, so that ids meet; from 0xf0 any.
uint32_t Number(void)
{
    uint32_t value = Byte();
    return value < 0xf0 ? value % 16 : Byte() << 24 | Byte() << 16 | Byte() << 8 | Byte();
}

// A text of at most max bytes: a length byte and that many bytes; or, from
// 0xf0, a length of up to 4,095 filled with a repeated pattern.
std::string Text(size_t max)
{
    unsigned first = Byte();
    std::string text;
    if (first < 0xf0) {
        size_t length = first < g_scriptSize - g_at ? first : g_scriptSize - g_at;
        text.assign(reinterpret_cast<const char*>(g_script + g_at), length);
        g_at += length;
    } else {
        size_t length = (first & 0x0f) << 8 | Byte();
        size_t patternLength = Byte() % 8 + 1;
        std::string pattern;
        for (size_t i = 0; i < patternLength; ++i)
            pattern += char(Byte());
        while (text.size() < length)
            text += pattern;
    }
    return text.substr(0, max);
}

// A uuid, mostly one of a few, so that windows and stacking orders meet.
std::string Uuid(size_t max)
{
    unsigned first = Byte();
    return first < 0xc0 ? "{" + std::to_string(first % 12) + "}" : Text(max);
}

// Picks one of count things; -1 when there are none.
int Pick(size_t count)
{
    unsigned value = Byte();
    return count ? (int)(value % count) : -1;
}

int Code(const wl_message* messages, int count, const char* name)
{
    for (int i = 0; i < count; ++i) {
        if (!strcmp(messages[i].name, name))
            return i;
    }
    fprintf(stderr, "fake compositor: no message %s\n", name);
    abort();
}

const wl_message* Event(const wl_interface* interface, const char* name)
{
    return &interface->events[Code(interface->events, interface->event_count, name)];
}

// The version that brought an event: its signature's leading number.
uint32_t Since(const wl_interface* interface, const char* name)
{
    const char* signature = Event(interface, name)->signature;
    return *signature >= '0' && *signature <= '9' ? (uint32_t)atoi(signature) : 1;
}

// Messages are built at the end of g_out: Begin, the arguments, End.
size_t g_messageStart;

void Begin(uint32_t object, const wl_interface* interface, const char* event)
{
    g_messageStart = g_out.size();
    uint32_t header[2] = {object, (uint32_t)Code(interface->events, interface->event_count, event)};
    g_out.append(reinterpret_cast<const char*>(header), sizeof header);
}

void PutNumber(uint32_t value)
{
    g_out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Bytes after their length, padded; terminated: a string, whose length
// counts the NUL that ends it.
void PutBytes(const std::string& bytes, bool terminated)
{
    PutNumber((uint32_t)(bytes.size() + terminated));
    g_out += bytes;
    if (terminated)
        g_out += '\0';
    g_out.append((4 - g_out.size() % 4) % 4, '\0');
}

void End(void)
{
    size_t size = g_out.size() - g_messageStart;
    if (size > MAX_MESSAGE) {
        fprintf(stderr, "fake compositor: a message of %zu bytes\n", size);
        abort();
    }
    uint32_t header;
    memcpy(&header, &g_out[g_messageStart + 4], sizeof header);
    header |= (uint32_t)size << 16;
    memcpy(&g_out[g_messageStart + 4], &header, sizeof header);
    g_sentBytes += size;
}

// The most bytes a message's one string may have, without its NUL, after
// numbers other arguments.
size_t Room(size_t numbers)
{
    return MAX_MESSAGE - 8 - 4 * numbers - 4 - 1;
}

void SendString(uint32_t object, const wl_interface* interface, const char* event, const std::string& text)
{
    Begin(object, interface, event);
    PutBytes(text, true);
    End();
}

void SendNothing(uint32_t object, const wl_interface* interface, const char* event)
{
    Begin(object, interface, event);
    End();
}

void SendGlobal(uint32_t registry, uint32_t name, const char* interface, uint32_t version)
{
    Begin(registry, &wl_registry_interface, "global");
    PutNumber(name);
    PutBytes(interface, true);
    PutNumber(version);
    End();
}

void SendGlobals(uint32_t registry)
{
    SendGlobal(registry, NAME_COMPOSITOR, "wl_compositor", 4);
    if (g_offer.seat)
        SendGlobal(registry, NAME_SEAT, wl_seat_interface.name, 7);
    if (g_offer.plasmaShell)
        SendGlobal(registry, NAME_SHELL, "org_kde_plasma_shell", 8);
    if (g_offer.wlroots)
        SendGlobal(registry, NAME_WLROOTS, zwlr_foreign_toplevel_manager_v1_interface.name, g_offer.wlrootsVersion);
    if (g_offer.plasma)
        SendGlobal(registry, NAME_PLASMA, org_kde_plasma_window_management_interface.name, g_offer.plasmaVersion);
}

void SendDeleteId(uint32_t id)
{
    Begin(1, &wl_display_interface, "delete_id");
    PutNumber(id);
    End();
    g_objects.erase(id);
}

void CloseClient(void)
{
    if (g_client >= 0)
        close(g_client);
    g_client = -1;
    g_in.clear();
    g_out.clear();
}

void Fault(const std::string& what)
{
    Current().faults.push_back(what);
}

// wlroots: what one toplevel is told.
void SendWlrText(size_t window, const char* event, std::string SentWindow::*field)
{
    SentWindow& sent = Current().windows[window];
    std::string text = Text(Room(0));
    SendString(sent.object, &zwlr_foreign_toplevel_handle_v1_interface, event, text);
    sent.*field = AsRead(text);
}

void SendWlrState(size_t window)
{
    SentWindow& sent = Current().windows[window];
    unsigned form = Byte();
    std::vector<uint32_t> states;
    for (size_t count = form % 5; states.size() < count;)
        states.push_back(Byte() % 5);
    std::string bytes(reinterpret_cast<const char*>(states.data()), states.size() * sizeof(uint32_t));
    // A ragged end, which no compositor sends but the wire carries.
    if (form & 0x80)
        bytes += char(form);
    Begin(sent.object, &zwlr_foreign_toplevel_handle_v1_interface, "state");
    PutBytes(bytes, false);
    End();
    sent.active = sent.minimized = sent.maximized = false;
    for (uint32_t state : states) {
        sent.active |= state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        sent.minimized |= state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED;
        sent.maximized |= state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED;
    }
}

void RunWlrootsOp(unsigned op)
{
    Session& session = Current();
    const wl_interface* handle = &zwlr_foreign_toplevel_handle_v1_interface;
    if (op == OP_WLR_WINDOW || op == OP_WLR_TOPLEVEL) {
        if (g_finished)
            return;
        uint32_t id = g_nextServerId++;
        Begin(g_managerObject, &zwlr_foreign_toplevel_manager_v1_interface, "toplevel");
        PutNumber(id);
        End();
        g_objects[id] = {WLR_HANDLE, (int)session.windows.size()};
        session.windows.push_back({id, "", "", false, false, false, false, false});
        if (op == OP_WLR_WINDOW) {
            size_t window = session.windows.size() - 1;
            SendWlrText(window, "title", &SentWindow::title);
            SendWlrText(window, "app_id", &SentWindow::appId);
            SendWlrState(window);
            SendNothing(id, handle, "done");
            session.windows[window].done = true;
        }
        return;
    }
    if (op == OP_WLR_FINISHED) {
        if (!g_finished)
            SendNothing(g_managerObject, &zwlr_foreign_toplevel_manager_v1_interface, "finished");
        g_finished = true;
        return;
    }
    // The others name a toplevel, closed ones too: the client ignores
    // what comes for a handle it has let go.
    int picked = Pick(session.windows.size());
    if (picked < 0)
        return;
    size_t window = (size_t)picked;
    SentWindow& sent = session.windows[window];
    if (op == OP_WLR_TITLE) {
        SendWlrText(window, "title", &SentWindow::title);
    } else if (op == OP_WLR_APP_ID) {
        SendWlrText(window, "app_id", &SentWindow::appId);
    } else if (op == OP_WLR_STATE) {
        SendWlrState(window);
    } else if (op == OP_WLR_DONE) {
        SendNothing(sent.object, handle, "done");
        sent.done = true;
    } else if (op == OP_WLR_CLOSED && !sent.gone) {
        SendNothing(sent.object, handle, "closed");
        sent.gone = true;
    } else if (op == OP_WLR_PARENT && session.version >= Since(handle, "parent") && !sent.gone) {
        // A parent still open, or none.
        int parent = Pick(session.windows.size());
        Begin(sent.object, handle, "parent");
        PutNumber(parent >= 0 && !session.windows[(size_t)parent].gone ? session.windows[(size_t)parent].object : 0);
        End();
    }
}

// KDE: what one window object is told of the window it shows.
void SendKdeTitle(size_t window)
{
    SentWindow& sent = Current().windows[window];
    const KdeWindow& shown = g_kde[(size_t)g_kdeWindowOf[window]];
    SendString(sent.object, &org_kde_plasma_window_interface, "title_changed", shown.title);
    sent.title = AsRead(shown.title);
}

void SendKdeAppId(size_t window)
{
    SentWindow& sent = Current().windows[window];
    const KdeWindow& shown = g_kde[(size_t)g_kdeWindowOf[window]];
    SendString(sent.object, &org_kde_plasma_window_interface, "app_id_changed", shown.appId);
    sent.appId = AsRead(shown.appId);
}

void SendKdeState(size_t window)
{
    SentWindow& sent = Current().windows[window];
    uint32_t flags = g_kde[(size_t)g_kdeWindowOf[window]].flags;
    Begin(sent.object, &org_kde_plasma_window_interface, "state_changed");
    PutNumber(flags);
    End();
    sent.active = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
    sent.minimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
    sent.maximized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
}

void SendKdeUnmapped(size_t window)
{
    SendNothing(Current().windows[window].object, &org_kde_plasma_window_interface, "unmapped");
    Current().windows[window].gone = true;
}

// Calls send for every object still mapped that shows KDE window k.
template <typename Send>
void ToObjectsOf(int k, Send send)
{
    for (size_t i = 0; i < Current().windows.size(); ++i) {
        if (g_kdeWindowOf[i] == k && !Current().windows[i].gone)
            send(i);
    }
}

void AnnounceKdeWindow(size_t k, bool withUuid)
{
    const KdeWindow& window = g_kde[k];
    Session& session = Current();
    withUuid = withUuid && session.version >= Since(&org_kde_plasma_window_management_interface, "window_with_uuid");
    Begin(g_managerObject, &org_kde_plasma_window_management_interface, withUuid ? "window_with_uuid" : "window");
    PutNumber(window.id);
    if (withUuid)
        PutBytes(window.uuid, true);
    End();
    session.announced.push_back({window.id, withUuid, withUuid ? AsRead(window.uuid) : ""});
}

// The uuids of a stacking order as frontly keeps them: joined by ';', and
// split there again.
std::vector<std::string> SplitUuids(const std::string& joined)
{
    std::vector<std::string> uuids;
    std::string read = joined + ";";
    for (size_t start = 0, end; (end = read.find(';', start)) != std::string::npos; start = end + 1)
        uuids.push_back(read.substr(start, end - start));
    return uuids;
}

void SendKdeStacking(void)
{
    Session& session = Current();
    const wl_interface* manager = &org_kde_plasma_window_management_interface;
    unsigned form = Byte();
    std::vector<std::string> uuids;
    std::vector<uint32_t> ids;
    for (size_t count = Byte() % 8; uuids.size() < count;) {
        int k = Byte() < 0xc0 ? Pick(g_kde.size()) : -1;
        uuids.push_back(k >= 0 ? g_kde[(size_t)k].uuid : Uuid(64));
        ids.push_back(k >= 0 ? g_kde[(size_t)k].id : Number());
    }
    if (session.version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION) {
        g_stackingSet = true;
        g_stacking = uuids;
        SendNothing(g_managerObject, manager, "stacking_order_changed_2");
        return;
    }
    if (session.version >= Since(manager, "stacking_order_changed") && !(form & 1)) {
        std::string bytes(reinterpret_cast<const char*>(ids.data()), ids.size() * sizeof(uint32_t));
        if (form & 2)
            bytes += char(form);
        Begin(g_managerObject, manager, "stacking_order_changed");
        PutBytes(bytes, false);
        End();
        session.stackingKnown = true;
        session.stackingIds = ids;
    }
    if (session.version >= Since(manager, "stacking_order_uuid_changed") && form & 5) {
        std::string text;
        for (size_t i = 0; i < uuids.size(); ++i)
            text += (i ? ";" : "") + uuids[i];
        if (form & 8)
            text = Text(Room(0));
        text = text.substr(0, Room(0));
        SendString(g_managerObject, manager, "stacking_order_uuid_changed", text);
        session.stackingKnown = true;
        session.stackingUuids = SplitUuids(AsRead(text));
    }
}

// One of the events of a KDE window that frontly does not read, with any
// arguments its signature allows.
void SendKdeOther(size_t window)
{
    static const char* const EVENTS[] = {
        "virtual_desktop_changed", "themed_icon_name_changed", "initial_state",   "parent_window",
        "geometry",                "icon_changed",             "pid_changed",     "virtual_desktop_entered",
        "virtual_desktop_left",    "application_menu",         "activity_entered", "activity_left",
        "resource_name_changed",   "client_geometry"};
    const char* event = EVENTS[Byte() % (sizeof EVENTS / sizeof EVENTS[0])];
    if (Since(&org_kde_plasma_window_interface, event) > Current().version)
        return;
    uint32_t object = Current().windows[window].object;
    Begin(object, &org_kde_plasma_window_interface, event);
    for (const char* c = Event(&org_kde_plasma_window_interface, event)->signature; *c; ++c) {
        if (*c == 's')
            PutBytes(Text(1000), true);
        else if (*c == 'o')
            PutNumber(Byte() & 1 ? 0 : object);
        else if (*c == 'i' || *c == 'u')
            PutNumber(Number());
    }
    End();
}

void RunKdeOp(unsigned op)
{
    Session& session = Current();
    if (op == OP_KDE_WINDOW) {
        unsigned form = Byte();
        KdeWindow window;
        window.id = Number();
        window.uuid = Uuid(Room(1));
        window.titled = !(form & 1);
        window.named = !(form & 2);
        window.title = window.titled ? Text(Room(0)) : "";
        window.appId = window.named ? Text(Room(0)) : "";
        window.flags = Byte();
        window.alive = true;
        g_kde.push_back(window);
        AnnounceKdeWindow(g_kde.size() - 1, !(form & 4));
        return;
    }
    if (op == OP_KDE_STACKING) {
        SendKdeStacking();
        return;
    }
    if (op == OP_KDE_OTHER) {
        std::vector<size_t> mapped;
        for (size_t i = 0; i < session.windows.size(); ++i) {
            if (!session.windows[i].gone)
                mapped.push_back(i);
        }
        int pick = Pick(mapped.size());
        if (pick >= 0)
            SendKdeOther(mapped[(size_t)pick]);
        return;
    }
    int k = Pick(g_kde.size());
    if (k < 0)
        return;
    KdeWindow& window = g_kde[(size_t)k];
    if (op == OP_KDE_ANNOUNCE_AGAIN) {
        AnnounceKdeWindow((size_t)k, !(Byte() & 1));
    } else if (op == OP_KDE_TITLE && window.alive) {
        window.title = Text(Room(0));
        window.titled = true;
        ToObjectsOf(k, SendKdeTitle);
    } else if (op == OP_KDE_APP_ID && window.alive) {
        window.appId = Text(Room(0));
        window.named = true;
        ToObjectsOf(k, SendKdeAppId);
    } else if (op == OP_KDE_STATE && window.alive) {
        window.flags = Byte();
        ToObjectsOf(k, SendKdeState);
    } else if (op == OP_KDE_UNMAP && window.alive) {
        window.alive = false;
        ToObjectsOf(k, SendKdeUnmapped);
    }
}

// Runs the script's operations up to an answer mark (taken) or a pause
// (left), or until the connection has ended.
void RunOps(void)
{
    unsigned count = OP_COMMON_COUNT + (g_offer.plasma ? OP_KDE_COUNT : OP_WLR_COUNT);
    while (g_at < g_scriptSize && g_client >= 0) {
        size_t at = g_at;
        unsigned op = Byte() % count;
        if (op == OP_ANSWER)
            return;
        if (op == OP_PAUSE) {
            g_at = at;
            return;
        }
        if (op == OP_DROP) {
            CloseClient();
            Current().broken = true;
            return;
        }
        if (op == OP_MALFORMED) {
            uint32_t registry = 0;
            for (const auto& entry : g_objects) {
                if (entry.second.kind == REGISTRY)
                    registry = entry.first;
            }
            if (registry) {
                Begin(registry, &wl_registry_interface, "global");
                PutNumber(99);
                PutBytes("wl_output", false);
                PutNumber(1);
            } else {
                // No registry yet: the error a compositor ends a client with.
                Begin(1, &wl_display_interface, "error");
                PutNumber(1);
                PutNumber(0);
                PutBytes("fuzz", true);
            }
            End();
            Current().broken = true;
            continue;
        }
        if (!g_managerObject)
            continue;
        if (g_offer.plasma)
            RunKdeOp(op - OP_COMMON_COUNT);
        else
            RunWlrootsOp(op - OP_COMMON_COUNT);
    }
}

struct Argument {
    uint32_t number;   // a number, or a string's or array's length
    std::string text;  // a string without its NUL, an array's bytes
};

// Reads a request's arguments by its signature; false when they overrun it.
bool ReadArguments(const char* signature, const std::string& body, std::vector<Argument>* arguments)
{
    size_t at = 0;
    for (const char* c = signature; *c; ++c) {
        if ((*c >= '0' && *c <= '9') || *c == '?')
            continue;
        Argument argument = {0, ""};
        if (at + 4 > body.size())
            return false;
        memcpy(&argument.number, &body[at], 4);
        at += 4;
        if (*c == 's' || *c == 'a') {
            size_t padded = (argument.number + 3) / 4 * 4;
            if (at + padded > body.size())
                return false;
            argument.text = body.substr(at, *c == 's' && argument.number ? argument.number - 1 : argument.number);
            at += padded;
        }
        arguments->push_back(argument);
    }
    return true;
}

const wl_interface* InterfaceOf(Kind kind)
{
    switch (kind) {
    case DISPLAY: return &wl_display_interface;
    case REGISTRY: return &wl_registry_interface;
    case SEAT: return &wl_seat_interface;
    case WLR_MANAGER: return &zwlr_foreign_toplevel_manager_v1_interface;
    case WLR_HANDLE: return &zwlr_foreign_toplevel_handle_v1_interface;
    case KDE_MANAGER: return &org_kde_plasma_window_management_interface;
    case KDE_WINDOW: return &org_kde_plasma_window_interface;
    default: return NULL;
    }
}

void BindManager(uint32_t id, Kind kind, uint32_t version)
{
    Session& session = Current();
    g_objects[id] = {kind, 0};
    g_managerObject = id;
    session.version = version;
    session.plasma = kind == KDE_MANAGER;
    // KWin announces every window it has as its manager is bound.
    for (size_t k = 0; session.plasma && k < g_kde.size(); ++k) {
        if (g_kde[k].alive)
            AnnounceKdeWindow(k, true);
    }
}

void Bind(const std::vector<Argument>& arguments)
{
    uint32_t name = arguments[0].number, version = arguments[2].number, id = arguments[3].number;
    const std::string& interface = arguments[1].text;
    if (name == NAME_SEAT && interface == wl_seat_interface.name) {
        g_objects[id] = {SEAT, 0};
        Current().seat = id;
    } else if (name == NAME_WLROOTS && interface == zwlr_foreign_toplevel_manager_v1_interface.name &&
               version <= g_offer.wlrootsVersion) {
        BindManager(id, WLR_MANAGER, version);
    } else if (name == NAME_PLASMA && interface == org_kde_plasma_window_management_interface.name &&
               version <= g_offer.plasmaVersion) {
        BindManager(id, KDE_MANAGER, version);
    } else {
        Fault("bind of " + interface + " at version " + std::to_string(version) + " as global " +
              std::to_string(name));
        g_objects[id] = {OTHER, 0};
    }
}

// A KDE window object for what frontly asked, showing the first live
// window that matches, or a placeholder unmapped at once, as KWin does.
void AnswerKdeWindow(uint32_t id, const WindowRequest& request)
{
    Session& session = Current();
    int shown = -1;
    for (size_t k = 0; k < g_kde.size() && shown < 0; ++k) {
        if (g_kde[k].alive && (request.byUuid ? AsRead(g_kde[k].uuid) == request.uuid : g_kde[k].id == request.id))
            shown = (int)k;
    }
    size_t window = session.windows.size();
    session.asked.push_back(request);
    session.windows.push_back({id, "", "", false, false, false, false, false});
    g_kdeWindowOf.push_back(shown);
    g_objects[id] = {KDE_WINDOW, (int)window};
    if (shown < 0) {
        SendKdeUnmapped(window);
        return;
    }
    if (g_kde[(size_t)shown].titled)
        SendKdeTitle(window);
    if (g_kde[(size_t)shown].named)
        SendKdeAppId(window);
    SendKdeState(window);
    if (session.version >= Since(&org_kde_plasma_window_interface, "initial_state"))
        SendNothing(id, &org_kde_plasma_window_interface, "initial_state");
}

void AnswerStackingOrder(uint32_t id)
{
    Session& session = Current();
    std::vector<std::string> uuids = g_stacking;
    if (!g_stackingSet) {
        uuids.clear();
        for (const KdeWindow& window : g_kde) {
            if (window.alive)
                uuids.push_back(window.uuid);
        }
    }
    std::string joined;
    for (size_t i = 0; i < uuids.size(); ++i) {
        std::string uuid = uuids[i].substr(0, Room(0));
        SendString(id, &org_kde_plasma_stacking_order_interface, "window", uuid);
        joined += (i ? ";" : "") + AsRead(uuid);
    }
    SendNothing(id, &org_kde_plasma_stacking_order_interface, "done");
    SendDeleteId(id);
    session.stackingKnown = true;
    session.stackingUuids = uuids.empty() ? std::vector<std::string>() : SplitUuids(joined);
}

void HandleRequest(uint32_t object, uint16_t opcode, const std::string& body)
{
    auto found = g_objects.find(object);
    const wl_interface* interface = found != g_objects.end() ? InterfaceOf(found->second.kind) : NULL;
    if (found == g_objects.end() || (found->second.kind != OTHER && !interface)) {
        Fault("a request to object " + std::to_string(object) + ", which is not there");
        return;
    }
    if (!interface)
        return;
    if (opcode >= interface->method_count) {
        Fault(std::string("request ") + std::to_string(opcode) + " of " + interface->name);
        return;
    }
    const char* name = interface->methods[opcode].name;
    std::vector<Argument> arguments;
    if (!ReadArguments(interface->methods[opcode].signature, body, &arguments)) {
        Fault(std::string("arguments of ") + interface->name + "." + name);
        return;
    }
    Kind kind = found->second.kind;
    std::string request = name;
    if (kind == DISPLAY && request == "sync") {
        g_objects[arguments[0].number] = {CALLBACK, 0};
        RunOps();
        if (g_client < 0)
            return;
        Begin(arguments[0].number, &wl_callback_interface, "done");
        PutNumber(++g_serial);
        End();
        SendDeleteId(arguments[0].number);
    } else if (kind == DISPLAY && request == "get_registry") {
        g_objects[arguments[0].number] = {REGISTRY, 0};
        SendGlobals(arguments[0].number);
    } else if (kind == REGISTRY && request == "bind") {
        Bind(arguments);
    } else if (kind == KDE_MANAGER && (request == "get_window" || request == "get_window_by_uuid")) {
        RunOps();
        if (g_client < 0)
            return;
        bool byUuid = request == "get_window_by_uuid";
        AnswerKdeWindow(arguments[0].number,
                        {byUuid, byUuid ? 0 : arguments[1].number, byUuid ? AsRead(arguments[1].text) : ""});
    } else if (kind == KDE_MANAGER && request == "get_stacking_order") {
        g_objects[arguments[0].number] = {KDE_STACKING, 0};
        RunOps();
        if (g_client >= 0)
            AnswerStackingOrder(arguments[0].number);
    } else if (kind == WLR_HANDLE && request == "destroy") {
        g_objects.erase(object);
    } else {
        Current().actions.push_back(
            {object, request, arguments.size() > 0 ? arguments[0].number : 0, arguments.size() > 1 ? arguments[1].number : 0});
    }
}

void Accept(void)
{
    int client = accept4(g_listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0)
        return;
    CloseClient();
    g_client = client;
    g_sessions.push_back(Session());
    g_objects.clear();
    g_objects[1] = {DISPLAY, 0};
    g_nextServerId = FIRST_SERVER_ID;
    g_managerObject = 0;
    g_finished = false;
    g_kdeWindowOf.clear();
}

void Read(void)
{
    char buffer[65536];
    ssize_t got = recv(g_client, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) {
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            CloseClient();
        return;
    }
    g_in.append(buffer, (size_t)got);
    while (g_client >= 0 && g_in.size() >= 8) {
        uint32_t header[2];
        memcpy(header, g_in.data(), sizeof header);
        size_t size = header[1] >> 16;
        if (size < 8 || size % 4) {
            Fault("a request of " + std::to_string(size) + " bytes");
            CloseClient();
            return;
        }
        if (g_in.size() < size)
            break;
        std::string body = g_in.substr(8, size - 8);
        g_in.erase(0, size);
        HandleRequest(header[0], (uint16_t)(header[1] & 0xffff), body);
    }
}

void Flush(void)
{
    while (g_client >= 0 && !g_out.empty()) {
        ssize_t sent = send(g_client, g_out.data(), g_out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            g_out.erase(0, (size_t)sent);
            g_lastActivity = time(NULL);
        } else if (errno == EAGAIN || errno == EINTR) {
            return;
        } else {
            CloseClient();
        }
    }
}

// Sends the script's next changes, unasked.
void SendChanges(void)
{
    size_t before = g_sentBytes;
    bool dropped = g_client < 0;
    if (g_at < g_scriptSize && g_script[g_at] % (OP_COMMON_COUNT + (g_offer.plasma ? OP_KDE_COUNT : OP_WLR_COUNT)) ==
                                   OP_PAUSE)
        ++g_at;
    RunOps();
    g_changesWereSent = g_sentBytes != before || dropped != (g_client < 0);
}

// Serves one input after another, for as long as the process runs.
void Serve(void)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    while (true) {
        int client = g_client;
        pollfd fds[3] = {{g_wake[0], POLLIN, 0}, {g_listener, POLLIN, 0}, {client, POLLIN, 0}};
        if (!g_out.empty())
            fds[2].events |= POLLOUT;
        nfds_t count = g_serving ? (client >= 0 ? 3 : 2) : 1;
        lock.unlock();
        poll(fds, count, 200);
        lock.lock();
        char drained[64];
        while (read(g_wake[0], drained, sizeof drained) > 0) {
        }
        if (!g_serving)
            continue;
        if (g_clientCalling && time(NULL) - g_lastActivity > HANG_SECONDS) {
            fprintf(stderr, "fake compositor: frontly has waited %d s in a call, with %zu bytes unsent\n",
                    HANG_SECONDS, g_out.size());
            abort();
        }
        if (fds[1].revents & POLLIN) {
            g_lastActivity = time(NULL);
            Accept();
        } else if (count == 3 && client == g_client && fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            g_lastActivity = time(NULL);
            Read();
        }
        if (g_changesDue) {
            SendChanges();
            g_changesDue = false;
            g_changesSent.notify_all();
        }
        Flush();
    }
}

void Wake(void)
{
    if (write(g_wake[1], "", 1) < 0) {
        // The pipe is full: the thread is woken already.
    }
}

void RemoveSocket(void)
{
    unlink(g_socketPath.c_str());
    rmdir(g_directory);
}

}  // namespace

void OpenCompositorSocket(void)
{
    snprintf(g_directory, sizeof g_directory, "/tmp/frontly-wayland-fuzz-XXXXXX");
    if (!mkdtemp(g_directory) || pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        perror("fake compositor");
        abort();
    }
    g_socketPath = std::string(g_directory) + "/wayland-0";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", g_socketPath.c_str());
    g_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(g_listener, 8) != 0) {
        perror("fake compositor");
        abort();
    }
    atexit(RemoveSocket);
    std::thread(Serve).detach();
    // An absolute path: libwayland connects to it as it stands.
    setenv("WAYLAND_DISPLAY", g_socketPath.c_str(), 1);
    unsetenv("WAYLAND_SOCKET");
}

void StartCompositor(const Offer& offer, const uint8_t* script, size_t size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_offer = offer;
    g_script = script;
    g_scriptSize = size;
    g_at = 0;
    g_changesDue = g_clientCalling = false;
    g_sessions.clear();
    g_kde.clear();
    g_stackingSet = false;
    g_stacking.clear();
    g_serial = 0;
    g_lastActivity = time(NULL);
    g_serving = true;
    Wake();
}

void StopCompositor(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_serving = false;
    CloseClient();
    // A connection that frontly made and that was never accepted.
    int pending;
    while ((pending = accept4(g_listener, NULL, NULL, SOCK_CLOEXEC)) >= 0)
        close(pending);
    Wake();
}

std::vector<Session> CompositorSessions(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_sessions;
}

bool SendNextChanges(bool* sent)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_at >= g_scriptSize || g_client < 0)
        return false;
    g_changesDue = true;
    Wake();
    g_changesSent.wait(lock, [] { return !g_changesDue; });
    *sent = g_changesWereSent;
    return true;
}

bool CompositorQuiet(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int unread = 0;
    if (g_client >= 0 && ioctl(g_client, SIOCOUTQ, &unread) != 0)
        unread = 0;
    return !g_changesDue && g_out.empty() && unread == 0;
}

void ClientCalling(bool calling)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_clientCalling = calling;
    g_lastActivity = time(NULL);
}
