// Fuzzes the X11 desktop's reading of a window's properties: for any type,
// format and bytes of _NET_WM_NAME, WM_NAME, WM_CLASS, _NET_WM_STATE,
// _NET_WM_DESKTOP, _NET_WM_WINDOW_TYPE and WM_STATE, the root's
// _NET_CURRENT_DESKTOP and _NET_NUMBER_OF_DESKTOPS, and any map state, the
// title, the class names, the state and the workspace come out as the
// rules say, checked against conversions written apart from the program:
// - STRING is Latin-1, converted to UTF-8 whole characters only;
// - UTF8_STRING and every type but STRING and COMPOUND_TEXT: the bytes as
//   they are, NULs and all, cut at any byte;
// - COMPOUND_TEXT: well-formed UTF-8 of whole characters but in its UTF-8
//   segments (ESC % G), whose bytes are copied as they are; with no escape
//   sequence it reads as Latin-1;
// - each text cut to a buffer is a prefix of the whole, NUL-terminated at
//   the length returned, and the length told is that of the whole;
// - the workspace: _NET_WM_DESKTOP from 1, 0 and here for 0xFFFFFFFF, 0 and
//   elsewhere past _NET_NUMBER_OF_DESKTOPS; without a window manager 0 and
//   here, whatever the window says.
// DecodeText and DecodedLength are called directly on heap blocks of
// exactly their size. The desktop is driven as the core drives it: through
// the functions that ConnectX11 fills in, the plan of the search, the list
// or the ranking first, then the enumeration's reads and the list's, in
// their order; then reads of any size. It talks to a stand-in for the X
// server in memory: GetProperty with its type, format, value_len and the
// value, cut at long_length as the server cuts it (each reply a heap block
// of exactly its size, read by libxcb's own xcb_get_property_value),
// InternAtom, GetWindowAttributes, QueryTree and GetInputFocus; one window,
// listed by the window manager's stacking list or found under the root.
//
// Input: four control bytes. The first: bit 0 a window manager runs; bit 1
// the query has a title, bit 2 a class; bits 3-4 the map state; bits 5-6
// the run (0 the plain search, 1 a ranking as --cycle makes, 2 and 3 the
// list); bit 7 the window is the active one. The second: how many reads of
// the window are answered before it is gone, 255 never. The third: the size
// of a buffer, less one. The fourth: bit 0 the class matches the query,
// bit 1 --this-workspace. Then properties, each six bytes (which, type,
// format, length low and high, repeats) and its value: length bytes,
// repeated 1 + repeats times, to at most a megabyte.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// The rooms of the X11 desktop are compiled in here, so that their
// file-local functions and state are reached as they are, through no copy
// and no change, and each input starts a run afresh. ConnectX11 loads
// libxcb, then the target puts its stand-ins in.
#include "x11_xcb.cpp"
#include "x11_text.cpp"
#include "x11_reads.cpp"
#include "x11_stacking.cpp"
#include "x11_events.cpp"
bool LoadStandIns(void);
#define LoadLibxcb LoadStandIns
#include "desktop_x11.cpp"
#undef LoadLibxcb

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

// The properties the input gives, the window's and then the root's.
enum Property {
    P_NET_WM_NAME,
    P_WM_NAME,
    P_WM_CLASS,
    P_NET_WM_STATE,
    P_NET_WM_DESKTOP,
    P_NET_WM_WINDOW_TYPE,
    P_WM_STATE,
    P_CURRENT_DESKTOP,
    P_NUMBER_OF_DESKTOPS,
    P_COUNT
};

struct Stored {
    bool present;
    xcb_atom_t type;
    uint8_t format;
    std::string value;
};

enum RequestKind { R_PROPERTY, R_ATTRIBUTES, R_TREE, R_FOCUS, R_ATOM };

struct Request {
    RequestKind kind;
    xcb_window_t window;
    xcb_atom_t property;  // of R_ATOM: the atom named
    xcb_atom_t type;
    uint32_t words;
    bool answered;
};

const xcb_window_t ROOT = 0x100;
const xcb_window_t WINDOW = 0x200001;
const xcb_window_t CHECK_WINDOW = 0x400001;  // the window manager's
// How much the reads ask for (x11_reads.cpp): WM_CLASS 32 words, and
// _NET_WM_STATE and _NET_WM_WINDOW_TYPE 64 atoms.
const size_t CLASS_BYTES = 128;
const size_t STATE_ATOMS = 64;
// Values past the reads' cuts and far past what fits in any buffer, yet
// quick to decode.
const size_t MAX_VALUE = 1 << 20;
Stored g_properties[P_COUNT];
Stored g_rootCheck, g_selfCheck, g_stacking, g_active;
uint8_t g_mapState;
bool g_focused;  // without a window manager, the input focus is in the window
unsigned g_answersLeft;  // UINT32_MAX: never gone
bool g_wentAway;  // a read has found the window gone, as every later one will
std::vector<Request> g_requests;  // by sequence, from 1
xcb_screen_t g_screenData;

// The server's atoms: the predefined ones as X defines them, and each name
// that frontly interns numbered in an order of the server's own.
xcb_atom_t AtomNamed(const char* name, size_t length)
{
    for (int i = 0; i < ATOM_COUNT; ++i) {
        if (strlen(ATOMS[i].name) == length && !memcmp(ATOMS[i].name, name, length))
            return xcb_atom_t(0x200 - i);
    }
    Check(false);
    return XCB_NONE;
}

xcb_atom_t AtomNamed(const char* name)
{
    return AtomNamed(name, strlen(name));
}

xcb_atom_t AtomOf(int property)
{
    const char* const NAMES[P_COUNT] = {"_NET_WM_NAME", NULL, NULL, "_NET_WM_STATE", "_NET_WM_DESKTOP",
                                        "_NET_WM_WINDOW_TYPE", "WM_STATE", "_NET_CURRENT_DESKTOP",
                                        "_NET_NUMBER_OF_DESKTOPS"};
    return property == P_WM_NAME ? XCB_ATOM_WM_NAME : property == P_WM_CLASS ? XCB_ATOM_WM_CLASS : AtomNamed(NAMES[property]);
}

// The property of a window as the server holds it; null when it has none.
const Stored* PropertyOf(xcb_window_t window, xcb_atom_t property)
{
    const Stored* stored = NULL;
    if (window == ROOT && property == AtomNamed("_NET_SUPPORTING_WM_CHECK"))
        stored = &g_rootCheck;
    else if (window == CHECK_WINDOW && property == AtomNamed("_NET_SUPPORTING_WM_CHECK"))
        stored = &g_selfCheck;
    else if (window == ROOT && property == AtomNamed("_NET_CLIENT_LIST_STACKING"))
        stored = &g_stacking;
    else if (window == ROOT && property == AtomNamed("_NET_ACTIVE_WINDOW"))
        stored = &g_active;
    for (int i = 0; i < P_COUNT; ++i) {
        bool root = i >= P_CURRENT_DESKTOP;
        if (window == (root ? ROOT : WINDOW) && property == AtomOf(i))
            stored = &g_properties[i];
    }
    return stored && stored->present ? stored : NULL;
}

Stored Windows32(bool present, xcb_window_t window)
{
    return {present, XCB_ATOM_WINDOW, 32, std::string(reinterpret_cast<const char*>(&window), 4)};
}

unsigned int Ask(Request request)
{
    g_requests.push_back(request);
    return unsigned(g_requests.size());
}

xcb_get_property_cookie_t StandInGetProperty(xcb_connection_t*, uint8_t remove, xcb_window_t window,
                                             xcb_atom_t property, xcb_atom_t type, uint32_t offset, uint32_t words)
{
    Check(!remove && offset == 0 && (window == ROOT || window == WINDOW || window == CHECK_WINDOW));
    return {Ask({R_PROPERTY, window, property, type, words, false})};
}

xcb_get_window_attributes_cookie_t StandInGetWindowAttributes(xcb_connection_t*, xcb_window_t window)
{
    Check(window == WINDOW);
    return {Ask({R_ATTRIBUTES, window, XCB_NONE, XCB_NONE, 0, false})};
}

xcb_query_tree_cookie_t StandInQueryTree(xcb_connection_t*, xcb_window_t window)
{
    Check(window == ROOT || window == WINDOW);
    return {Ask({R_TREE, window, XCB_NONE, XCB_NONE, 0, false})};
}

xcb_get_input_focus_cookie_t StandInGetInputFocus(xcb_connection_t*)
{
    return {Ask({R_FOCUS, XCB_NONE, XCB_NONE, XCB_NONE, 0, false})};
}

xcb_intern_atom_cookie_t StandInInternAtom(xcb_connection_t*, uint8_t onlyIfExists, uint16_t length, const char* name)
{
    Check(!onlyIfExists);
    return {Ask({R_ATOM, XCB_NONE, AtomNamed(name, length), XCB_NONE, 0, false})};
}

// The answer to a request of a kind, taken once; false, with a BadWindow
// error where one is asked for, once the window has gone. Only reads of
// the window count to its going.
bool Answer(unsigned int sequence, RequestKind kind, xcb_generic_error_t** error, Request* request)
{
    Check(sequence >= 1 && sequence <= g_requests.size() && !g_requests[sequence - 1].answered);
    g_requests[sequence - 1].answered = true;
    *request = g_requests[sequence - 1];
    Check(request->kind == kind);
    if (error)
        *error = NULL;
    bool read = request->window == WINDOW && (kind == R_PROPERTY || kind == R_ATTRIBUTES);
    if (read && (g_wentAway || (g_answersLeft != UINT32_MAX && g_answersLeft-- == 0))) {
        g_wentAway = true;
        // Without a place for it, the error would go among the events.
        if (error) {
            *error = static_cast<xcb_generic_error_t*>(calloc(1, sizeof **error));
            (*error)->error_code = XCB_WINDOW;
        }
        return false;
    }
    return true;
}

// GetProperty as the X server answers it: no property, type None and
// format 0; a type other than the one asked for, its type and format and
// no value; else the value, at most 4 * words bytes of it.
xcb_get_property_reply_t* StandInGetPropertyReply(xcb_connection_t*, xcb_get_property_cookie_t cookie,
                                                  xcb_generic_error_t** error)
{
    Request request;
    if (!Answer(cookie.sequence, R_PROPERTY, error, &request))
        return NULL;
    const Stored* stored = PropertyOf(request.window, request.property);
    uint64_t total = stored ? stored->value.size() : 0;
    bool given = stored && (request.type == XCB_GET_PROPERTY_TYPE_ANY || request.type == stored->type);
    uint64_t sent = given ? (total < 4 * uint64_t(request.words) ? total : 4 * uint64_t(request.words)) : 0;
    auto* reply = static_cast<xcb_get_property_reply_t*>(calloc(1, sizeof(xcb_get_property_reply_t) + sent));
    reply->response_type = XCB_GET_PROPERTY;
    reply->sequence = uint16_t(cookie.sequence);
    reply->length = uint32_t((sent + 3) / 4);
    if (stored) {
        reply->format = stored->format;
        reply->type = stored->type;
        reply->bytes_after = uint32_t(total - sent);
        reply->value_len = uint32_t(sent / (stored->format / 8));
        memcpy(reply + 1, stored->value.data(), sent);
    }
    return reply;
}

xcb_get_window_attributes_reply_t* StandInGetWindowAttributesReply(xcb_connection_t*,
                                                                   xcb_get_window_attributes_cookie_t cookie,
                                                                   xcb_generic_error_t** error)
{
    Request request;
    if (!Answer(cookie.sequence, R_ATTRIBUTES, error, &request))
        return NULL;
    auto* reply = static_cast<xcb_get_window_attributes_reply_t*>(calloc(1, sizeof(xcb_get_window_attributes_reply_t)));
    reply->response_type = 1;
    reply->_class = XCB_WINDOW_CLASS_INPUT_OUTPUT;
    reply->map_state = g_mapState;
    return reply;
}

// The root has the window as its one child; the window has none.
xcb_query_tree_reply_t* StandInQueryTreeReply(xcb_connection_t*, xcb_query_tree_cookie_t cookie, xcb_generic_error_t** error)
{
    Request request;
    Check(Answer(cookie.sequence, R_TREE, error, &request));
    uint16_t count = request.window == ROOT ? 1 : 0;
    auto* reply = static_cast<xcb_query_tree_reply_t*>(calloc(1, sizeof(xcb_query_tree_reply_t) + 4 * count));
    reply->response_type = 1;
    reply->length = count;
    reply->root = ROOT;
    reply->parent = request.window == ROOT ? XCB_NONE : ROOT;
    reply->children_len = count;
    if (count)
        memcpy(reply + 1, &WINDOW, 4);
    return reply;
}

xcb_get_input_focus_reply_t* StandInGetInputFocusReply(xcb_connection_t*, xcb_get_input_focus_cookie_t cookie,
                                                       xcb_generic_error_t** error)
{
    Request request;
    Check(Answer(cookie.sequence, R_FOCUS, error, &request));
    auto* reply = static_cast<xcb_get_input_focus_reply_t*>(calloc(1, sizeof(xcb_get_input_focus_reply_t)));
    reply->response_type = 1;
    reply->focus = g_focused ? WINDOW : XCB_INPUT_FOCUS_POINTER_ROOT;
    return reply;
}

xcb_intern_atom_reply_t* StandInInternAtomReply(xcb_connection_t*, xcb_intern_atom_cookie_t cookie,
                                                xcb_generic_error_t** error)
{
    Request request;
    Check(Answer(cookie.sequence, R_ATOM, error, &request));
    auto* reply = static_cast<xcb_intern_atom_reply_t*>(calloc(1, sizeof(xcb_intern_atom_reply_t)));
    reply->response_type = 1;
    reply->atom = request.property;
    return reply;
}

void StandInDiscardReply(xcb_connection_t*, unsigned int sequence)
{
    Check(sequence >= 1 && sequence <= g_requests.size() && !g_requests[sequence - 1].answered);
    g_requests[sequence - 1].answered = true;
}

int StandInConnectionHasError(xcb_connection_t*)
{
    return 0;
}

xcb_connection_t* StandInConnect(const char*, int* screen)
{
    static char connection;
    *screen = 0;
    return reinterpret_cast<xcb_connection_t*>(&connection);
}

const xcb_setup_t* StandInGetSetup(xcb_connection_t*)
{
    static xcb_setup_t setup;
    return &setup;
}

xcb_screen_iterator_t StandInSetupRootsIterator(const xcb_setup_t*)
{
    return {&g_screenData, 1, 0};
}

}  // namespace

// libxcb as frontly loads it, then only what the reads call answers from
// memory: any other call of libxcb is a null pointer, and ends the run at
// once.
bool LoadStandIns(void)
{
    Check(LoadLibxcb());
    Libxcb real = g_libxcb;
    memset(&g_libxcb, 0, sizeof g_libxcb);
    g_libxcb.get_property_value = real.get_property_value;
    g_libxcb.get_property_value_length = real.get_property_value_length;
    g_libxcb.query_tree_children = real.query_tree_children;
    g_libxcb.query_tree_children_length = real.query_tree_children_length;
    g_libxcb.connect = StandInConnect;
    g_libxcb.connection_has_error = StandInConnectionHasError;
    g_libxcb.get_setup = StandInGetSetup;
    g_libxcb.setup_roots_iterator = StandInSetupRootsIterator;
    g_libxcb.intern_atom = StandInInternAtom;
    g_libxcb.intern_atom_reply = StandInInternAtomReply;
    g_libxcb.get_property = StandInGetProperty;
    g_libxcb.get_property_reply = StandInGetPropertyReply;
    g_libxcb.get_window_attributes = StandInGetWindowAttributes;
    g_libxcb.get_window_attributes_reply = StandInGetWindowAttributesReply;
    g_libxcb.query_tree = StandInQueryTree;
    g_libxcb.query_tree_reply = StandInQueryTreeReply;
    g_libxcb.get_input_focus = StandInGetInputFocus;
    g_libxcb.get_input_focus_reply = StandInGetInputFocusReply;
    g_libxcb.discard_reply = StandInDiscardReply;
    return true;
}

namespace {

// The state of the rooms as a new process has it, the reads of the run
// before forgotten first, while their requests are still known.
void StartRun(void)
{
    ClearStore();
    g_requests.clear();
    g_atoms = Atoms();
    g_atomsSent = g_atomsTaken = 0;
    g_managed = false;
    g_plan = SearchPlan();
    g_listening = false;
    g_read = false;
    g_stackingCookie = g_activeCookie = xcb_get_property_cookie_t();
    g_currentDesktop = g_desktopCount = RootValue();
    g_activeId = XCB_NONE;
    g_activeRead = false;
    g_screenData.root = ROOT;
}

// Whether text is well-formed UTF-8: every code point in its shortest
// form, none a surrogate or past U+10FFFF.
bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        uint8_t c = uint8_t(text[i]);
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (!length || i + length > text.size())
            return false;
        uint32_t point = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            uint8_t next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = point << 6 | (next & 0x3F);
        }
        const uint32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < SMALLEST[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string Latin1ToUtf8(const std::string& bytes)
{
    std::string text;
    for (char b : bytes) {
        uint8_t c = uint8_t(b);
        text += c < 0x80 ? std::string(1, char(c)) : std::string{char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    }
    return text;
}

// The longest prefix of well-formed UTF-8 text that ends between two
// characters and fits in room bytes.
size_t WholeCharacters(const std::string& text, size_t room)
{
    if (room >= text.size())
        return text.size();
    while (room > 0 && (uint8_t(text[room]) & 0xC0) == 0x80)
        --room;
    return room;
}

// What a text read into size bytes must be, given the whole text: a
// prefix, NUL-terminated at the length returned; for UTF-8 the bytes up to
// size - 1; for well-formed text whole characters up to size - 1; else
// (compound text with UTF-8 segments) less than one character short.
void CheckCut(const char* out, int length, int size, const std::string& whole, TextKind kind, bool wellFormed)
{
    Check(length >= 0 && length < size && out[length] == '\0');
    std::string cut(out, size_t(length));
    Check(whole.compare(0, cut.size(), cut) == 0);
    size_t room = size_t(size - 1);
    if (kind == TEXT_UTF8)
        Check(cut.size() == (whole.size() < room ? whole.size() : room));
    else if (wellFormed)
        Check(cut.size() == WholeCharacters(whole, room));
    else
        Check(cut.size() + 3 > (whole.size() < room ? whole.size() : room));
}

// Decodes the bytes whole and at several sizes, in heap blocks of exactly
// the size given; returns the whole text.
std::string DecodeAll(const std::string& value, TextKind kind, int format, int size)
{
    auto* bytes = static_cast<uint8_t*>(malloc(value.size() + 1));
    memcpy(bytes, value.data(), value.size());
    int count = int(value.size());
    int length = DecodedLength(bytes, count, kind, format);
    Check(length >= 0);
    char* out = static_cast<char*>(malloc(size_t(length) + 1));
    Check(DecodeText(out, length + 1, bytes, count, kind, format) == length && out[length] == '\0');
    std::string whole(out, size_t(length));
    free(out);

    bool compound = kind == TEXT_COMPOUND;
    bool utf8Segments = compound && value.find("\x1b%G") != std::string::npos;
    if (format != 8)
        Check(whole.empty());
    else if (kind == TEXT_UTF8)
        Check(whole == value);
    else if (kind == TEXT_LATIN1 || (compound && value.find('\x1b') == std::string::npos))
        Check(whole == Latin1ToUtf8(value));
    bool wellFormed = kind != TEXT_UTF8 && !utf8Segments;
    if (wellFormed)
        Check(IsUtf8(whole));

    const int SIZES[] = {1, 2, 3, 4, size, length - 1, length, length + 1, length + 2};
    for (int cutSize : SIZES) {
        if (cutSize < 1)
            continue;
        out = static_cast<char*>(malloc(size_t(cutSize)));
        int cut = DecodeText(out, cutSize, bytes, count, kind, format);
        CheckCut(out, cut, cutSize, whole, kind, wellFormed);
        free(out);
    }
    free(bytes);
    return whole;
}

TextKind KindOfType(xcb_atom_t type)
{
    return type == XCB_ATOM_STRING ? TEXT_LATIN1 : type == AtomNamed("COMPOUND_TEXT") ? TEXT_COMPOUND : TEXT_UTF8;
}

// The values of a 32-bit property of this type, as far as the read asks.
std::vector<uint32_t> Values(const Stored& stored, xcb_atom_t type, size_t words)
{
    std::vector<uint32_t> values;
    if (!stored.present || stored.type != type || stored.format != 32)
        return values;
    for (size_t i = 0; i + 4 <= stored.value.size() && values.size() < words; i += 4) {
        uint32_t value;
        memcpy(&value, stored.value.data() + i, 4);
        values.push_back(value);
    }
    return values;
}

// Reads a window text through fn into a heap block of exactly size bytes.
std::string ReadInto(int (*fn)(HWND, LPSTR, int), HWND window, int size, int* length)
{
    char* out = static_cast<char*>(malloc(size_t(size)));
    *length = fn(window, out, size);
    Check(*length >= 0 && *length < size && out[*length] == '\0');
    std::string text(out, size_t(*length));
    free(out);
    return text;
}

// Reads the input's properties into g_properties; false when the input is
// too short for the control bytes.
bool ReadInput(const uint8_t* data, size_t size)
{
    const xcb_atom_t TYPES[] = {AtomNamed("UTF8_STRING"), XCB_ATOM_STRING,   AtomNamed("COMPOUND_TEXT"), XCB_ATOM_ATOM,
                                XCB_ATOM_CARDINAL,        AtomNamed("WM_STATE"), XCB_ATOM_WINDOW,        600};
    const uint8_t FORMATS[] = {8, 16, 32};
    for (Stored& stored : g_properties)
        stored = {false, XCB_NONE, 0, std::string()};
    size_t at = 4;
    while (at + 6 <= size) {
        const uint8_t* header = data + at;
        at += 6;
        Stored& stored = g_properties[header[0] % P_COUNT];
        stored.present = true;
        stored.type = TYPES[header[1] % 8];
        stored.format = FORMATS[header[2] % 3];
        size_t length = header[3] | size_t(header[4]) << 8;
        length = length < size - at ? length : size - at;
        std::string piece(reinterpret_cast<const char*>(data + at), length - length % (stored.format / 8));
        at += length;
        stored.value.clear();
        for (int i = 0; i <= header[5] && stored.value.size() < MAX_VALUE; ++i)
            stored.value += piece;
    }
    return size >= 4;
}

// The runs of the core, by what they read (modes.cpp).
enum Run { RUN_SEARCH, RUN_RANKING, RUN_LIST };

// What the run asks, and what the enumeration read.
struct Reads {
    const Desktop* desktop;
    bool classes, titles, classMatches, thisWorkspace;
    int listed;
    HWND window;
    std::string classNames, title;
    int titleLength;
    bool matched, visible;
    bool workspaceRead;
    DWORD workspace;
    int here;
};

// The search's test of a window (MatchWindowProc), and the workspace of a
// match with --this-workspace (MatchHereProc, RankWindowProc).
BOOL CALLBACK ReadWindowProc(HWND window, LPARAM context)
{
    Reads* reads = reinterpret_cast<Reads*>(context);
    ++reads->listed;
    reads->window = window;
    int length;
    if (reads->classes) {
        reads->classNames = ReadInto(reads->desktop->GetClassNameA, window, NAME_READ_LIMIT, &length);
        if (!reads->classMatches)
            return TRUE;
    }
    if (reads->titles)
        reads->title = ReadInto(reads->desktop->GetWindowTextA, window, NAME_READ_LIMIT, &reads->titleLength);
    reads->matched = true;
    reads->visible = reads->desktop->IsWindowVisible(window) != FALSE;
    if (reads->thisWorkspace) {
        reads->workspace = reads->desktop->GetWindowWorkspace(window, &reads->here);
        reads->workspaceRead = true;
    }
    return TRUE;
}

// What GetWindowWorkspace gives for the window: as the window manager
// numbers desktops, from 0, less one; out of its range on none.
void CheckWorkspace(DWORD workspace, int here)
{
    std::vector<uint32_t> desktop = Values(g_properties[P_NET_WM_DESKTOP], XCB_ATOM_CARDINAL, 1);
    std::vector<uint32_t> current = Values(g_properties[P_CURRENT_DESKTOP], XCB_ATOM_CARDINAL, 1);
    std::vector<uint32_t> count = Values(g_properties[P_NUMBER_OF_DESKTOPS], XCB_ATOM_CARDINAL, 1);
    DWORD expected = 0;
    int expectedHere = HERE_UNKNOWN;
    if (!g_managed || (!desktop.empty() && desktop[0] == 0xFFFFFFFF)) {
        expectedHere = HERE_YES;
    } else if (!desktop.empty() && !count.empty() && desktop[0] >= count[0]) {
        expectedHere = HERE_NO;
    } else if (!desktop.empty()) {
        expected = desktop[0] + 1;
        if (!current.empty() && current[0] != 0xFFFFFFFF)
            expectedHere = desktop[0] == current[0] ? HERE_YES : HERE_NO;
    }
    Check((workspace == expected && here == expectedHere) || (g_wentAway && workspace == 0 && here == HERE_UNKNOWN));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartRun();
    if (!ReadInput(data, size))
        return 0;
    bool managed = data[0] & 1;
    bool titles = data[0] & 2, classes = data[0] & 4;
    g_mapState = uint8_t((data[0] >> 3) % 3);
    int run = (data[0] >> 5) & 3;
    bool active = data[0] & 0x80;
    g_answersLeft = data[1] == 255 ? UINT32_MAX : data[1];
    g_wentAway = false;
    int bufferSize = 1 + data[2];
    // A run without a query lists.
    if (run > RUN_LIST || (!titles && !classes))
        run = RUN_LIST;
    g_rootCheck = Windows32(managed, CHECK_WINDOW);
    g_selfCheck = Windows32(managed, CHECK_WINDOW);
    g_stacking = Windows32(managed, WINDOW);
    g_active = Windows32(managed && active, WINDOW);
    g_focused = active;

    // Each property decoded directly, as each kind of text.
    std::string texts[P_COUNT][3];
    for (int i = 0; i < P_COUNT; ++i) {
        for (int kind = TEXT_UTF8; kind <= TEXT_COMPOUND; ++kind)
            texts[i][kind] = DecodeAll(g_properties[i].value, TextKind(kind), g_properties[i].format, bufferSize);
    }

    // The title: _NET_WM_NAME of UTF8_STRING, else WM_NAME of format 8.
    const Stored& netName = g_properties[P_NET_WM_NAME];
    const Stored& name = g_properties[P_WM_NAME];
    std::string title;
    TextKind titleKind = TEXT_UTF8;
    bool wellFormed = false;
    if (netName.present && netName.type == AtomNamed("UTF8_STRING") && netName.format == 8) {
        title = netName.value;
    } else if (name.present && name.format == 8) {
        titleKind = KindOfType(name.type);
        title = texts[P_WM_NAME][titleKind];
        wellFormed = titleKind == TEXT_LATIN1 || (titleKind == TEXT_COMPOUND && name.value.find("\x1b%G") == std::string::npos);
    }
    // WM_CLASS: the bytes of a STRING, as far as the read asks, and in the
    // count the NUL that ends the last name left out.
    const Stored& classes8 = g_properties[P_WM_CLASS];
    std::string names = classes8.present && classes8.type == XCB_ATOM_STRING && classes8.format == 8
                            ? classes8.value.substr(0, CLASS_BYTES)
                            : std::string();
    // Without a window manager the window is listed when it is mapped or
    // has WM_STATE, both read before anything else of it.
    std::vector<uint32_t> wmState = Values(g_properties[P_WM_STATE], AtomNamed("WM_STATE"), 1);
    bool listed = managed || (g_answersLeft >= 1 && (g_mapState == XCB_MAP_STATE_VIEWABLE ||
                                                    (g_answersLeft >= 2 && !wmState.empty() && int(wmState[0]) >= 0)));

    // The run as the core makes it: the plan, the enumeration, then the
    // active window and the list's reads.
    Desktop desktop;
    memset(&desktop, 0, sizeof desktop);
    Check(ConnectX11(&desktop) && desktop.stacked && !desktop.noWorkspaces);
    desktop.PlanSearch({classes, titles, run == RUN_SEARCH && classes && !titles});
    Check(g_managed == managed);
    Reads reads = {&desktop, classes, titles, bool(data[3] & 1), bool(data[3] & 2), 0, NULL, "", "", 0,
                   false, false, false, 0, HERE_UNKNOWN};
    Check(desktop.EnumWindows(ReadWindowProc, reinterpret_cast<LPARAM>(&reads)));
    Check(reads.listed == (listed ? 1 : 0));
    if (!listed)
        return 0;
    HWND window = reads.window;
    auto cutOf = [](const std::string& all, int size) {
        std::string cut = all.substr(0, size_t(size - 1));
        if (!cut.empty() && cut.back() == '\0')
            cut.pop_back();
        return cut;
    };
    if (classes)
        Check(g_wentAway || reads.classNames == cutOf(names, NAME_READ_LIMIT));
    if (reads.matched && titles && !g_wentAway)
        CheckCut(reads.title.data(), reads.titleLength, NAME_READ_LIMIT, title, titleKind, wellFormed);
    if (reads.workspaceRead)
        CheckWorkspace(reads.workspace, reads.here);
    bool ranked = reads.matched && (!reads.thisWorkspace || reads.here != HERE_NO);
    if (run != RUN_SEARCH) {
        HWND foreground = desktop.GetForegroundWindow();
        Check(foreground == (active ? window : NULL) || (g_wentAway && !foreground));
    }
    int length;
    if (run == RUN_LIST && ranked) {
        int whole = desktop.GetWindowTextLengthA(window);
        Check(whole >= 0);
        std::string read = ReadInto(desktop.GetWindowTextA, window, whole + 1, &length);
        Check(g_wentAway || (whole == int(title.size()) && read == title));
        read = ReadInto(desktop.GetClassNameA, window, NAME_READ_LIMIT, &length);
        Check(g_wentAway || read == cutOf(names, NAME_READ_LIMIT));
        WINDOWPLACEMENT placement;
        memset(&placement, 0, sizeof placement);
        if (desktop.GetWindowPlacement(window, &placement)) {
            int here;
            DWORD workspace = desktop.GetWindowWorkspace(window, &here);
            CheckWorkspace(workspace, here);
        }
    }

    // Then reads of any size, in any order.
    std::string read = ReadInto(desktop.GetClassNameA, window, bufferSize, &length);
    Check(g_wentAway || read == cutOf(names, bufferSize));
    read = ReadInto(desktop.GetWindowTextA, window, bufferSize, &length);
    if (!g_wentAway)
        CheckCut(read.data(), length, bufferSize, title, titleKind, wellFormed);
    BOOL visible = desktop.IsWindowVisible(window);
    int whole = desktop.GetWindowTextLengthA(window);
    Check(whole >= 0);
    read = ReadInto(desktop.GetWindowTextA, window, whole + 1, &length);
    Check(g_wentAway || (whole == int(title.size()) && read == title));
    read = ReadInto(desktop.GetWindowTextA, window, whole + 17, &length);
    Check(g_wentAway || read == title);
    read = ReadInto(desktop.GetWindowTextA, window, NAME_READ_LIMIT, &length);
    if (!g_wentAway)
        CheckCut(read.data(), length, NAME_READ_LIMIT, title, titleKind, wellFormed);
    int here;
    DWORD workspace = desktop.GetWindowWorkspace(window, &here);
    CheckWorkspace(workspace, here);

    // The state: under a window manager _NET_WM_STATE, without one the map
    // state and WM_STATE; then the layers, as a stacking list in doubt has
    // them read, with their atoms interned and the states read again.
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    BOOL placed = desktop.GetWindowPlacement(window, &placement);
    X11Window* w = Find(window);
    if (w && managed) {
        InternAtoms(ATOMS_LAYERS);
        ForgetReceived(SLOT_BIT(SLOT_NET_STATE));
        LayerOf(w);
    }
    if (g_wentAway) {
        Check(!Find(window));
        return 0;
    }
    Check(w && placed && (!reads.matched || reads.visible == (visible != FALSE)));
    if (managed) {
        Check(visible);
        bool dock = false;
        for (uint32_t atom : Values(g_properties[P_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, STATE_ATOMS))
            dock = dock || atom == AtomNamed("_NET_WM_WINDOW_TYPE_DOCK");
        Check(w->dock == dock);
        bool hidden = false, vertical = false, horizontal = false, above = false, below = false;
        for (uint32_t atom : Values(g_properties[P_NET_WM_STATE], XCB_ATOM_ATOM, STATE_ATOMS)) {
            hidden = hidden || atom == AtomNamed("_NET_WM_STATE_HIDDEN");
            vertical = vertical || atom == AtomNamed("_NET_WM_STATE_MAXIMIZED_VERT");
            horizontal = horizontal || atom == AtomNamed("_NET_WM_STATE_MAXIMIZED_HORZ");
            above = above || atom == AtomNamed("_NET_WM_STATE_ABOVE");
            below = below || atom == AtomNamed("_NET_WM_STATE_BELOW");
        }
        Check(w->netStates == ((hidden ? NET_HIDDEN : 0) | (vertical ? NET_MAXIMIZED_VERT : 0) |
                               (horizontal ? NET_MAXIMIZED_HORZ : 0) | (above ? NET_ABOVE : 0) | (below ? NET_BELOW : 0)));
        Check(placement.showCmd == (hidden ? SW_SHOWMINIMIZED : vertical && horizontal ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL));
        Check(placement.flags == (vertical && horizontal ? WPF_RESTORETOMAXIMIZED : 0u));
    } else {
        bool iconic = !wmState.empty() && wmState[0] == XCB_ICCCM_WM_STATE_ICONIC;
        Check(w->mapState == g_mapState && w->wmState == (wmState.empty() ? -1 : int(wmState[0])));
        Check(visible == (g_mapState != XCB_MAP_STATE_UNMAPPED || iconic));
        Check(placement.showCmd == (iconic && g_mapState == XCB_MAP_STATE_UNMAPPED ? SW_SHOWMINIMIZED : SW_SHOWNORMAL));
    }
    return 0;
}
