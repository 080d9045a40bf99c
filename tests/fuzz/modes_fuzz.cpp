// Fuzzes one press of a key bound to frontly --cycle or --toggle, on any
// substitute desktop, against a model of the rules written apart from the
// program: which window ends up in front, which is minimised, the exit
// status, and whether the command was started.
//
// Input: fields separated by NUL bytes. The first is a control field: its
// bytes say which options are given, whether the desktop has a stacking
// order, and which window is in front. Then the class and the title that
// the query asks for (an empty one asks for nothing), then three a window:
// class name, title, and a control field whose bytes give the show state
// and which reads fail, and whether the window is hidden.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "counted_malloc.h"
#include "fields.h"
#include "folding.h"
#include "frontly.h"
#include "quiet_output.h"
#include "substitute_desktop.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

// What the search reads of a text: at most 126 bytes, up to a NUL.
std::string Read(const std::string& text, bool unreadable)
{
    if (unreadable)
        return "";
    std::string read = text.substr(0, 126);
    return read.substr(0, read.find('\0'));
}

struct Window {
    SubstituteWindow state;
    HWND handle;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> fields = SplitFields(data, size);
    if (fields.size() < 3)
        return 0;
    const std::string& control = fields[0];
    unsigned char flags = control.size() > 0 ? (unsigned char)control[0] : 0;
    unsigned char front = control.size() > 1 ? (unsigned char)control[1] : 0;
    RunOptions options = {};
    options.cycle = flags & 1;
    options.toggle = flags & 2;
    bool listing = flags & 4;
    const std::string& className = fields[1];
    const std::string& title = fields[2];
    // Texts the command line would have to quote are left to the other
    // targets, which cover the quoting.
    for (const std::string* text : {&className, &title}) {
        if (text->find_first_of("\"' ") != std::string::npos || (!text->empty() && strchr("=:\t", (*text)[0])))
            return 0;
    }
    std::string commandLine = "frontly";
    if (!className.empty())
        commandLine += " -C " + className;
    if (!title.empty())
        commandLine += " -T " + title;
    bool command = flags & 8;
    // With neither option the first word would be the title: an empty one
    // names no window.
    if (className.empty() && title.empty())
        commandLine += " \"\"";
    if (command)
        commandLine += " cmd";

    StartProcess(commandLine);
    std::vector<Window> windows;
    for (size_t i = 3; i + 3 <= fields.size() && windows.size() < 32; i += 3) {
        SubstituteWindow window;
        window.className = fields[i];
        window.title = fields[i + 1];
        const std::string& bits = fields[i + 2];
        unsigned char show = bits.size() > 0 ? (unsigned char)bits[0] : 0;
        unsigned char failures = bits.size() > 1 ? (unsigned char)bits[1] : 0;
        window.showCmd = show % 3 + 1;
        window.flags = (show & 4) ? WPF_RESTORETOMAXIMIZED : 0;
        window.classUnreadable = failures & 1;
        window.titleUnreadable = failures & 2;
        window.placementFails = failures & 4;
        window.visible = !(failures & 8);
        windows.push_back({window, AddWindow(window)});
    }
    if (listing)
        UseListingOrder();
    HWND active = NULL;
    if (!windows.empty() && front % (windows.size() + 1)) {
        active = windows[front % (windows.size() + 1) - 1].handle;
        SetForegroundWindowOf(active);
    }

    // The model. The desktop's order: the stacking order, with the window
    // in front on top; or the order added, from the window in front on.
    std::vector<size_t> order;
    size_t activeIndex = active ? size_t(uintptr_t(active)) - 1 : windows.size();
    if (listing) {
        for (size_t i = 0; i < windows.size(); ++i)
            order.push_back((active ? activeIndex + i : i) % windows.size());
    } else {
        if (active)
            order.push_back(activeIndex);
        for (size_t i = 0; i < windows.size(); ++i) {
            if (i != activeIndex)
                order.push_back(i);
        }
    }
    struct Match {
        size_t index, place, length;
        bool visible;
    };
    std::vector<Match> matches;
    bool query = !className.empty() || !title.empty();
    for (size_t place = 0; place < order.size() && query; ++place) {
        const SubstituteWindow& w = windows[order[place]].state;
        std::string readClass = Read(w.className, w.classUnreadable);
        std::string readTitle = Read(w.title, w.titleUnreadable);
        if (!className.empty() && !SameFolded(readClass, className))
            continue;
        if (!title.empty() && !SameFolded(readTitle.substr(0, title.size()), title))
            continue;
        matches.push_back({order[place], place, title.empty() ? readClass.size() : readTitle.size(), w.visible});
    }
    const Match* best = NULL;
    for (const Match& m : matches) {
        if (!best || (m.visible && !best->visible) ||
            (m.visible == best->visible && m.length < best->length))
            best = &m;
    }
    const Match* target = best && best->visible ? best : NULL;
    const Match* current = NULL;
    for (const Match& m : matches) {
        if (m.visible && m.index == activeIndex)
            current = &m;
    }
    if (options.cycle && current) {
        target = current;
        const Match* first = NULL;
        const Match* next = NULL;
        for (const Match& m : matches) {
            if (!m.visible || &m == current)
                continue;
            if (!first || m.place < first->place)
                first = &m;
            if (listing ? (m.place > current->place && (!next || m.place < next->place))
                        : (!next || m.place > next->place))
                next = &m;
        }
        if (next || first)
            target = next ? next : first;
    }

    g_options = options;
    // The query's copies live until the process ends, which the count frees.
    WithoutOutput([] { CountAllocations([] { RunWithOptions(); }); });

    if (!query) {
        Check(g_result == (command ? RESULT_LAUNCHED : RESULT_NONE));
        return 0;
    }
    if (!target) {
        Check(g_result == (command ? RESULT_LAUNCHED : matches.empty() ? RESULT_NONE : RESULT_FOUND));
        Check(LastShellExecute().made == command);
        Check(ForegroundWindow() == active);
        return 0;
    }
    HWND targetHandle = windows[target->index].handle;
    const SubstituteWindow& before = windows[target->index].state;
    const SubstituteWindow& after = WindowState(targetHandle);
    // A window whose placement cannot be read has gone since the search:
    // the command is started as if nothing had matched. Cycling or toggling
    // the window in front reads no placement.
    bool stays = targetHandle == active && (options.cycle || options.toggle);
    bool gone = before.placementFails && !stays;
    Check(g_result == (gone && command ? RESULT_LAUNCHED : RESULT_FOUND));
    Check(LastShellExecute().made == (gone && command));
    if (stays && !options.toggle) {
        Check(ForegroundWindow() == active);
        Check(after.showCmd == before.showCmd);
    } else if (stays) {
        Check(after.showCmd == SW_SHOWMINIMIZED);
        Check(ForegroundWindow() != active);
    } else if (gone) {
        Check(ForegroundWindow() == active);
        Check(after.showCmd == before.showCmd);
    } else {
        Check(ForegroundWindow() == targetHandle);
        Check(StackingOrder().front() == targetHandle);
        UINT restored = (before.flags & WPF_RESTORETOMAXIMIZED) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
        Check(after.showCmd == (before.showCmd == SW_SHOWMINIMIZED ? restored : before.showCmd));
    }
    return 0;
}
