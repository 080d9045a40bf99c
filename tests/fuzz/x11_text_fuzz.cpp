// Fuzzes the X11 desktop's reading of a window's properties: for any type,
// format and bytes of _NET_WM_NAME, WM_NAME, WM_CLASS, _NET_WM_STATE,
// _NET_WM_DESKTOP, _NET_WM_WINDOW_TYPE and WM_STATE, and any map state, the
// title, the class names and the state come out as the rules say, checked
// against conversions written apart from the program:
// - STRING is Latin-1, converted to UTF-8 whole characters only;
// - UTF8_STRING and every type but STRING and COMPOUND_TEXT: the bytes as
//   they are, NULs and all, cut at any byte;
// - COMPOUND_TEXT: well-formed UTF-8 of whole characters but in its UTF-8
//   segments (ESC % G), whose bytes are copied as they are; with no escape
//   sequence it reads as Latin-1;
// - each text cut to a buffer is a prefix of the whole, NUL-terminated at
//   the length returned, and the length told is that of the whole.
// DecodeText and DecodedLength are called directly on heap blocks of
// exactly their size; the desktop's own functions get replies built in
// memory by a stand-in for the X server's GetProperty (type, format,
// value_len and the value, cut at long_length as the server cuts it, each
// reply a heap block of exactly its size), read by libxcb's own
// xcb_get_property_value.
//
// Input: three control bytes (bit 0 of the first: a window manager runs;
// bit 1: the search has a title, bit 2: a class; bits 3-4: the map state;
// the second: how many reads are answered before the window is gone, 255
// never; the third: the size of a buffer, less one). Then properties, each
// six bytes (which, type, format, length low and high, repeats) and its
// value: length bytes, repeated 1 + repeats times, to at most a megabyte.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// The window functions are file-local to the desktop's room: compiled in
// here, they are reached as they are, through no copy and no change.
#include "desktop_x11.cpp"

char* g_titlePrefix;
char* g_className;

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

// The properties a window has, by what is read of it.
enum Property { P_NET_WM_NAME, P_WM_NAME, P_WM_CLASS, P_NET_WM_STATE, P_NET_WM_DESKTOP, P_NET_WM_WINDOW_TYPE, P_WM_STATE, P_COUNT };

struct Stored {
    bool present;
    xcb_atom_t type;
    uint8_t format;
    std::string value;
};

struct Request {
    xcb_atom_t property;  // XCB_NONE: the window's attributes
    xcb_atom_t type;
    uint32_t words;
    bool answered;
};

const xcb_window_t WINDOW = 0x200001;
// How much the reads ask for (x11_reads.cpp): WM_CLASS 32 words, and
// _NET_WM_STATE and _NET_WM_WINDOW_TYPE 64 atoms.
const size_t CLASS_BYTES = 128;
const size_t STATE_ATOMS = 64;
// Values past the reads' cuts and far past what fits in any buffer, yet
// quick to decode.
const size_t MAX_VALUE = 1 << 20;
Stored g_properties[P_COUNT];
uint8_t g_mapState;
unsigned g_answersLeft;  // UINT32_MAX: never gone
bool g_wentAway;  // a read has found the window gone, as every later one will
std::vector<Request> g_requests;  // by sequence, from 1

// The atoms a server gives: the predefined ones as X defines them, the
// interned ones after them.
void SetAtoms(void)
{
    xcb_atom_t* atoms = &g_atoms.NET_SUPPORTING_WM_CHECK;
    for (size_t i = 0; i < sizeof g_atoms / sizeof(xcb_atom_t); ++i)
        atoms[i] = xcb_atom_t(69 + i);
}

xcb_atom_t AtomOf(int property)
{
    const xcb_atom_t ATOMS[P_COUNT] = {g_atoms.NET_WM_NAME,  XCB_ATOM_WM_NAME,          XCB_ATOM_WM_CLASS, g_atoms.NET_WM_STATE,
                                       g_atoms.NET_WM_DESKTOP, g_atoms.NET_WM_WINDOW_TYPE, g_atoms.WM_STATE};
    return ATOMS[property];
}

unsigned int Ask(Request request)
{
    g_requests.push_back(request);
    return unsigned(g_requests.size());
}

xcb_get_property_cookie_t StandInGetProperty(xcb_connection_t*, uint8_t, xcb_window_t window, xcb_atom_t property,
                                             xcb_atom_t type, uint32_t offset, uint32_t words)
{
    Check(window == WINDOW && offset == 0);
    return {Ask({property, type, words, false})};
}

xcb_get_window_attributes_cookie_t StandInGetWindowAttributes(xcb_connection_t*, xcb_window_t window)
{
    Check(window == WINDOW);
    return {Ask({XCB_NONE, XCB_NONE, 0, false})};
}

// The answer to a request, taken once, or false with a BadWindow error
// once the window has gone.
bool Answer(unsigned int sequence, xcb_generic_error_t** error, Request* request)
{
    Check(sequence >= 1 && sequence <= g_requests.size() && !g_requests[sequence - 1].answered);
    g_requests[sequence - 1].answered = true;
    *request = g_requests[sequence - 1];
    if (g_wentAway || (g_answersLeft != UINT32_MAX && g_answersLeft-- == 0)) {
        g_wentAway = true;
        *error = static_cast<xcb_generic_error_t*>(calloc(1, sizeof **error));
        (*error)->error_code = XCB_WINDOW;
        return false;
    }
    *error = NULL;
    return true;
}

// GetProperty as the X server answers it: no property, type None and
// format 0; a type other than the one asked for, its type and format and
// no value; else the value, at most 4 * words bytes of it.
xcb_get_property_reply_t* StandInGetPropertyReply(xcb_connection_t*, xcb_get_property_cookie_t cookie,
                                                  xcb_generic_error_t** error)
{
    Check(error != NULL);
    Request request;
    if (!Answer(cookie.sequence, error, &request))
        return NULL;
    const Stored* stored = NULL;
    for (int i = 0; i < P_COUNT; ++i) {
        if (AtomOf(i) == request.property && g_properties[i].present)
            stored = &g_properties[i];
    }
    Check(request.property != XCB_NONE);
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
    Check(error != NULL);
    Request request;
    if (!Answer(cookie.sequence, error, &request))
        return NULL;
    Check(request.property == XCB_NONE);
    auto* reply = static_cast<xcb_get_window_attributes_reply_t*>(calloc(1, sizeof(xcb_get_window_attributes_reply_t)));
    reply->response_type = 1;
    reply->map_state = g_mapState;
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

// Only what the reads call answers: any other call of libxcb is a null
// pointer, and ends the run at once.
void UseStandIns(void)
{
    Check(LoadLibxcb());
    Libxcb real = g_libxcb;
    memset(&g_libxcb, 0, sizeof g_libxcb);
    g_libxcb.get_property_value = real.get_property_value;
    g_libxcb.get_property_value_length = real.get_property_value_length;
    g_libxcb.get_property = StandInGetProperty;
    g_libxcb.get_property_reply = StandInGetPropertyReply;
    g_libxcb.get_window_attributes = StandInGetWindowAttributes;
    g_libxcb.get_window_attributes_reply = StandInGetWindowAttributesReply;
    g_libxcb.discard_reply = StandInDiscardReply;
    g_libxcb.connection_has_error = StandInConnectionHasError;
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
    return type == XCB_ATOM_STRING ? TEXT_LATIN1 : type == g_atoms.COMPOUND_TEXT ? TEXT_COMPOUND : TEXT_UTF8;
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
    const xcb_atom_t TYPES[] = {g_atoms.UTF8_STRING, XCB_ATOM_STRING, g_atoms.COMPOUND_TEXT, XCB_ATOM_ATOM,
                                XCB_ATOM_CARDINAL,   g_atoms.WM_STATE, XCB_ATOM_WINDOW,      600};
    const uint8_t FORMATS[] = {8, 16, 32};
    for (Stored& stored : g_properties)
        stored = {false, XCB_NONE, 0, std::string()};
    size_t at = 3;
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
    return size >= 3;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetAtoms();
    UseStandIns();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!ReadInput(data, size))
        return 0;
    g_managed = data[0] & 1;
    static char QUERY[] = "x";
    g_titlePrefix = data[0] & 2 ? QUERY : NULL;
    g_className = data[0] & 4 ? QUERY : NULL;
    g_mapState = uint8_t((data[0] >> 3) % 3);
    g_answersLeft = data[1] == 255 ? UINT32_MAX : data[1];
    g_wentAway = false;
    int bufferSize = 1 + data[2];

    // Each property decoded directly, as each kind of text.
    std::string texts[P_COUNT][3];
    for (int i = 0; i < P_COUNT; ++i) {
        for (int kind = TEXT_UTF8; kind <= TEXT_COMPOUND; ++kind)
            texts[i][kind] = DecodeAll(g_properties[i].value, TextKind(kind), g_properties[i].format, bufferSize);
    }

    // One window, listed as the stacking order lists it.
    ClearStore();
    g_requests.clear();
    BeginOrder(1);
    AddToOrder(WINDOW);
    ResetReadAhead();
    HWND window = HandleOf(0);

    // The title: _NET_WM_NAME of UTF8_STRING, else WM_NAME of format 8.
    const Stored& netName = g_properties[P_NET_WM_NAME];
    const Stored& name = g_properties[P_WM_NAME];
    std::string title;
    TextKind titleKind = TEXT_UTF8;
    bool wellFormed = false;
    if (netName.present && netName.type == g_atoms.UTF8_STRING && netName.format == 8) {
        title = netName.value;
    } else if (name.present && name.format == 8) {
        titleKind = KindOfType(name.type);
        title = texts[P_WM_NAME][titleKind];
        wellFormed = titleKind == TEXT_LATIN1 || (titleKind == TEXT_COMPOUND && name.value.find("\x1b%G") == std::string::npos);
    }
    // WM_CLASS: the bytes of a STRING, as far as the read asks, and in the
    // count the NUL that ends the last name left out.
    const Stored& classes = g_properties[P_WM_CLASS];
    std::string names = classes.present && classes.type == XCB_ATOM_STRING && classes.format == 8
                            ? classes.value.substr(0, CLASS_BYTES)
                            : std::string();

    // The search's reads, then the list's, then a read of any size.
    int length;
    const int CLASS_SIZES[2] = {NAME_READ_LIMIT, bufferSize};
    for (int classSize : CLASS_SIZES) {
        std::string read = ReadInto(X11GetClassNameA, window, classSize, &length);
        std::string cut = names.substr(0, size_t(classSize - 1));
        if (!cut.empty() && cut.back() == '\0')
            cut.pop_back();
        Check(g_wentAway || read == cut);
    }
    std::string read = ReadInto(X11GetWindowTextA, window, bufferSize, &length);
    if (!g_wentAway)
        CheckCut(read.data(), length, bufferSize, title, titleKind, wellFormed);
    BOOL visible = X11IsWindowVisible(window);
    int whole = X11GetWindowTextLengthA(window);
    Check(whole >= 0);
    read = ReadInto(X11GetWindowTextA, window, whole + 1, &length);
    Check(g_wentAway || (whole == int(title.size()) && read == title));
    read = ReadInto(X11GetWindowTextA, window, whole + 17, &length);
    Check(g_wentAway || read == title);
    read = ReadInto(X11GetWindowTextA, window, NAME_READ_LIMIT, &length);
    if (!g_wentAway)
        CheckCut(read.data(), length, NAME_READ_LIMIT, title, titleKind, wellFormed);

    // The state: under a window manager _NET_WM_STATE, without one the map
    // state and WM_STATE.
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    BOOL placed = X11GetWindowPlacement(window, &placement);
    X11Window* w = Find(window);
    if (w) {
        Receive(w, SLOT_TYPE);
        Receive(w, SLOT_DESKTOP);
    }
    if (g_wentAway) {
        Check(!Find(window));
        return 0;
    }
    Check(w && placed);
    std::vector<uint32_t> desktop = Values(g_properties[P_NET_WM_DESKTOP], XCB_ATOM_CARDINAL, 1);
    Check(w->desktop == (desktop.empty() ? NO_DESKTOP : desktop[0]));
    bool dock = false;
    for (uint32_t atom : Values(g_properties[P_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, STATE_ATOMS))
        dock = dock || atom == g_atoms.NET_WM_WINDOW_TYPE_DOCK;
    Check(w->dock == dock);
    if (g_managed) {
        bool hidden = false, vertical = false, horizontal = false, above = false, below = false;
        for (uint32_t atom : Values(g_properties[P_NET_WM_STATE], XCB_ATOM_ATOM, STATE_ATOMS)) {
            hidden = hidden || atom == g_atoms.NET_WM_STATE_HIDDEN;
            vertical = vertical || atom == g_atoms.NET_WM_STATE_MAXIMIZED_VERT;
            horizontal = horizontal || atom == g_atoms.NET_WM_STATE_MAXIMIZED_HORZ;
            above = above || atom == g_atoms.NET_WM_STATE_ABOVE;
            below = below || atom == g_atoms.NET_WM_STATE_BELOW;
        }
        Check(w->netStates == ((hidden ? NET_HIDDEN : 0) | (vertical ? NET_MAXIMIZED_VERT : 0) |
                               (horizontal ? NET_MAXIMIZED_HORZ : 0) | (above ? NET_ABOVE : 0) | (below ? NET_BELOW : 0)));
        Check(visible);
        Check(placement.showCmd == (hidden ? SW_SHOWMINIMIZED : vertical && horizontal ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL));
        Check(placement.flags == (vertical && horizontal ? WPF_RESTORETOMAXIMIZED : 0u));
    } else {
        std::vector<uint32_t> state = Values(g_properties[P_WM_STATE], g_atoms.WM_STATE, 1);
        bool iconic = !state.empty() && state[0] == XCB_ICCCM_WM_STATE_ICONIC;
        Check(w->mapState == g_mapState && w->wmState == (state.empty() ? -1 : int(state[0])));
        Check(visible == (g_mapState != XCB_MAP_STATE_UNMAPPED || iconic));
        Check(placement.showCmd == (iconic && g_mapState == XCB_MAP_STATE_UNMAPPED ? SW_SHOWMINIMIZED : SW_SHOWNORMAL));
    }
    return 0;
}
