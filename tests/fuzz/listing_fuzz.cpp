// Fuzzes frontly --list and --list --json, with and without a query, on any
// substitute desktop: windows with any class names and titles (NULs,
// control bytes, broken UTF-8, megabytes) in any state and on any
// workspace. What the program prints must be what a model written apart
// from it expects: one tab-separated line a window in the search's order,
// whose escaped fields give the bytes back; or one JSON text that a strict
// reader accepts, whose strings are the texts with each byte outside a
// UTF-8 character as U+FFFD.
//
// Input: an options byte, a workspaces byte, the window in front, the
// class and the title the query gives; then each window: a state byte, its
// placement flags, its workspace, its class name and title. A text is a
// length byte, that many bytes, and a byte that may repeat them, up to
// megabytes where the options byte allows it.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "captured_output.h"
#include "folding.h"
#include "frontly.h"
#include "linux.h"
#include "strict_json.h"
#include "substitute_desktop.h"

namespace {

// All the windows' texts together stay below one of these: megabytes only
// where the options byte asks for them, so that most runs stay short.
const size_t TEXT_BUDGET = 16 << 10;
const size_t LARGE_TEXT_BUDGET = 2 << 20;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t budget;  // bytes the texts may still take
};

unsigned char TakeByte(Input& in)
{
    return in.at < in.size ? in.data[in.at++] : 0;
}

std::string TakeText(Input& in)
{
    size_t length = std::min<size_t>(TakeByte(in), in.size - in.at);
    std::string text(reinterpret_cast<const char*>(in.data + in.at), length);
    in.at += length;
    return text;
}

// A text that a repeat byte from 0xF0 up repeats 64 to two million times,
// as far as the budget goes.
std::string TakeGrownText(Input& in)
{
    std::string piece = TakeText(in);
    unsigned char repeat = TakeByte(in);
    size_t times = repeat >= 0xF0 ? size_t(64) << (repeat - 0xF0) : 1;
    std::string text;
    while (times-- && !piece.empty() && text.size() + piece.size() <= in.budget)
        text += piece;
    in.budget -= text.size();
    return text;
}

DWORD TakeWorkspace(Input& in)
{
    static const DWORD FAR_AWAY[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 1000000u};
    unsigned char b = TakeByte(in);
    return b >= 0xFC ? FAR_AWAY[b - 0xFC] : DWORD(b % 20);
}

// Ends the run, naming the check that failed.
void Check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        fprintf(stderr, "listing_fuzz.cpp:%d: check failed\n", line);
        abort();
    }
}

// What a read of a window's text gives the search: at most 126 bytes.
std::string SearchRead(const std::string& text, bool unreadable)
{
    return unreadable ? "" : text.substr(0, NAME_READ_LIMIT - 1);
}

// The class names the search compares: the pieces of the read between
// NULs, but for the empty piece after a NUL that ends the read; a read of
// nothing is one empty name.
std::vector<std::string> ClassNames(const std::string& read)
{
    std::vector<std::string> names(1);
    for (char c : read) {
        if (c == '\0')
            names.emplace_back();
        else
            names.back() += c;
    }
    if (names.size() > 1 && names.back().empty())
        names.pop_back();
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i)
        joined += (i ? "." : "") + names[i];
    return joined;
}

// Reads a field of the tab list back: \t, \n, \\ and \xHH are the only
// escapes, and no control byte stands unescaped. False when it is not
// such a field.
bool Unescape(const std::string& field, std::string* bytes)
{
    bytes->clear();
    for (size_t i = 0; i < field.size(); ++i) {
        unsigned char c = (unsigned char)field[i];
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c != '\\') {
            *bytes += char(c);
            continue;
        }
        if (++i == field.size())
            return false;
        if (field[i] == 't') {
            *bytes += '\t';
        } else if (field[i] == 'n') {
            *bytes += '\n';
        } else if (field[i] == '\\') {
            *bytes += '\\';
        } else if (field[i] == 'x' && i + 2 < field.size() && isxdigit((unsigned char)field[i + 1]) &&
                   isxdigit((unsigned char)field[i + 2])) {
            *bytes += char(strtol(field.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// What the list must tell of one window.
struct Expected {
    bool chosen, active, minimised, maximised, hidden;
    bool onWorkspace;    // the workspace is a number, not null
    DWORD workspace;
    int here;            // HERE_*
    std::vector<std::string> classes;
    std::string title;
};

std::string States(const Expected& e)
{
    std::string states;
    if (e.active)
        states += 'a';
    if (e.minimised)
        states += 'm';
    if (e.maximised)
        states += 'M';
    if (e.hidden)
        states += 'h';
    if (e.here == HERE_NO)
        states += 'o';
    return states.empty() ? "-" : states;
}

void CheckLines(const std::string& out, const std::vector<Expected>& expected)
{
    Check(out.empty() || out.back() == '\n');
    std::vector<std::string> lines = Split(out, '\n');
    lines.pop_back();
    Check(lines.size() == expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Expected& e = expected[i];
        std::vector<std::string> fields = Split(lines[i], '\t');
        Check(fields.size() == 4);
        Check(fields[0] == (e.chosen ? "*" : "-"));
        Check(fields[1] == States(e));
        std::string bytes;
        Check(Unescape(fields[2], &bytes) && bytes == Joined(e.classes));
        Check(Unescape(fields[3], &bytes) && bytes == e.title);
    }
}

const JsonValue* Field(const JsonValue& object, const char* key)
{
    for (size_t i = 0; i < object.keys.size(); ++i) {
        if (object.keys[i] == key)
            return &object.items[i];
    }
    abort();
}

void CheckBoolean(const JsonValue& object, const char* key, bool expected)
{
    const JsonValue* value = Field(object, key);
    Check(value->kind == JsonValue::JSON_BOOLEAN && value->boolean == expected);
}

void CheckJson(const std::string& out, const std::vector<Expected>& expected)
{
    JsonValue list;
    Check(ReadJsonText(out, &list));
    Check(list.kind == JsonValue::JSON_ARRAY && list.items.size() == expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const JsonValue& object = list.items[i];
        Check(object.kind == JsonValue::JSON_OBJECT && object.keys.size() == 9);
        CheckBoolean(object, "chosen", e.chosen);
        CheckBoolean(object, "active", e.active);
        CheckBoolean(object, "minimised", e.minimised);
        CheckBoolean(object, "maximised", e.maximised);
        CheckBoolean(object, "hidden", e.hidden);
        const JsonValue* workspace = Field(object, "workspace");
        if (e.onWorkspace)
            Check(workspace->kind == JsonValue::JSON_NUMBER && workspace->text == std::to_string(e.workspace));
        else
            Check(workspace->kind == JsonValue::JSON_NULL);
        const JsonValue* here = Field(object, "here");
        if (e.here == HERE_UNKNOWN)
            Check(here->kind == JsonValue::JSON_NULL);
        else
            CheckBoolean(object, "here", e.here == HERE_YES);
        const JsonValue* classes = Field(object, "classes");
        Check(classes->kind == JsonValue::JSON_ARRAY && classes->items.size() == e.classes.size());
        for (size_t k = 0; k < e.classes.size(); ++k) {
            const JsonValue& name = classes->items[k];
            Check(name.kind == JsonValue::JSON_STRING && name.text == WithReplacements(e.classes[k]));
        }
        const JsonValue* title = Field(object, "title");
        Check(title->kind == JsonValue::JSON_STRING && title->text == WithReplacements(e.title));
    }
}

// One run, as the input gives it: frontly's options and query, and the
// desktop.
struct Case {
    bool json, thisWorkspace, listingOrder, classGiven, titleGiven, titleAlone, noWorkspaces;
    DWORD workspaceCount, current;
    unsigned char front;
    std::string className, title;
    std::vector<SubstituteWindow> windows;
};

Case Decode(const uint8_t* data, size_t size)
{
    Input in = {data, size, 0, TEXT_BUDGET};
    Case c;
    unsigned char options = TakeByte(in);
    if (options & 128)
        in.budget = LARGE_TEXT_BUDGET;
    c.json = options & 1, c.thisWorkspace = options & 2, c.listingOrder = options & 4;
    c.classGiven = options & 8, c.titleGiven = options & 16, c.titleAlone = (options & 32) && !c.classGiven;
    c.noWorkspaces = options & 64;
    unsigned char workspaces = TakeByte(in);
    c.workspaceCount = 1 + (workspaces & 15u);
    c.current = 1 + DWORD(workspaces >> 4) % c.workspaceCount;
    c.front = TakeByte(in);
    // An argument ends at its first NUL, as the shell passes it.
    c.className = TakeText(in), c.title = TakeText(in);
    c.className.resize(strlen(c.className.c_str()));
    c.title.resize(strlen(c.title.c_str()));
    while (in.at < in.size && c.windows.size() < 24) {
        SubstituteWindow w;
        unsigned char state = TakeByte(in);
        w.showCmd = UINT(state & 3) % 3 + 1;
        w.visible = !(state & 4);
        w.classUnreadable = state & 8;
        w.titleUnreadable = state & 16;
        w.placementFails = state & 32;
        w.flags = TakeByte(in);
        w.workspace = TakeWorkspace(in);
        w.className = TakeGrownText(in);
        w.title = TakeGrownText(in);
        c.windows.push_back(w);
    }
    return c;
}

// frontly's own arguments, as the shell gives them; a title alone comes
// after "--", so that it is never taken for an option.
std::vector<std::string> Arguments(const Case& c)
{
    std::vector<std::string> args = {"frontly", "--list"};
    if (c.json)
        args.push_back("--json");
    if (c.thisWorkspace)
        args.push_back("--this-workspace");
    if (c.classGiven)
        args.insert(args.end(), {"-C", c.className});
    if (c.titleGiven && c.titleAlone)
        args.insert(args.end(), {"--", c.title});
    else if (c.titleGiven)
        args.insert(args.end(), {"-T", c.title});
    return args;
}

// The model: what the list tells, window by window, with the window at
// activeIndex in front (none when past the last).
std::vector<Expected> ExpectedList(const Case& c, size_t activeIndex)
{
    // The desktop's order: the stacking order, with the window in front on
    // top; or the order added, from the window in front on.
    size_t count = c.windows.size();
    std::vector<size_t> order;
    bool hasFront = activeIndex < count;
    if (c.listingOrder) {
        for (size_t i = 0; i < count; ++i)
            order.push_back(((hasFront ? activeIndex : 0) + i) % count);
    } else {
        if (hasFront)
            order.push_back(activeIndex);
        for (size_t i = 0; i < count; ++i) {
            if (i != activeIndex)
                order.push_back(i);
        }
    }
    // The current workspace is one of those there are, so a window past
    // the last is elsewhere too.
    auto Here = [&](const SubstituteWindow& w) {
        return c.noWorkspaces ? HERE_UNKNOWN : w.workspace == 0 || w.workspace == c.current ? HERE_YES : HERE_NO;
    };

    // The matches, ranked: visible before hidden, then the shorter compared
    // text, then the desktop's order.
    bool matchTitle = c.titleGiven && !(c.titleAlone && c.title.empty());
    bool query = c.classGiven || matchTitle;
    struct Ranked {
        size_t index, length;
        bool visible;
    };
    std::vector<Ranked> ranked;
    for (size_t index : order) {
        const SubstituteWindow& w = c.windows[index];
        std::string read = SearchRead(w.title, w.titleUnreadable);
        read.resize(strlen(read.c_str()));
        size_t length = 0;
        if (c.classGiven) {
            bool named = false;
            for (const std::string& name : ClassNames(SearchRead(w.className, w.classUnreadable)))
                named |= SameFolded(name, c.className);
            if (!named)
                continue;
            length = c.className.size();
        }
        if (matchTitle) {
            if (read.size() < c.title.size() || !SameFolded(read.substr(0, c.title.size()), c.title))
                continue;
            length = read.size();
        }
        if (c.thisWorkspace && Here(w) == HERE_NO)
            continue;
        ranked.push_back({index, length, w.visible});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.visible != b.visible ? a.visible : a.length < b.length;
    });

    // Each but those whose placement reads as gone; the first, when
    // visible, is the query's choice.
    std::vector<Expected> expected;
    for (const Ranked& r : ranked) {
        const SubstituteWindow& w = c.windows[r.index];
        if (w.placementFails)
            continue;
        Expected e;
        e.chosen = query && &r == &ranked[0] && r.visible;
        e.active = r.index == activeIndex;
        e.minimised = w.showCmd == SW_SHOWMINIMIZED;
        e.maximised = w.showCmd == SW_SHOWMAXIMIZED || (e.minimised && (w.flags & WPF_RESTORETOMAXIMIZED));
        e.hidden = !w.visible;
        e.onWorkspace = !c.noWorkspaces && w.workspace != 0 && w.workspace <= c.workspaceCount;
        e.workspace = w.workspace;
        e.here = Here(w);
        e.classes = ClassNames(SearchRead(w.className, w.classUnreadable));
        e.title = w.titleUnreadable ? "" : w.title;
        expected.push_back(e);
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Case c = Decode(data, size);
    std::vector<std::string> args = Arguments(c);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    char* commandLine = nullptr;
    char reason[256];
    RunOptions options;
    if (BuildCommandLine(int(args.size()), argv.data(), &commandLine, &options, reason) != ARGUMENTS_OK) {
        // No token carries a text that needs quotes and holds both kinds.
        bool bothQuotes = false;
        for (const std::string* text : {&c.className, &c.title})
            bothQuotes |= text->find('"') != std::string::npos && text->find('\'') != std::string::npos;
        Check(bothQuotes);
        return 0;
    }

    StartProcess(commandLine);
    free(commandLine);
    std::vector<HWND> handles;
    for (const SubstituteWindow& w : c.windows)
        handles.push_back(AddWindow(w));
    if (c.listingOrder)
        UseListingOrder();
    size_t activeIndex = c.windows.size();
    if (c.front % (c.windows.size() + 1)) {
        activeIndex = c.front % (c.windows.size() + 1) - 1;
        SetForegroundWindowOf(handles[activeIndex]);
    }
    // After the activation, which goes to the window's workspace, so that
    // the current one is the input's.
    if (c.noWorkspaces)
        UseNoWorkspaces();
    else
        SetWorkspaces(c.workspaceCount, c.current);

    g_options = options;
    CapturedOutput output = CaptureOutput([] { RunWithOptions(); });
    // The query's copies are kept until the process ends, and this one
    // goes on to the next run.
    free(g_titlePrefix);
    free(g_className);

    if (c.thisWorkspace && c.noWorkspaces) {
        Check(g_result == RESULT_FAILED);
        Check(output.out.empty());
        Check(!output.err.empty() && output.err.find('\n') == output.err.size() - 1);
        return 0;
    }
    Check(output.err.empty());
    std::vector<Expected> expected = ExpectedList(c, activeIndex);
    Check(g_result == (expected.empty() ? RESULT_NONE : RESULT_FOUND));
    if (c.json)
        CheckJson(output.out, expected);
    else
        CheckLines(output.out, expected);
    return 0;
}
