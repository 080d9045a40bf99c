// Fuzzes a whole run of the program on the substitute desktop, with any
// command line and any desktop, against a model of the run written apart
// from the program: the exit status, every platform call with its
// arguments in order, and the number of heap blocks the run allocates must
// all be what the model says.
//
// Input: fields separated by NUL bytes. The first is the command line; then
// three a window (class name, title, and a control field whose bytes give
// the show state, the placement flags, and which reads fail and whether the
// window is hidden); one field left over gives desktop-wide failures.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "counted_malloc.h"
#include "fields.h"
#include "folding.h"
#include "frontly.h"
#include "substitute_desktop.h"

namespace {

// Each input becomes one Desktop that feeds two separate paths: it sets up the substitute desktop
// on which WinMain runs, and Expect works out from it alone what that run must do. Expect passes a
// position in the command line from one scanning helper to the next, picks a window from the list,
// and hands any remaining command to ModelLaunch. The paths meet only in LLVMFuzzerTestOneInput,
// which compares them once both are done. A change in the program's behaviour therefore needs the
// same change in the model.
struct Desktop {
    std::string commandLine;
    std::vector<SubstituteWindow> windows;
    bool enumerationFails = false;
    bool directoryUnreadable = false;
    bool directoryTooLong = false;
};

Desktop Decode(const uint8_t* data, size_t size)
{
    std::vector<std::string> fields = SplitFields(data, size);
    Desktop desktop;
    desktop.commandLine = fields[0];
    size_t i = 1;
    // Five fields make a command line, one window and one failure field. With two left over, only
    // the first of them is used. After 64 windows the next field is taken as the failures and the
    // rest are ignored.
    for (; i + 3 <= fields.size() && desktop.windows.size() < 64; i += 3) {
        SubstituteWindow window;
        window.className = fields[i];
        window.title = fields[i + 1];
        const std::string& control = fields[i + 2];
        // An empty control field gives show 1, and 1 % 3 + 1 = 2, so such a window is minimised,
        // visible and fully readable.
        unsigned char show = control.size() > 0 ? (unsigned char)control[0] : 1;
        unsigned char flags = control.size() > 1 ? (unsigned char)control[1] : 0;
        unsigned char failures = control.size() > 2 ? (unsigned char)control[2] : 0;
        window.showCmd = show % 3 + 1;  // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
        window.flags = flags;
        window.classUnreadable = failures & 1;
        window.titleUnreadable = failures & 2;
        window.placementFails = failures & 4;
        window.visible = !(failures & 8);
        desktop.windows.push_back(window);
    }
    if (i < fields.size() && !fields[i].empty()) {
        unsigned char failures = (unsigned char)fields[i][0];
        desktop.enumerationFails = failures & 1;
        desktop.directoryUnreadable = failures & 2;
        desktop.directoryTooLong = failures & 4;
    }
    return desktop;
}

// --- The model ---------------------------------------------------------

struct Token {
    std::string text;
    // Where scanning resumes: past the closing terminator and the spaces after it, at most the
    // string's size.
    size_t next;
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Skips blanks around at most one '=' or ':', then reads up to a space, or up to the matching
// quote if one opens the token. From `:"a b" c` it gives `a b` and next 7, the position of `c`. A
// tab does not end an unquoted token.
Token ModelNextArg(const std::string& s, size_t i)
{
    while (i < s.size() && Blank(s[i]))
        ++i;
    if (i < s.size() && (s[i] == '=' || s[i] == ':'))
        ++i;
    while (i < s.size() && Blank(s[i]))
        ++i;
    char terminator = ' ';
    if (i < s.size() && (s[i] == '"' || s[i] == '\''))
        terminator = s[i++];
    size_t end = std::min(s.find(terminator, i), s.size());
    // An overlong token is cut to 8191 characters, but next is taken from the real end, so the
    // part cut off is dropped rather than read as another token.
    Token token{s.substr(i, std::min<size_t>(end - i, 8191)), end < s.size() ? end + 1 : end};
    while (token.next < s.size() && s[token.next] == ' ')
        ++token.next;
    return token;
}

// Only spaces are skipped here, not tabs. An unclosed quote takes the whole string as the program
// name and leaves nothing to parse.
size_t ModelSkipProgramName(const std::string& s)
{
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos)
        return s.size();
    char terminator = ' ';
    if (s[i] == '"' || s[i] == '\'')
        terminator = s[i++];
    size_t end = s.find(terminator, i);
    i = end == std::string::npos ? s.size() : end + 1;
    while (i < s.size() && s[i] == ' ')
        ++i;
    return i;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct Model {
    std::vector<std::string> calls{"GetCommandLineA()"};
    // Stays 0 when only the help is shown, or when nothing matches and there is no command.
    int status = 0;
    // One for each title or class value taken, even one replaced later: `/t a /t b` searches for
    // `b` but counts 2.
    int copies = 0;
};

void ModelLaunch(const Desktop& desktop, const std::string& command, Model& model)
{
    // Replaces the 1 that Expect sets when a match was found but could not be brought forward.
    model.status = 2;
    model.calls.push_back("LockSetForegroundWindow(2)");
    model.calls.push_back("GetCurrentDirectoryA(260)");
    Token file = ModelNextArg(command, 0);
    bool directory = !desktop.directoryUnreadable && !desktop.directoryTooLong;
    model.calls.push_back("ShellExecuteA(NULL, NULL, " + Quoted(file.text) + ", " + Quoted(command.substr(file.next)) +
                          ", " + (directory ? "\"C:\\Work\"" : "NULL") + ", 1)");
}

Model Expect(const Desktop& desktop)
{
    Model model;
    const std::string& s = desktop.commandLine;
    const std::string usage = "MessageBoxA(NULL, " + Quoted(USAGE_TEXT) + ", \"Frontly help\", 0)";
    std::optional<std::string> title, className;

    size_t p = ModelSkipProgramName(s);
    while (p < s.size() && (s[p] == '/' || s[p] == '-')) {
        if (++p == s.size())
            break;
        char option = s[p] >= 'a' && s[p] <= 'z' ? char(s[p] - 32) : s[p];
        // A value is read whatever the letter is, so an unknown option swallows the token after
        // it: in `/x foo /t bar`, `foo` is lost. Reading from p + 1 lets `/tFoo`, `/t:Foo` and `/t
        // Foo` all mean the same.
        Token value = ModelNextArg(s, p + 1);
        p = value.next;
        if (option == 'T' || option == 'C') {
            (option == 'T' ? title : className) = value.text;
            ++model.copies;
        } else if (option == '?' || option == 'H') {
            model.calls.push_back(usage);
            return model;
        }
    }
    if (!title && !className) {
        Token positional = ModelNextArg(s, p);
        p = positional.next;
        // An empty positional is consumed but sets no title, so `"" notepad` launches notepad
        // without a search. An empty value after `/t`, by contrast, does count as a title.
        if (!positional.text.empty()) {
            title = positional.text;
            ++model.copies;
        }
    }
    std::string command = s.substr(p);
    if (!title && !className) {
        if (command.empty())
            model.calls.push_back(usage);
        else
            ModelLaunch(desktop, command, model);
        return model;
    }

    model.calls.push_back("EnumWindows(0)");
    int best = -1;
    size_t bestLength = 0;
    bool bestVisible = false;
    for (size_t i = 0; i < desktop.windows.size() && !desktop.enumerationFails; ++i) {
        const SubstituteWindow& w = desktop.windows[i];
        std::string name = "W" + std::to_string(i + 1);
        std::string compared;
        if (className) {
            model.calls.push_back("GetClassNameA(" + name + ", 127)");
            // Room for 127 includes the NUL, hence 126 characters. A failed read compares as empty
            // text.
            compared = w.classUnreadable ? "" : w.className.substr(0, 126);
            // A class that differs ends the work on this window, so its title must not be read.
            if (!SameFolded(compared, *className))
                continue;
        }
        if (title) {
            model.calls.push_back("GetWindowTextA(" + name + ", 127)");
            // Replaces the class text, so the ranking below goes by title length whenever a title
            // is given.
            compared = w.titleUnreadable ? "" : w.title.substr(0, 126);
            if (compared.size() < title->size() || !SameFolded(compared.substr(0, title->size()), *title))
                continue;
        }
        // Rank: visible before hidden, then shorter; earlier wins a tie.
        // The visibility of a match is read unless a visible best is at
        // least as short, since then nothing about this window could win.
        if (best >= 0 && bestVisible && compared.size() >= bestLength)
            continue;
        model.calls.push_back("IsWindowVisible(" + name + ")");
        // After a hidden match of length 3, a visible one of length 9 wins; a later visible one of
        // length 9 is then skipped without its visibility being read.
        bool better = best < 0 || (w.visible && !bestVisible) ||
                      (w.visible == bestVisible && compared.size() < bestLength);
        if (better) {
            best = int(i);
            bestLength = compared.size();
            bestVisible = w.visible;
        }
    }
    if (best >= 0) {
        const SubstituteWindow& w = desktop.windows[size_t(best)];
        std::string name = "W" + std::to_string(best + 1);
        model.status = 1;
        if (bestVisible) {
            model.calls.push_back("GetWindowPlacement(" + name + ", length 44)");
            if (!w.placementFails) {
                if (w.showCmd == 2) {
                    model.calls.push_back("InvalidateRect(" + name + ", NULL, 1)");
                    // Flag bit 2 decides whether a minimised window comes back maximised (3) or
                    // normal (1).
                    model.calls.push_back("ShowWindow(" + name + ", " + ((w.flags & 2) ? "3" : "1") + ")");
                    model.calls.push_back("UpdateWindow(" + name + ")");
                }
                model.calls.push_back("LockSetForegroundWindow(2)");
                model.calls.push_back("SetForegroundWindow(" + name + ")");
                // A window brought forward ends the run, and any command is ignored. A hidden
                // match or a failed placement read falls through to the launch instead.
                return model;
            }
        }
    }
    if (!command.empty())
        ModelLaunch(desktop, command, model);
    return model;
}

// Aborts so that the fuzzer records the input as a crash; unlike assert, it still works with
// NDEBUG defined.
void Check(bool condition)
{
    if (!condition)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Desktop desktop = Decode(data, size);
    StartProcess(desktop.commandLine);
    // The model names windows W1, W2 and so on by their place in this list, so they must be added
    // in the same order.
    for (const SubstituteWindow& window : desktop.windows)
        AddWindow(window);
    if (desktop.enumerationFails)
        MakeEnumerationFail();
    if (desktop.directoryUnreadable)
        MakeCurrentDirectoryUnreadable();
    // 303 characters, more than the 260 the program offers for the directory.
    if (desktop.directoryTooLong)
        SetCurrentDirectoryText("C:\\" + std::string(300, 'd'));

    int status = -1;
    // Only WinMain runs inside the count; decoding and the model allocate strings of their own and
    // must stay outside it.
    int allocations = CountAllocations([&] { status = WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL); });

    Model model = Expect(desktop);
    Check(status == 0 || status == 1 || status == 2);
    Check(status == model.status);
    Check(Calls() == model.calls);
    Check(allocations == model.copies);
    return 0;
}
