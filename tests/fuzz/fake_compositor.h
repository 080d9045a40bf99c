// A Wayland compositor in a thread of wayland_fuzz, speaking the wire
// protocol by hand on a socket that frontly reaches through
// WAYLAND_DISPLAY. It offers the globals the input asks for and answers
// frontly's requests as wlroots compositors or KWin would, but what it sends
// before each answer, and between frontly's reads, is taken from the input:
// windows announced, retitled, closed and restacked in any order, with texts
// of any bytes up to the largest message libwayland reads. It records what
// each window was told, as the client reads it, for the checks.
#ifndef FRONTLY_FAKE_COMPOSITOR_H
#define FRONTLY_FAKE_COMPOSITOR_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// What one window was last told, in the order announced: a wlroots
// toplevel, or a KDE window and then the object frontly asked for it.
// Texts as libwayland hands them over, cut at their first NUL.
struct SentWindow {
    uint32_t object;  // its id on the connection; KDE: 0 until it is asked for
    std::string title, appId;
    bool active, minimized, maximized;
    bool done;  // wlroots: its description was ended by a done
    bool gone;  // wlroots: closed; KDE: unmapped (at once for a window no longer there)
};

// A window the KDE manager announced.
struct Announcement {
    uint32_t id;
    bool withUuid;     // window_with_uuid rather than window
    std::string uuid;  // as read
};

// What frontly asked the KDE manager for: a window by its uuid, or by id.
struct WindowRequest {
    bool byUuid;
    uint32_t id;
    std::string uuid;
};

// A request acting on a window (activate, minimise, set_state...).
struct ActionRequest {
    uint32_t object;
    std::string name;  // the request's name in its interface
    uint32_t first, second;  // its first two numbers (set_state's flags and state; activate's seat)
};

// One connection, from frontly's first request to its end.
struct Session {
    uint32_t version;  // of the window manager bound; 0: none bound
    bool plasma;       // the KDE manager was bound, rather than wlroots'
    bool broken;       // dropped, or sent a message the client must refuse
    uint32_t seat;     // the seat's object id; 0: not bound
    std::vector<SentWindow> windows;
    std::vector<Announcement> announced;
    std::vector<WindowRequest> asked;
    // KWin's stacking order, bottom first: the ids (versions 11 and 12) and
    // the uuids (from 13), each from the last message that gave it.
    bool stackingKnown;
    std::vector<uint32_t> stackingIds;
    std::vector<std::string> stackingUuids;
    std::vector<ActionRequest> actions;
    std::vector<std::string> faults;  // what frontly asked that no compositor could take
};

// What the input's first bytes ask the compositor to offer.
struct Offer {
    bool seat, wlroots, plasma, plasmaShell;
    uint32_t wlrootsVersion, plasmaVersion;
};

// Makes the socket and points WAYLAND_DISPLAY at it; once per process.
void OpenCompositorSocket(void);
// Starts serving: offer as given, then the events script describes.
void StartCompositor(const Offer& offer, const uint8_t* script, size_t size);
// Stops serving and closes every connection.
void StopCompositor(void);
// A copy of every session so far, the last the current one.
std::vector<Session> CompositorSessions(void);
// Sends, unasked, the next part of the script (up to its next pause), as a
// compositor does when its windows change; false when the script is over.
// *sent: whether anything was sent.
bool SendNextChanges(bool* sent);
// The client has read everything sent, and nothing is left to send.
bool CompositorQuiet(void);
// Marks the time the client spends in a call, for the watchdog: a client
// that waits for nothing for long is hung.
void ClientCalling(bool calling);

#endif
