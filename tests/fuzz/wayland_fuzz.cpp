// Fuzzes what frontly reads of the Wayland compositors that it manages
// windows through: the toplevels of wlroots' foreign-toplevel manager and
// KDE's windows, their titles, app ids and states, KWin's uuids and its
// stacking order in each of its forms. The input drives a fake compositor
// (fake_compositor.h) on a socket that frontly's own ConnectWayland reaches;
// the window functions it fills are then called, and what they give is
// checked against what the compositor sent: texts as sent, cut where the
// call says; no window listed twice, none closed, none unread; the order each
// family promises; each HWND naming the same window after frontly reads
// again, and its requests going to that window's object; a compositor that
// breaks the connection ending the run with one failure, never a hang.
//
// Input: a byte of what is offered (bit 0: KDE's manager rather than
// wlroots'; 1: the other one as well; 2: no seat; 3: Plasma's shell; 4: no
// manager at all), a byte of the manager's version, a byte of the requests
// made of one window (bit 0: activate; 1: minimise; 2: restore; 3: restore
// maximised) and a byte choosing that window; then the compositor's script.
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "failure.h"
#include "fake_compositor.h"
#include "wayland.h"

#include "plasma_protocol.h"

namespace {

// From this version KWin announces its windows with their uuids, by
// which frontly then finds them in the stacking order.
const uint32_t UUID_VERSION = 13;

jmp_buf g_failJump;
bool g_failArmed;
char g_failure[1024];  // what the last Fail said

void Check(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "wayland_fuzz: %s\n", what);
        abort();
    }
}

// Runs call; false when frontly ended the run with Fail instead.
template <typename Call>
bool Guarded(Call call)
{
    if (setjmp(g_failJump) != 0) {
        ClientCalling(false);
        return false;
    }
    g_failArmed = true;
    ClientCalling(true);
    call();
    ClientCalling(false);
    g_failArmed = false;
    return true;
}

BOOL CALLBACK Collect(HWND window, LPARAM context)
{
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

std::vector<HWND> Enumerate(const Desktop& desktop)
{
    std::vector<HWND> windows;
    Check(desktop.EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows)), "EnumWindows failed");
    return windows;
}

HWND Handle(size_t index)
{
    return reinterpret_cast<HWND>((intptr_t)index + 1);
}

// Reads a text into buffers of exactly the size given, so that a write
// past one is caught; each must hold the text cut to size - 1 bytes.
void CheckText(int (*get)(HWND, LPSTR, int), HWND window, const std::string& expected)
{
    static const size_t SIZES[] = {0, 1, 2, 127};
    std::vector<size_t> sizes(SIZES, SIZES + sizeof SIZES / sizeof SIZES[0]);
    sizes.push_back(expected.size());
    sizes.push_back(expected.size() + 1);
    sizes.push_back(5000);
    for (size_t size : sizes) {
        char* buffer = static_cast<char*>(malloc(size ? size : 1));
        memset(buffer, 'X', size ? size : 1);
        int length = get(window, buffer, (int)size);
        std::string cut = expected.substr(0, size ? size - 1 : 0);
        if (size == 0)
            Check(length == 0 && buffer[0] == 'X', "a text read into no room wrote");
        else
            Check(length == (int)cut.size() && !memcmp(buffer, cut.data(), cut.size()) && buffer[length] == '\0',
                  "a text differs from what the compositor sent");
        free(buffer);
    }
}

// What frontly must say of one HWND: the window as sent, or null when it
// names no window or one that has gone.
void CheckWindow(const Desktop& desktop, HWND window, const SentWindow* sent)
{
    CheckText(desktop.GetWindowTextA, window, sent ? sent->title : "");
    CheckText(desktop.GetClassNameA, window, sent ? sent->appId : "");
    Check(desktop.GetWindowTextLengthA(window) == (int)(sent ? sent->title.size() : 0), "a title's length is wrong");
    Check(!desktop.IsWindowVisible(window) == !sent, "a window's visibility is wrong");
    WINDOWPLACEMENT placement;
    memset(&placement, 0x55, sizeof placement);
    placement.length = sizeof placement;
    BOOL placed = desktop.GetWindowPlacement(window, &placement);
    Check(placement.length == sizeof placement, "the placement's length changed");
    if (!sent) {
        Check(!placed && placement.showCmd == 0 && placement.flags == 0 && placement.ptMinPosition.x == 0 &&
                  placement.rcNormalPosition.right == 0,
              "a window that is not there has a placement");
        return;
    }
    UINT show = sent->minimized ? SW_SHOWMINIMIZED : sent->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    Check(placed && placement.showCmd == show && placement.flags == (sent->maximized ? WPF_RESTORETOMAXIMIZED : 0u) &&
              placement.ptMaxPosition.y == 0,
          "a window's placement is wrong");
}

// The window that HWND number (from 1) names in the session; null for none
// or one gone. A KDE window announced but not read yet has no texts, no
// state and no object.
const SentWindow* Named(const Session& session, size_t number)
{
    if (number >= 1 && number <= session.windows.size())
        return session.windows[number - 1].gone ? NULL : &session.windows[number - 1];
    return NULL;
}

// The indices of the windows listed after a read, from the one at first on,
// wrapping round, leaving out those placed already.
void AppendFrom(const Session& session, size_t count, bool (*listed)(const SentWindow&), std::vector<bool>* placed,
                std::vector<HWND>* order)
{
    size_t first = 0;
    while (first < count && !(listed(session.windows[first]) && session.windows[first].active))
        ++first;
    for (size_t n = 0; n < count; ++n) {
        size_t i = (first + n) % count;
        if (listed(session.windows[i]) && !(*placed)[i])
            order->push_back(Handle(i));
    }
}

bool WlrootsListed(const SentWindow& window)
{
    return window.done && !window.gone;
}

bool KdeListed(const SentWindow& window)
{
    return !window.gone;
}

// KWin's windows in its stacking order from the top, each once; then the
// others from the active one on. Returns false where windows share what the
// stacking order names them by, and so which of them it places is frontly's
// choice.
bool KdeOrder(const Session& session, std::vector<HWND>* order)
{
    size_t count = session.windows.size();
    std::vector<bool> placed(count);
    if (session.stackingKnown) {
        bool byUuid = session.version >= UUID_VERSION;
        std::map<std::string, std::vector<size_t>> named;
        for (size_t k = 0; k < count; ++k) {
            if (KdeListed(session.windows[k]) && (!byUuid || session.announced[k].withUuid))
                named[byUuid ? session.announced[k].uuid : std::to_string(session.announced[k].id)].push_back(k);
        }
        std::vector<std::string> entries = session.stackingUuids;
        if (!byUuid) {
            entries.clear();
            for (uint32_t id : session.stackingIds)
                entries.push_back(std::to_string(id));
        }
        for (size_t e = entries.size(); e-- > 0;) {
            auto found = named.find(entries[e]);
            if (found == named.end())
                continue;
            if (found->second.size() > 1)
                return false;
            if (!placed[found->second[0]]) {
                placed[found->second[0]] = true;
                order->push_back(Handle(found->second[0]));
            }
        }
    }
    AppendFrom(session, count, KdeListed, &placed, order);
    return true;
}

// Checks every HWND frontly could be asked about, and what EnumWindows and
// GetForegroundWindow give. fresh: frontly has just numbered its windows,
// so that the order is the family's; else it is *numbering less the
// windows gone since. Keeps the order as *numbering.
void CheckDesktop(const Desktop& desktop, const Session& session, bool fresh, std::vector<HWND>* numbering)
{
    size_t known = session.windows.size();
    for (size_t number = 0; number <= known + 1; ++number)
        CheckWindow(desktop, Handle(number - 1), Named(session, number));
    CheckWindow(desktop, reinterpret_cast<HWND>((intptr_t)-1), NULL);
    CheckWindow(desktop, reinterpret_cast<HWND>((intptr_t)1 << 40), NULL);

    std::vector<HWND> listed = Enumerate(desktop);
    if (fresh) {
        std::vector<HWND> expected;
        bool exact = true;
        if (session.plasma) {
            for (const SentWindow& window : session.windows)
                Check(window.object != 0, "a KDE window announced was not read");
            exact = KdeOrder(session, &expected);
        } else {
            std::vector<bool> placed(session.windows.size());
            AppendFrom(session, session.windows.size(), WlrootsListed, &placed, &expected);
        }
        if (exact) {
            Check(listed == expected, "EnumWindows gives the windows in another order, or others");
        } else {
            std::vector<HWND> sorted = listed;
            std::sort(sorted.begin(), sorted.end());
            expected.clear();
            for (size_t k = 0; k < session.windows.size(); ++k) {
                if (KdeListed(session.windows[k]))
                    expected.push_back(Handle(k));
            }
            std::sort(expected.begin(), expected.end());
            Check(sorted == expected, "EnumWindows gives other windows than those read, or one twice");
        }
        *numbering = listed;
    } else {
        std::vector<HWND> expected;
        for (HWND window : *numbering) {
            if (Named(session, (size_t)reinterpret_cast<intptr_t>(window)))
                expected.push_back(window);
        }
        Check(listed == expected, "EnumWindows changed its order without reading again, or lists a window gone");
    }
    HWND active = NULL;
    for (HWND window : *numbering) {
        const SentWindow* sent = Named(session, (size_t)reinterpret_cast<intptr_t>(window));
        if (sent && sent->active) {
            active = window;
            break;
        }
    }
    Check(desktop.GetForegroundWindow() == active, "GetForegroundWindow gives another window");
}

// The requests each call must send to the window's object.
struct Expected {
    const char* name;
    uint32_t first, second;
};

// Makes the calls the control byte asks for on one window, and checks that
// what reached the compositor went to that window's object; false when the
// run ended with Fail.
bool Act(const Desktop& desktop, unsigned actions, HWND window, const Session& before)
{
    struct Call {
        unsigned bit;
        int show;  // 0: SetForegroundWindow
        Expected wlroots[2], plasma;
    };
    static const Call CALLS[] = {
        {1, 0, {{"activate", 0, 0}, {NULL, 0, 0}}, {"set_state", 1, 1}},
        {2, SW_MINIMIZE, {{"set_minimized", 0, 0}, {NULL, 0, 0}}, {"set_state", 2, 2}},
        {4, SW_SHOWNORMAL, {{"unset_minimized", 0, 0}, {NULL, 0, 0}}, {"set_state", 2, 0}},
        {8, SW_SHOWMAXIMIZED, {{"unset_minimized", 0, 0}, {"set_maximized", 0, 0}}, {"set_state", 6, 4}},
    };
    Session session = before;
    for (const Call& call : CALLS) {
        if (!(actions & call.bit))
            continue;
        // A KDE window not read yet has no object to ask.
        const SentWindow* sent = Named(session, (size_t)reinterpret_cast<intptr_t>(window));
        bool asked = sent && sent->object;
        uint32_t object = asked ? sent->object : 0;
        size_t done = session.actions.size();
        BOOL result = FALSE;
        if (!Guarded([&] {
                result = call.show ? desktop.ShowWindow(window, call.show) : desktop.SetForegroundWindow(window);
                TryRoundTrip();
            }))
            return false;
        session = CompositorSessions().back();
        if (session.broken)
            return true;
        Check(!result == !asked, "a request was taken, or refused, for the wrong window");
        std::vector<Expected> expected;
        if (asked && session.plasma)
            expected.push_back(call.plasma);
        for (size_t i = 0; asked && !session.plasma && i < 2 && call.wlroots[i].name; ++i)
            expected.push_back(call.wlroots[i]);
        Check(session.actions.size() - done == expected.size(), "a call sent other requests");
        for (size_t i = 0; i < expected.size(); ++i) {
            const ActionRequest& action = session.actions[done + i];
            uint32_t first = !strcmp(expected[i].name, "activate") ? session.seat : expected[i].first;
            Check(action.object == object && action.name == expected[i].name && action.first == first &&
                      (!session.plasma || action.second == expected[i].second),
                  "a request went to another window, or said something else");
        }
    }
    return true;
}

// Forgets the connection, as a new run of frontly would start without it;
// after a Fail, only what the failure left.
void Disconnect(bool failed)
{
    for (int i = 0; i < g_windowCount; ++i) {
        if (!failed && g_windows[i].object && !g_windows[i].gone)
            wl_proxy_destroy(static_cast<wl_proxy*>(g_windows[i].object));
        free(g_windows[i].title);
        free(g_windows[i].appId);
    }
    g_windowCount = 0;
    g_orderCount = 0;
    if (g_seat && !failed)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(g_seat));
    g_seat = NULL;
    if (g_display)
        wl_display_disconnect(g_display);
    g_display = NULL;
}

// The run went on after the connection broke only where KWin's first
// connections may be dropped: frontly connects again, and the last
// connection is whole.
void CheckBreaks(const std::vector<Session>& sessions, bool failed)
{
    for (size_t i = 0; i < sessions.size(); ++i)
        Check(sessions[i].faults.empty(), sessions[i].faults.empty() ? "" : sessions[i].faults[0].c_str());
    if (failed) {
        Check(sessions.back().broken, "frontly failed on a connection that was whole");
        Check(g_failure[0] && !strchr(g_failure, '\n'), "a failure is not one line");
    } else {
        Check(!sessions.back().broken, "frontly went on over a broken connection");
    }
    for (size_t i = 0; i + 1 < sessions.size(); ++i)
        Check(sessions[i].broken && sessions[i].plasma, "frontly connected again with no reason");
}

// With WAYLAND_FUZZ_TRACE set: what each connection carried, to see what
// an input reaches.
void Trace(bool whole, bool connected)
{
    fprintf(stderr, "%s, %s\n", whole ? "whole" : g_failure, connected ? "connected" : "not connected");
    for (const Session& session : CompositorSessions()) {
        fprintf(stderr, "  %s %u%s: %zu windows, %zu announced, %zu asked, stacking %s (%zu ids, %zu uuids), %zu requests\n",
                session.plasma ? "KDE" : "wlroots", session.version, session.broken ? " broken" : "",
                session.windows.size(), session.announced.size(), session.asked.size(),
                session.stackingKnown ? "known" : "unknown", session.stackingIds.size(), session.stackingUuids.size(),
                session.actions.size());
        for (const SentWindow& window : session.windows)
            fprintf(stderr, "    %08x%s%s '%s' '%s'\n", window.object, window.gone ? " gone" : "",
                    window.active ? " active" : "", window.title.substr(0, 40).c_str(), window.appId.substr(0, 40).c_str());
    }
}

void Run(const uint8_t* data, size_t size)
{
    unsigned offered = data[0], version = data[1], actions = data[2], chosen = data[3];
    Offer offer;
    bool plasma = offered & 1, both = offered & 2, none = offered & 16;
    offer.seat = !(offered & 4);
    offer.plasmaShell = offered & 8;
    offer.wlroots = !none && (!plasma || both);
    offer.plasma = !none && (plasma || both);
    offer.wlrootsVersion = 1 + version % 3;
    offer.plasmaVersion = 1 + version % (PLASMA_PROTOCOL_VERSION + 2);
    StartCompositor(offer, data + 4, size - 4);

    Desktop desktop = {};
    bool connected = false;
    bool whole = Guarded([&] { connected = ConnectWayland(&desktop); });
    std::vector<Session> sessions = CompositorSessions();
    CheckBreaks(sessions, !whole);
    if (whole && !connected) {
        Check(!offer.plasma && !(offer.wlroots && offer.seat), "frontly found no window manager where there is one");
        Check(WaylandRefusal() != NULL, "no reason given for a compositor that manages no windows");
    }
    if (whole && connected) {
        const Session& session = sessions.back();
        Check(session.plasma == offer.plasma && session.version != 0, "frontly bound another window manager");
        Check(desktop.stacked == (session.plasma && session.stackingKnown), "frontly says wrongly whether it stacks");
        std::vector<HWND> numbering;
        CheckDesktop(desktop, session, true, &numbering);
        // A window listed, or an HWND that names none: beyond any the
        // script could announce, as the core asks only of windows listed.
        size_t pick = numbering.size() + 1;
        HWND window = chosen % pick < numbering.size() ? numbering[chosen % pick] : Handle((size_t)1 << 30);
        whole = Act(desktop, actions, window, session);
        for (int round = 0; whole && round < 64; ++round) {
            sessions = CompositorSessions();
            if (sessions.back().broken)
                break;
            CheckDesktop(desktop, sessions.back(), false, &numbering);
            // frontly numbers its windows again whenever a wait sees
            // anything, the end of an earlier answer too.
            bool sent = false, waited = true, read = false;
            if (!SendNextChanges(&sent))
                break;
            whole = Guarded([&] {
                while (waited && !CompositorQuiet()) {
                    waited = desktop.WaitForWindowChange(10000);
                    read |= waited;
                }
            });
            sessions = CompositorSessions();
            if (!whole || sessions.back().broken)
                break;
            Check(waited, "WaitForWindowChange saw nothing of what the compositor sent");
            if (read)
                CheckDesktop(desktop, sessions.back(), true, &numbering);
        }
        // A connection broken that frontly has not read from since: its
        // waits may read what was sent before the break, each seeing
        // something, but then must end the run.
        for (int wait = 0; whole && CompositorSessions().back().broken && wait < 4096; ++wait) {
            bool waited = true;
            whole = Guarded([&] { waited = desktop.WaitForWindowChange(10000); });
            Check(!whole || waited, "frontly waited on a broken connection");
        }
        CheckBreaks(CompositorSessions(), !whole);
    }
    if (getenv("WAYLAND_FUZZ_TRACE"))
        Trace(whole, connected);
    Disconnect(!whole);
    StopCompositor();
}

}  // namespace

// frontly's failures end the run here rather than the process.
void Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(g_failure, sizeof g_failure, format, args);
    va_end(args);
    Check(g_failArmed, g_failure);
    g_failArmed = false;
    longjmp(g_failJump, 1);
}

void ShowFailure(const char*, ...)
{
}

// frontly keeps what it read until its process ends, and this one connects
// again for each input: what each connection leaves is not a leak. A small
// quarantine keeps the memory of a long run within libFuzzer's limit.
extern "C" const char* __asan_default_options(void)
{
    return "detect_leaks=0:quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OpenCompositorSocket();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    Run(data, size);
    return 0;
}
