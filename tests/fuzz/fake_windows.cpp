// The fake compositor's windows (fake_windows.h).
#include "fake_windows.h"

#include <wayland-client-protocol.h>

#include "fake_wire.h"
#include "plasma_protocol.h"
#include "wlr-foreign-toplevel-client-protocol.h"

namespace fake {

// wlroots: what one toplevel is told.
static void SendWlrText(size_t window, const char* event, std::string SentWindow::*field)
{
    SentWindow& sent = Current().windows[window];
    std::string text = Text(Room(0));
    SendString(sent.object, &zwlr_foreign_toplevel_handle_v1_interface, event, text);
    // Recorded as AsRead gives it and not as sent, so the checks compare with what the client saw:
    // "ab", a NUL and "cd" are kept as "ab".
    sent.*field = AsRead(text);
}

// One script byte, form, sets both the length and the ending of the array: form % 5 gives zero to
// four states, and the top bit adds one stray byte. With form 0x83 (131) the array holds one state
// of four bytes, then the byte 0x83.
static void SendWlrState(size_t window)
{
    SentWindow& sent = Current().windows[window];
    unsigned form = Byte();
    std::vector<uint32_t> states;
    // States run from 0 to 4 and may repeat. The protocol's own end at 3, fullscreen, so 4 is a
    // value the client has no name for.
    for (size_t count = form % 5; states.size() < count;)
        states.push_back(Byte() % 5);
    std::string bytes(reinterpret_cast<const char*>(states.data()), states.size() * sizeof(uint32_t));
    // A ragged end, which no compositor sends but the wire carries.
    if (form & 0x80)
        bytes += char(form);
    Begin(sent.object, &zwlr_foreign_toplevel_handle_v1_interface, "state");
    PutBytes(bytes, false);
    End();
    // The event carries the whole set of states, so any state missing from it is now off. The
    // stray byte has no effect on the record, because the loop reads the list of states and not
    // the bytes.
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
        // After finished the manager must announce no more toplevels, though the ones it already
        // announced still get events from the operations below.
        if (g_finished)
            return;
        // The object is created by an event, so its id comes from the compositor's own counter,
        // unlike KDE window objects, whose id arrives with the request.
        uint32_t id = g_nextServerId++;
        Begin(g_managerObject, &zwlr_foreign_toplevel_manager_v1_interface, "toplevel");
        PutNumber(id);
        End();
        // size() is read before the push, so it is the index the new entry will get. Closed
        // windows stay in the list, marked gone, which keeps these indexes valid.
        g_objects[id] = {WLR_HANDLE, (int)session.windows.size()};
        session.windows.push_back({id, "", "", false, false, false, false, false});
        // OP_WLR_TOPLEVEL stops here, leaving a toplevel with no title, app id, state or done
        // until later operations happen to send them.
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
        // Sent at most once for each toplevel, since gone then blocks this branch. Title, app id,
        // state and done can still follow it.
        SendNothing(sent.object, handle, "closed");
        sent.gone = true;
    } else if (op == OP_WLR_PARENT && session.version >= Since(handle, "parent") && !sent.gone) {
        // A parent still open, or none.
        int parent = Pick(session.windows.size());
        // The parent is picked before the message is begun. The pick may be the window itself, and
        // a closed one is sent as 0, the null object.
        Begin(sent.object, handle, "parent");
        PutNumber(parent >= 0 && !session.windows[(size_t)parent].gone ? session.windows[(size_t)parent].object : 0);
        End();
    }
}

// KDE: what one window object is told of the window it shows.
static void SendKdeTitle(size_t window)
{
    SentWindow& sent = Current().windows[window];
    // The window must show a real KDE window: an entry of -1 would become a huge index once cast.
    // ToObjectsOf and AnswerKdeWindow call the senders that read g_kde only when that holds.
    const KdeWindow& shown = g_kde[(size_t)g_kdeWindowOf[window]];
    SendString(sent.object, &org_kde_plasma_window_interface, "title_changed", shown.title);
    sent.title = AsRead(shown.title);
}

static void SendKdeAppId(size_t window)
{
    SentWindow& sent = Current().windows[window];
    const KdeWindow& shown = g_kde[(size_t)g_kdeWindowOf[window]];
    SendString(sent.object, &org_kde_plasma_window_interface, "app_id_changed", shown.appId);
    sent.appId = AsRead(shown.appId);
}

static void SendKdeState(size_t window)
{
    SentWindow& sent = Current().windows[window];
    uint32_t flags = g_kde[(size_t)g_kdeWindowOf[window]].flags;
    Begin(sent.object, &org_kde_plasma_window_interface, "state_changed");
    PutNumber(flags);
    End();
    // Each state is one bit of the flags, and any non-zero result becomes true: flags 0x05 means
    // active and maximized, but not minimized.
    sent.active = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
    sent.minimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
    sent.maximized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
}

// Does not look at g_kdeWindowOf, so it also serves a placeholder that shows no window. Setting
// gone makes ToObjectsOf pass the object over from then on.
static void SendKdeUnmapped(size_t window)
{
    SendNothing(Current().windows[window].object, &org_kde_plasma_window_interface, "unmapped");
    Current().windows[window].gone = true;
}

// Calls send for every object still mapped that shows KDE window k.
template <typename Send>
static void ToObjectsOf(int k, Send send)
{
    // Several objects can show the same window, because each repeated announcement can be asked
    // for separately. Entries not asked for yet hold -1 and match no k.
    for (size_t i = 0; i < Current().windows.size(); ++i) {
        if (g_kdeWindowOf[i] == k && !Current().windows[i].gone)
            send(i);
    }
}

void AnnounceKdeWindow(size_t k, bool withUuid)
{
    const KdeWindow& window = g_kde[k];
    Session& session = Current();
    // A client bound to an older version gets the plain window event. The changed flag is also
    // what is recorded, and AnswerKdeWindow matches requests against it.
    withUuid = withUuid && session.version >= Since(&org_kde_plasma_window_management_interface, "window_with_uuid");
    Begin(g_managerObject, &org_kde_plasma_window_management_interface, withUuid ? "window_with_uuid" : "window");
    PutNumber(window.id);
    if (withUuid)
        PutBytes(window.uuid, true);
    End();
    // announced, windows and g_kdeWindowOf grow together, so one index means the same announcement
    // in all three. The object id stays 0 and the shown window -1 until frontly asks.
    session.announced.push_back({window.id, withUuid, withUuid ? AsRead(window.uuid) : ""});
    session.windows.push_back({0, "", "", false, false, false, false, false});
    g_kdeWindowOf.push_back(-1);
}

// The uuids of a stacking order sent as one string, separated by ';'.
static std::vector<std::string> SplitUuids(const std::string& joined)
{
    std::vector<std::string> uuids;
    // The added separator lets the loop end the last piece like the others: "a;b" becomes "a;b;"
    // and gives "a" and "b". An empty string gives one empty uuid.
    std::string read = joined + ";";
    for (size_t start = 0, end; (end = read.find(';', start)) != std::string::npos; start = end + 1)
        uuids.push_back(read.substr(start, end - start));
    return uuids;
}

static void SendKdeStacking(void)
{
    Session& session = Current();
    const wl_interface* manager = &org_kde_plasma_window_management_interface;
    unsigned form = Byte();
    std::vector<std::string> uuids;
    std::vector<uint32_t> ids;
    for (size_t count = Byte() % 8; uuids.size() < count;) {
        // Bytes below 0xc0, three quarters of the values, pick a window from g_kde, dead ones
        // included and repeats allowed. Otherwise, or when there is none to pick, the uuid and id
        // are made up.
        int k = Byte() < 0xc0 ? Pick(g_kde.size()) : -1;
        uuids.push_back(k >= 0 ? g_kde[(size_t)k].uuid : Uuid(64));
        ids.push_back(k >= 0 ? g_kde[(size_t)k].id : Number());
    }
    if (session.version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION) {
        // This event carries no order, it only says that there is a new one. The list is kept for
        // AnswerStackingOrder, and the session's record changes when that sends it.
        g_stackingSet = true;
        g_stacking = uuids;
        SendNothing(g_managerObject, manager, "stacking_order_changed_2");
        return;
    }
    // Bit 0 of form holds back the ids, and bit 0 or bit 2 sends the uuids: form 0 sends ids
    // alone, 1 uuids alone, 4 both. Where the version has both events, at least one goes out.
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
        // The cut may fall inside a uuid, and a uuid may itself hold a ';' or a NUL, so the record
        // is split from the text as read and not copied from uuids.
        text = text.substr(0, Room(0));
        SendString(g_managerObject, manager, "stacking_order_uuid_changed", text);
        session.stackingKnown = true;
        session.stackingUuids = SplitUuids(AsRead(text));
    }
}

// One of the events of a KDE window that frontly does not read, with any
// arguments its signature allows.
static void SendKdeOther(size_t window)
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
    // Digits and '?' in a signature are no arguments and are passed over, so "?o" writes one
    // number: 0, or this same window's object.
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
        // Bits of form take things away: 1 the title, 2 the app id, 4 the uuid in the
        // announcement. With form 5 the window has no title and is announced by id alone.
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
        // Filtered before picking, because an announcement not asked for yet has no object to send
        // an event on.
        std::vector<size_t> mapped;
        for (size_t i = 0; i < session.windows.size(); ++i) {
            if (session.windows[i].object && !session.windows[i].gone)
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
        // This works for a dead window too. Asking for it then gives a placeholder, unless a live
        // window has the same uuid or id.
        AnnounceKdeWindow((size_t)k, !(Byte() & 1));
    } else if (op == OP_KDE_TITLE && window.alive) {
        // Stored before sending, because SendKdeTitle reads the text from g_kde, and an object
        // asked for later must get the new title as well.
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

// A KDE window object for what frontly asked, showing the first live
// window that matches, or a placeholder unmapped at once, as KWin does.
void AnswerKdeWindow(uint32_t id, const WindowRequest& request)
{
    Session& session = Current();
    session.asked.push_back(request);
    // The window asked for: the first announced by that uuid or id that has
    // not been asked for yet.
    size_t window = 0;
    // A non-zero object means the entry is taken. If id 7 is announced twice without a uuid, the
    // first request takes the first entry, the second the next, and a third is a fault.
    while (window < session.windows.size() &&
           (session.windows[window].object || session.announced[window].withUuid != request.byUuid ||
            (request.byUuid ? session.announced[window].uuid != request.uuid
                            : session.announced[window].id != request.id)))
        ++window;
    if (window == session.windows.size()) {
        Fault("a KDE window asked for that was not announced so, or was asked for already");
        return;
    }
    int shown = -1;
    for (size_t k = 0; k < g_kde.size() && shown < 0; ++k) {
        if (g_kde[k].alive && (request.byUuid ? AsRead(g_kde[k].uuid) == request.uuid : g_kde[k].id == request.id))
            shown = (int)k;
    }
    // All three are set before anything is sent, as the senders below find the object and its
    // window through them.
    session.windows[window].object = id;
    g_kdeWindowOf[window] = shown;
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
    // Until a stacking operation has set an order, the live windows are given in the order they
    // were created.
    if (!g_stackingSet) {
        uuids.clear();
        for (const KdeWindow& window : g_kde) {
            if (window.alive)
                uuids.push_back(window.uuid);
        }
    }
    session.stackingUuids.clear();
    for (const std::string& uuid : uuids) {
        std::string sent = uuid.substr(0, Room(0));
        SendString(id, &org_kde_plasma_stacking_order_interface, "window", sent);
        session.stackingUuids.push_back(AsRead(sent));
    }
    SendNothing(id, &org_kde_plasma_stacking_order_interface, "done");
    // Must come last: once the id is deleted the client may use it for a new object, so nothing
    // more can be sent on this one.
    SendDeleteId(id);
    session.stackingKnown = true;
}

}  // namespace fake
