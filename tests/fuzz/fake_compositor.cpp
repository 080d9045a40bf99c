// The fake compositor of wayland_fuzz (fake_compositor.h): one thread, for
// the whole process, that accepts frontly's connections on a listening
// socket and answers each request as it arrives, first running the
// script's events up to its next answer mark. The windows' events are in
// fake_windows.cpp, the messages and the script's bytes in fake_wire.cpp.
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
#include <mutex>
#include <thread>

#include <wayland-client-protocol.h>

#include "fake_windows.h"
#include "fake_wire.h"
#include "plasma_protocol.h"
#include "wlr-foreign-toplevel-client-protocol.h"

using namespace fake;

namespace {

// How long frontly may wait for a compositor that owes it nothing.
const int HANG_SECONDS = 30;
// The registry's names of the globals offered.
enum { NAME_SEAT = 1, NAME_WLROOTS, NAME_PLASMA, NAME_SHELL, NAME_COMPOSITOR };


// The script's operations, one byte each, read modulo the common ones and
// those of the family offered.
enum {
    OP_ANSWER,     // answer now what waits for an answer; unasked: the changes end
    OP_PAUSE,      // send nothing more until the client has looked at its windows
    OP_DROP,       // end the connection
    OP_MALFORMED,  // a global whose interface is not NUL-terminated
    // The family's own operations follow from here: RunOps subtracts this count before it hands an
    // operation to RunKdeOp or RunWlrootsOp.
    OP_COMMON_COUNT
};

std::mutex g_mutex;  // guards everything below; the thread holds it whenever it is not polling
// Notified by the thread once it has cleared g_changesDue; SendNextChanges waits on it.
std::condition_variable g_changesSent;
int g_listener = -1;
int g_wake[2] = {-1, -1};  // a pipe that wakes the thread from its poll
char g_directory[64];
std::string g_socketPath;

Offer g_offer;
// g_serving is false between inputs, when the thread listens to nothing but its wake pipe.
// SendNextChanges sets g_changesDue and the thread clears it, leaving the outcome in
// g_changesWereSent. g_clientCalling arms the hang check.
bool g_serving, g_changesDue, g_changesWereSent, g_clientCalling;
// When a connection, a request or sent bytes last showed progress, or a call of frontly's began or
// ended; HANG_SECONDS counts from here.
time_t g_lastActivity;

int g_client = -1;  // the current connection; -1: none
std::string g_in;  // what it sent that has not been read as requests
uint32_t g_serial;

void SendGlobal(uint32_t registry, uint32_t name, const char* interface, uint32_t version)
{
    Begin(registry, &wl_registry_interface, "global");
    PutNumber(name);
    PutBytes(interface, true);
    PutNumber(version);
    End();
}

// wl_compositor and the Plasma shell are only announced: Bind has no case for them, so binding
// either is recorded as a fault. The versions sent for the two window managers are the highest
// that Bind accepts.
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

// Ends the connection and throws away what was unread and unsent, so nothing of it reaches the
// next client. Callers up the stack have to test g_client afterwards, since a script can get here
// in the middle of a request. Harmless when there is no connection.
void CloseClient(void)
{
    if (g_client >= 0)
        close(g_client);
    g_client = -1;
    g_in.clear();
    g_out.clear();
}

// Runs the script's operations up to an answer mark (taken) or a pause
// (left), or until the connection has ended.
void RunOps(void)
{
    // The same byte can mean different operations under different offers. SendChanges works out
    // the same sum to recognise a pause, so the two must change together.
    unsigned count = OP_COMMON_COUNT + (g_offer.plasma ? OP_KDE_COUNT : OP_WLR_COUNT);
    while (g_at < g_scriptSize && g_client >= 0) {
        size_t at = g_at;
        unsigned op = Byte() % count;
        if (op == OP_ANSWER)
            return;
        if (op == OP_PAUSE) {
            // Puts the pause back. Until SendChanges steps over it, each further RunOps stops here
            // at once, and requests are answered without new events.
            g_at = at;
            return;
        }
        if (op == OP_DROP) {
            CloseClient();
            // Marks the session as one that the script itself spoiled, here and after a malformed
            // message.
            Current().broken = true;
            return;
        }
        if (op == OP_MALFORMED) {
            uint32_t registry = 0;
            // Events go to an object, so the client's registry has to be found first; if it made
            // several, the last one visited is used.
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
                // The error's arguments: the object at fault (1, the display), a code and a text.
                PutNumber(1);
                PutNumber(0);
                PutBytes("fuzz", true);
            }
            End();
            Current().broken = true;
            continue;
        }
        // Without a bound manager there is no object to send window events from. The operation is
        // still used up, so the script moves on.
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
        // Digits (the version a request appeared in) and '?' (may be null) are marks in the
        // signature and take no bytes in the message.
        if ((*c >= '0' && *c <= '9') || *c == '?')
            continue;
        Argument argument = {0, ""};
        if (at + 4 > body.size())
            return false;
        memcpy(&argument.number, &body[at], 4);
        at += 4;
        if (*c == 's' || *c == 'a') {
            // Strings and arrays are padded to a multiple of four: a length of 5 takes (5 + 3) / 4
            // * 4 = 8 bytes.
            size_t padded = (argument.number + 3) / 4 * 4;
            if (at + padded > body.size())
                return false;
            // A string's length counts its final NUL, which is left out here. A null string has
            // length 0, and the test keeps that from becoming 0 - 1.
            argument.text = body.substr(at, *c == 's' && argument.number ? argument.number - 1 : argument.number);
            at += padded;
        }
        arguments->push_back(argument);
    }
    return true;
}

// NULL for kinds that take no requests here. HandleRequest passes over requests to an OTHER object
// but reports those to a callback or a stacking order.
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

// Setting g_managerObject is what lets RunOps run the family's operations; before that it skips
// them. The version and the family are noted in the session.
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
    // In the order of wl_registry.bind on the wire: the global's name, its interface, the version,
    // and the id for the new object.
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
        // The id is entered even after a fault, so that later requests to it are passed over and
        // one wrong bind does not bring a string of further faults.
        g_objects[id] = {OTHER, 0};
    }
}

void HandleRequest(uint32_t object, uint16_t opcode, const std::string& body)
{
    auto found = g_objects.find(object);
    // NULL both for an unknown object and for one of kind OTHER; the next test tells them apart.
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
    // Copied out because the branches below change g_objects, and destroy erases the very entry
    // that found points to.
    Kind kind = found->second.kind;
    std::string request = name;
    if (kind == DISPLAY && request == "sync") {
        // The callback is entered before the script runs, and its "done" is sent after the
        // script's events. A client that waits for the answer therefore gets those events first,
        // as in a round trip with a real compositor.
        g_objects[arguments[0].number] = {CALLBACK, 0};
        RunOps();
        // The script may have dropped the connection, and then nobody is left to answer.
        if (g_client < 0)
            return;
        Begin(arguments[0].number, &wl_callback_interface, "done");
        PutNumber(++g_serial);
        End();
        // Tells the client that the id is free again; libwayland reuses an id only after this.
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
        // A window is looked up by uuid or by number; the field that does not apply is left at 0
        // or empty.
        AnswerKdeWindow(arguments[0].number,
                        {byUuid, byUuid ? 0 : arguments[1].number, byUuid ? AsRead(arguments[1].text) : ""});
    } else if (kind == KDE_MANAGER && request == "get_stacking_order") {
        g_objects[arguments[0].number] = {KDE_STACKING, 0};
        RunOps();
        if (g_client >= 0)
            AnswerStackingOrder(arguments[0].number);
    } else if (kind == WLR_HANDLE && request == "destroy") {
        // From now on a request to this handle counts as a fault, which catches use after destroy.
        g_objects.erase(object);
    } else {
        // What needs no answer is only noted in the session, with its first two arguments as
        // numbers and 0 for a missing one. For a string, the number is its length.
        Current().actions.push_back(
            {object, request, arguments.size() > 0 ? arguments[0].number : 0, arguments.size() > 1 ? arguments[1].number : 0});
    }
}

void Accept(void)
{
    int client = accept4(g_listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0)
        return;
    // One client at a time: a new connection ends the one before, and its leftover bytes go with
    // it.
    CloseClient();
    g_client = client;
    g_sessions.push_back(Session());
    g_objects.clear();
    // In the Wayland protocol the display is object 1 from the start, without any request to
    // create it.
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
        // 0 means that the client has closed its end. EAGAIN and EINTR are no failure: the next
        // poll brings the thread back here.
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            CloseClient();
        return;
    }
    g_in.append(buffer, (size_t)got);
    while (g_client >= 0 && g_in.size() >= 8) {
        uint32_t header[2];
        // The second word holds the size in its upper half and the opcode in its lower: 0x000c0001
        // is request 1, 12 bytes long.
        memcpy(header, g_in.data(), sizeof header);
        size_t size = header[1] >> 16;
        // The size includes the 8-byte header. A smaller one would make size - 8 wrap around
        // below, and a size of 0 would never use up any input.
        if (size < 8 || size % 4) {
            Fault("a request of " + std::to_string(size) + " bytes");
            CloseClient();
            return;
        }
        // Only part of the request has arrived; it stays in g_in until the rest does.
        if (g_in.size() < size)
            break;
        std::string body = g_in.substr(8, size - 8);
        // Taken out before it is handled, since HandleRequest can close the client and clear g_in.
        g_in.erase(0, size);
        HandleRequest(header[0], (uint16_t)(header[1] & 0xffff), body);
    }
}

void Flush(void)
{
    while (g_client >= 0 && !g_out.empty()) {
        // MSG_NOSIGNAL turns a client that has gone into an error return; otherwise SIGPIPE would
        // end the whole process.
        ssize_t sent = send(g_client, g_out.data(), g_out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            g_out.erase(0, (size_t)sent);
            g_lastActivity = time(NULL);
        } else if (errno == EAGAIN || errno == EINTR) {
            // The socket is full. The rest stays in g_out, and Serve polls for POLLOUT as long as
            // there is any.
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
    // Steps over the pause at which the last RunOps stopped; otherwise RunOps would stop at it
    // again and the script would never go on.
    if (g_at < g_scriptSize && g_script[g_at] % (OP_COMMON_COUNT + (g_offer.plasma ? OP_KDE_COUNT : OP_WLR_COUNT)) ==
                                   OP_PAUSE)
        ++g_at;
    RunOps();
    // A connection that the script dropped counts as a change, even if no byte was sent.
    g_changesWereSent = g_sentBytes != before || dropped != (g_client < 0);
}

// Serves one input after another, for as long as the process runs.
void Serve(void)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    while (true) {
        // Remembered because g_client can change while the lock is released for the poll; the
        // events found are used only if it is still the same connection.
        int client = g_client;
        pollfd fds[3] = {{g_wake[0], POLLIN, 0}, {g_listener, POLLIN, 0}, {client, POLLIN, 0}};
        if (!g_out.empty())
            fds[2].events |= POLLOUT;
        // While not serving, only the wake pipe is polled: a waiting connection would otherwise
        // make each poll return at once.
        nfds_t count = g_serving ? (client >= 0 ? 3 : 2) : 1;
        lock.unlock();
        // The timeout lets the hang check below run even when nothing happens on any descriptor.
        poll(fds, count, 200);
        lock.lock();
        char drained[64];
        // Empties the pipe, however many wakes have piled up; the read end does not block, so the
        // loop ends.
        while (read(g_wake[0], drained, sizeof drained) > 0) {
        }
        if (!g_serving)
            continue;
        if (g_clientCalling && time(NULL) - g_lastActivity > HANG_SECONDS) {
            fprintf(stderr, "fake compositor: frontly has waited %d s in a call, with %zu bytes unsent\n",
                    HANG_SECONDS, g_out.size());
            // An abort is what the fuzzer reports as a crash, so a hang is kept with the input
            // that caused it.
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
            // Cleared only after SendChanges has set its outcome. The waiting thread cannot go on
            // before the lock is released at the next poll, so Flush has tried to send the changes
            // by then.
            g_changesDue = false;
            g_changesSent.notify_all();
        }
        Flush();
    }
}

void Wake(void)
{
    // Sends the one NUL byte of the empty string; only its arrival matters.
    if (write(g_wake[1], "", 1) < 0) {
        // The pipe is full: the thread is woken already.
    }
}

void RemoveSocket(void)
{
    // The socket goes first, since rmdir removes only an empty directory.
    unlink(g_socketPath.c_str());
    rmdir(g_directory);
}

}  // namespace

// To be called once, before frontly connects: it starts the thread and points the process's
// environment at the socket.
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
    // Non-blocking, so that accepting with nobody waiting returns at once; StopCompositor's loop
    // relies on that to end.
    g_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(g_listener, 8) != 0) {
        perror("fake compositor");
        abort();
    }
    atexit(RemoveSocket);
    // Detached because Serve never returns and could not be joined.
    std::thread(Serve).detach();
    // An absolute path: libwayland connects to it as it stands.
    setenv("WAYLAND_DISPLAY", g_socketPath.c_str(), 1);
    // libwayland prefers an inherited WAYLAND_SOCKET to the display's name, so it must not be set.
    unsetenv("WAYLAND_SOCKET");
}

// Resets the state left by the input before. The script is not copied: its bytes must stay valid
// until StopCompositor.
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
    // The thread may be polling its pipe alone; the wake makes it take up the listener now and not
    // at the next timeout.
    Wake();
}

void StopCompositor(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_serving = false;
    CloseClient();
    // A connection that frontly made and that was never accepted.
    int pending;
    // Without this, the next input would start by accepting a connection left over from this one.
    while ((pending = accept4(g_listener, NULL, NULL, SOCK_CLOEXEC)) >= 0)
        close(pending);
    Wake();
}

// Returns a copy made under the lock, so the caller can read it while the thread goes on.
std::vector<Session> CompositorSessions(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_sessions;
}

bool SendNextChanges(bool* sent)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // Nothing left to send, or nobody to send it to; *sent is then left as it was.
    if (g_at >= g_scriptSize || g_client < 0)
        return false;
    g_changesDue = true;
    Wake();
    // Waiting releases the mutex, which the thread needs to send the changes. It does so only
    // while serving, and a connection, tested above, exists only then.
    g_changesSent.wait(lock, [] { return !g_changesDue; });
    *sent = g_changesWereSent;
    return true;
}

bool CompositorQuiet(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int unread = 0;
    // SIOCOUTQ gives the bytes that the client has not read yet. If it fails, they count as none.
    if (g_client >= 0 && ioctl(g_client, SIOCOUTQ, &unread) != 0)
        unread = 0;
    // Quiet takes all three: no changes asked for, nothing held back in g_out, and nothing unread
    // in the socket.
    return !g_changesDue && g_out.empty() && unread == 0;
}

void ClientCalling(bool calling)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_clientCalling = calling;
    // Restarts the clock on entry as well as on exit, so time spent outside a call never counts as
    // a hang.
    g_lastActivity = time(NULL);
}
