// What --list prints, on the substitute desktop: the rules' order, the
// mark, the states, the class names and the whole title, escaped so that
// each window is one line, and the same as JSON that stays valid whatever
// the titles hold.
#include <string>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "frontly.h"
#include "substitute_desktop.h"

namespace {

// A text with its NULs, as a string literal gives it.
template <size_t N>
std::string Bytes(const char (&text)[N])
{
    // N counts the NUL that ends the literal, so N - 1 drops that one and keeps those inside:
    // "xterm\0XTerm" is an array of 12 and gives a string of 11. Passing the bare literal as a
    // std::string would stop at the first NUL and lose the second class name.
    return std::string(text, N - 1);
}

struct Listing {
    int status;
    std::string out;
};

// Runs one listing inside the test process and collects its result and output. The windows added
// before stay in place from one call to the next, so a test sets up its desktop once and lists it
// with several command lines.
Listing List(const std::string& commandLine, bool json = false, bool thisWorkspace = false)
{
    StartAnotherProcess(commandLine);
    // Options are rebuilt from their defaults on each call, so json or thisWorkspace from an
    // earlier listing can't leak into this one.
    g_options = RunOptions();
    g_options.list = true;
    g_options.json = json;
    g_options.thisWorkspace = thisWorkspace;
    Listing listing;
    CapturedOutput output = CaptureOutput([&] { RunWithOptions(); });
    // Holds for listings that find nothing as well: those report through the status, not through
    // standard error. It has to be an EXPECT, since gtest's ASSERT macros need a function that
    // returns void.
    EXPECT_EQ(output.err, "");
    listing.status = g_result;
    listing.out = output.out;
    return listing;
}

// The defaults give a plain visible window, so a test names only what differs. className may hold
// two names with a NUL between them, built with Bytes.
SubstituteWindow Window(const std::string& className, const std::string& title, UINT showCmd = SW_SHOWNORMAL,
                        UINT flags = 0, bool visible = true)
{
    SubstituteWindow window;
    window.className = className;
    window.title = title;
    window.showCmd = showCmd;
    window.flags = flags;
    window.visible = visible;
    return window;
}

// Windows in every state, with X11's two class names on the terminals.
void StatesDesktop()
{
    StartProcess("frontly");
    AddWindow(Window(Bytes("xterm\0XTerm"), "Terminal - long name"));
    HWND editor = AddWindow(Window("org.example.Editor", "notes.txt", SW_SHOWMAXIMIZED));
    AddWindow(Window("Tray", "Terminal", SW_SHOWNORMAL, 0, false));
    // Minimised, but due to come back maximised: the flag is what makes this one list as "mM",
    // where Player below, minimised without it, lists as "m".
    AddWindow(Window(Bytes("xterm\0XTerm"), "Terminal 2", SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED));
    AddWindow(Window("Player", "Music", SW_SHOWMINIMIZED));
    // Brings the editor, added second, to the head of the listing and gives it the "a" state; the
    // others keep the order in which they were added, but for the hidden one.
    SetForegroundWindowOf(editor);
}

TEST(List, EveryWindowInTheDesktopsOrderHiddenLastWithoutMark)
{
    StatesDesktop();
    Listing listing = List("frontly");
    EXPECT_EQ(listing.status, RESULT_FOUND);
    EXPECT_EQ(listing.out,
              "-\taM\torg.example.Editor\tnotes.txt\n"
              "-\t-\txterm.XTerm\tTerminal - long name\n"
              "-\tmM\txterm.XTerm\tTerminal 2\n"
              "-\tm\tPlayer\tMusic\n"
              "-\th\tTray\tTerminal\n");
}

TEST(List, TheQueryFiltersAndRanksAndMarksItsChoice)
{
    StatesDesktop();
    // The title query puts "Terminal 2" ahead of a window added earlier. Tray's title is exactly
    // the query, yet being hidden it still comes last and unmarked.
    EXPECT_EQ(List("frontly Terminal").out,
              "*\tmM\txterm.XTerm\tTerminal 2\n"
              "-\t-\txterm.XTerm\tTerminal - long name\n"
              "-\th\tTray\tTerminal\n");
    // Matches the second of the two class names; the JSON test below finds the same windows by the
    // first, "xterm".
    EXPECT_EQ(List("frontly -C XTerm").out,
              "*\t-\txterm.XTerm\tTerminal - long name\n"
              "-\tmM\txterm.XTerm\tTerminal 2\n");
    // A hidden window alone is listed, but frontly would not bring it forward.
    EXPECT_EQ(List("frontly -C Tray").out, "-\th\tTray\tTerminal\n");
    Listing none = List("frontly -C Nothing");
    EXPECT_EQ(none.status, RESULT_NONE);
    EXPECT_EQ(none.out, "");
    // With no match the text listing is empty, but the JSON one must still be a valid document, so
    // it is an empty array.
    EXPECT_EQ(List("frontly -C Nothing", true).out, "[]\n");
}

TEST(List, AWindowGoneSinceTheSearchIsLeftOut)
{
    // Its placement reads as gone, as a window closed since the listing does.
    StartProcess("frontly");
    SubstituteWindow closing = Window("Mail", "Mail - Inbox");
    closing.placementFails = true;
    AddWindow(closing);
    AddWindow(Window("Mail", "Mail - Drafts"));
    // Drafts fits the query too, yet stays unmarked: the mark isn't handed on when a window drops
    // out.
    EXPECT_EQ(List("frontly -C Mail").out, "-\t-\tMail\tMail - Drafts\n");
    // Only the Inbox title fits this query, so once that window is left out the result is
    // RESULT_NONE, as if nothing had matched.
    Listing json = List("frontly -T \"Mail - I\"", true);
    EXPECT_EQ(json.status, RESULT_NONE);
    EXPECT_EQ(json.out, "[]\n");
}

TEST(List, HostileTitlesStayOneLineAndWhole)
{
    StartProcess("frontly");
    const std::string huge = std::string(100000, 'x') + " end";
    AddWindow(Window("a\tb", Bytes("tab\there, line\nend, back\\slash, esc\x1b[31m, del\x7f, nul\0.")));
    AddWindow(Window("Big", huge));
    AddWindow(Window("Bytes", "caf\xc3\xa9 \xff\xfe \xe2\x82"));
    Listing listing = List("frontly");
    // The three lines take 75, 9 and 22 bytes besides the huge title, 106 together. An ASSERT, so
    // a cut title stops the test here, before the full comparison of over 100,000 characters.
    ASSERT_EQ(listing.out.size(), 106 + huge.size());
    // Control characters and the backslash are escaped, but bytes that aren't valid UTF-8 pass
    // through as they are; the JSON form replaces them.
    EXPECT_EQ(listing.out,
              "-\t-\ta\\tb\ttab\\there, line\\nend, back\\\\slash, esc\\x1B[31m, del\\x7F, nul\\x00.\n"
              "-\t-\tBig\t" + huge + "\n"
              "-\t-\tBytes\tcaf\xc3\xa9 \xff\xfe \xe2\x82\n");
}

TEST(List, JsonHasEveryFieldAndValidUtf8)
{
    StatesDesktop();
    EXPECT_EQ(List("frontly -C xterm", true).out,
              "[\n"
              "{\"chosen\":true,\"active\":false,\"minimised\":false,\"maximised\":false,\"hidden\":false,"
              "\"workspace\":1,\"here\":true,\"classes\":[\"xterm\",\"XTerm\"],\"title\":\"Terminal - long name\"},\n"
              "{\"chosen\":false,\"active\":false,\"minimised\":true,\"maximised\":true,\"hidden\":false,"
              "\"workspace\":1,\"here\":true,\"classes\":[\"xterm\",\"XTerm\"],\"title\":\"Terminal 2\"}\n"
              "]\n");

    StartProcess("frontly");
    // Each byte that isn't part of valid UTF-8 becomes one U+FFFD: one for the lone \xff, two for
    // the cut-off \xe2\x82, three for the surrogate \xed\xa0\x80. The accented letter and the
    // four-byte character stay whole.
    AddWindow(Window("Q", Bytes("say \"hi\"\t\\ \x01\0 caf\xc3\xa9 \xff \xe2\x82 \xed\xa0\x80 \xf0\x9f\x98\x80")));
    EXPECT_EQ(List("frontly", true).out,
              "[\n"
              "{\"chosen\":false,\"active\":false,\"minimised\":false,\"maximised\":false,\"hidden\":false,"
              "\"workspace\":1,\"here\":true,\"classes\":[\"Q\"],\"title\":\"say \\\"hi\\\"\\t\\\\ \\u0001\\u0000 caf\xc3\xa9 \xef\xbf\xbd "
              "\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xf0\x9f\x98\x80\"}\n"
              "]\n");
}

TEST(List, EachWindowsWorkspaceAndWhetherItIsHere)
{
    // On the second of three workspaces: a window here, one elsewhere, one
    // on every workspace, and one whose number is past the last, as any
    // client may write on its own window on X11.
    StartProcess("frontly");
    SetWorkspaces(3, 2);
    struct {
        const char* title;
        // Counted from 1, with 0 for a window on every workspace.
        DWORD workspace;
    } windows[] = {{"here", 2}, {"elsewhere", 3}, {"sticky", 0}, {"out of range", 7}};
    for (const auto& w : windows) {
        SubstituteWindow window = Window("W", w.title);
        window.workspace = w.workspace;
        AddWindow(window);
    }
    EXPECT_EQ(List("frontly").out,
              "-\t-\tW\there\n"
              "-\to\tW\telsewhere\n"
              "-\t-\tW\tsticky\n"
              "-\to\tW\tout of range\n");
    const char* fields = "\"chosen\":false,\"active\":false,\"minimised\":false,\"maximised\":false,\"hidden\":false,";
    // Null stands for two cases that "here" tells apart: the sticky window is here, the one
    // numbered 7 of 3 is not.
    EXPECT_EQ(List("frontly", true).out,
              std::string("[\n{") + fields + "\"workspace\":2,\"here\":true,\"classes\":[\"W\"],\"title\":\"here\"},\n{" +
                  fields + "\"workspace\":3,\"here\":false,\"classes\":[\"W\"],\"title\":\"elsewhere\"},\n{" + fields +
                  "\"workspace\":null,\"here\":true,\"classes\":[\"W\"],\"title\":\"sticky\"},\n{" + fields +
                  "\"workspace\":null,\"here\":false,\"classes\":[\"W\"],\"title\":\"out of range\"}\n]\n");

    // Only this workspace's windows; and a desktop that cannot say.
    EXPECT_EQ(List("frontly", false, true).out, "-\t-\tW\there\n-\t-\tW\tsticky\n");
    EXPECT_EQ(List("frontly -C W", false, true).out, "*\t-\tW\there\n-\t-\tW\tsticky\n");
    UseNoWorkspaces();
    std::string unknown = List("frontly -C W", true).out;
    size_t said = 0;
    // Counts the windows whose workspace and "here" are both null; starting again at at + 1 steps
    // past the match just found. All four must be unknown, even those that were given a number.
    for (size_t at = unknown.find("\"workspace\":null,\"here\":null,"); at != std::string::npos;
         at = unknown.find("\"workspace\":null,\"here\":null,", at + 1))
        ++said;
    EXPECT_EQ(said, 4u) << unknown;
}

TEST(List, AClassEmptyOrUnreadableIsTheEmptyNameTheSearchCompares)
{
    StartProcess("frontly");
    AddWindow(Window("", "No class"));
    SubstituteWindow unreadable = Window("Secret", "Unreadable class");
    // The class "Secret" must not show up in either listing; the window is treated as having an
    // empty name.
    unreadable.classUnreadable = true;
    AddWindow(unreadable);
    AddWindow(Window("Named", "Named"));
    // -C "" matches both, by the one empty name each has.
    EXPECT_EQ(List("frontly -C \"\"").out, "*\t-\t\tNo class\n-\t-\t\tUnreadable class\n");
    // One empty name, not an empty array, so the JSON shows the very name that -C "" matched.
    EXPECT_EQ(List("frontly -C \"\"", true).out,
              "[\n"
              "{\"chosen\":true,\"active\":false,\"minimised\":false,\"maximised\":false,\"hidden\":false,"
              "\"workspace\":1,\"here\":true,\"classes\":[\"\"],\"title\":\"No class\"},\n"
              "{\"chosen\":false,\"active\":false,\"minimised\":false,\"maximised\":false,\"hidden\":false,"
              "\"workspace\":1,\"here\":true,\"classes\":[\"\"],\"title\":\"Unreadable class\"}\n"
              "]\n");
}

}  // namespace
