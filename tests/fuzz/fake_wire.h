// The wire and the script of the fake compositor (fake_compositor.h): the
// state of the connection served, messages built for it from the
// protocols' own tables (the core's and wlroots', generated at build time;
// KDE's, frontly's), looked up by name so that no message number is
// written down twice; and the script's bytes read as numbers, texts and
// uuids. The compositor (fake_compositor.cpp) and its windows'
// events (fake_windows.cpp) share it.
#ifndef FRONTLY_FAKE_WIRE_H
#define FRONTLY_FAKE_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include <wayland-util.h>

#include "fake_compositor.h"

namespace fake {

// libwayland 1.21 reads no message longer than its buffer.
const size_t MAX_MESSAGE = 4096;
const uint32_t FIRST_SERVER_ID = 0xff000000;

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

// The script (the input after its first bytes) and how far it has been read.
extern const uint8_t* g_script;
extern size_t g_scriptSize, g_at;

extern std::vector<Session> g_sessions;  // every connection of this input, the current one last
extern std::string g_out;  // messages built and not sent yet
extern size_t g_sentBytes;  // every byte of every message built
extern std::map<uint32_t, Object> g_objects;  // the connection's objects, by id
extern uint32_t g_nextServerId;
extern uint32_t g_managerObject;  // the bound window manager's object; 0: none
extern bool g_finished;  // wlroots: the manager has been finished
extern std::vector<KdeWindow> g_kde;  // live across connections, as KWin's windows are
extern std::vector<int> g_kdeWindowOf;  // by the session's window: the KDE window it shows; -1: none
extern bool g_stackingSet;  // the script has given a stacking order (KDE from 17)
extern std::vector<std::string> g_stacking;  // its uuids, bottom first

// The connection being served.
Session& Current(void);
// Records what frontly asked that no compositor could take.
void Fault(const std::string& what);

// The script's next byte; beyond its end, 0.
unsigned Byte(void);
// A number: mostly one of a few, so that ids meet; from 0xf0 any.
uint32_t Number(void);
// A text of at most max bytes.
std::string Text(size_t max);
// A uuid, mostly one of a few, so that windows and stacking orders meet.
std::string Uuid(size_t max);
// One of count things; -1 when there are none.
int Pick(size_t count);

// What the client reads of a string sent as these bytes.
std::string AsRead(const std::string& bytes);
// The message of an interface's events named so.
const wl_message* Event(const wl_interface* interface, const char* name);
// The version that brought an event.
uint32_t Since(const wl_interface* interface, const char* name);
// Builds an event at the end of g_out: Begin, its arguments, End.
void Begin(uint32_t object, const wl_interface* interface, const char* event);
void PutNumber(uint32_t value);
void PutBytes(const std::string& bytes, bool terminated);
void End(void);
// The most bytes a message's one string may have after numbers other arguments.
size_t Room(size_t numbers);
void SendString(uint32_t object, const wl_interface* interface, const char* event, const std::string& text);
void SendNothing(uint32_t object, const wl_interface* interface, const char* event);
// Tells the client that the object with this id is gone, and forgets it.
void SendDeleteId(uint32_t id);

}  // namespace fake

#endif
