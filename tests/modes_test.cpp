// Cycling, toggling and waiting on the substitute desktop, press after
// press, judged by what the desktop shows afterwards: the foreground
// window, its state, and what was started.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "frontly.h"
#include "substitute_desktop.h"

namespace {

// Runs the program inside the test process against the substitute desktop and checks its result,
// its error text and the desktop it leaves. A test builds a desktop with StartProcess, directly or
// through Terminals or Workspaces, then calls RunOnce once for a key press. Windows, stacking
// order, clock and windows still to come carry over between presses, while the program's result
// and the call log start afresh, so Called and LastShellExecute speak of the latest press alone.
// Small builders such as Cycle and Wait make the options for a press.
struct Press {
    int status;
    std::string out;
    std::string err;
};

// One run of the program with the options on the desktop as it stands.
Press RunOnce(const std::string& commandLine, const RunOptions& options)
{
    // Has to come before the run: it supplies the command line, resets the program's result and
    // search globals and empties the call log, yet leaves the desktop alone. A g_bestWindow left
    // from the last press would otherwise leak into this one.
    StartAnotherProcess(commandLine);
    // StartAnotherProcess does not reset g_options, so without this the options of the press
    // before would still hold.
    g_options = options;
    Press press;
    CapturedOutput output = CaptureOutput([&] { RunWithOptions(); });
    press.status = g_result;
    press.out = output.out;
    press.err = output.err;
    return press;
}

bool Called(const std::string& prefix)
{
    for (const std::string& call : Calls()) {
        // rfind at position 0 matches only the start of an entry. Callers include the opening
        // parenthesis, so that a name is not taken for the beginning of a longer one.
        if (call.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

RunOptions Cycle()
{
    RunOptions options = {};
    options.cycle = true;
    return options;
}

RunOptions Toggle(bool cycle = false)
{
    RunOptions options = {};
    options.toggle = true;
    options.cycle = cycle;
    return options;
}

RunOptions Wait(DWORD milliseconds)
{
    RunOptions options = {};
    // Counted on the substitute clock, which moves only when the program waits, so even 10000
    // passes at once.
    options.waitMilliseconds = milliseconds;
    return options;
}

SubstituteWindow Window(const std::string& className, const std::string& title, bool visible = true)
{
    SubstituteWindow window;
    window.className = className;
    window.title = title;
    window.visible = visible;
    return window;
}

// Three terminals and an editor, and a hidden terminal that must never
// come forward, with the editor in front.
struct Terminals {
    // Handles follow the order of adding: editor 1, a 2, b 3, hidden 4, c 5. AddWindow puts a
    // window below those already there, so the stack from the top is editor, a, b, hidden, c. The
    // orders expected by the cycle tests depend on this.
    HWND editor, a, b, hidden, c;
    Terminals()
    {
        // Clears the desktop, so it must precede the windows. A second Terminals in one test
        // therefore starts over.
        StartProcess("frontly");
        editor = AddWindow("Editor", "notes.txt");
        a = AddWindow("Term", "Terminal a");
        b = AddWindow("Term", "Terminal b");
        hidden = AddWindow(Window("Term", "Terminal", false));
        c = AddWindow("Term", "Terminal c");
        SetForegroundWindowOf(editor);
    }
};

// Presses the key n times; returns the foreground window after each press.
std::vector<HWND> PressCycle(int n, const std::string& commandLine = "frontly -C Term term")
{
    std::vector<HWND> front;
    for (int i = 0; i < n; ++i) {
        Press press = RunOnce(commandLine, Cycle());
        EXPECT_EQ(press.status, RESULT_FOUND);
        // Checked inside the loop because the next press empties the call log.
        EXPECT_FALSE(Called("ShellExecuteA("));
        front.push_back(ForegroundWindow());
    }
    return front;
}

TEST(Cycle, VisitsEveryWindowOnceAndComesBack)
{
    // From another program: the first press lands on the search's choice,
    // the one in front; then each press goes to the one used least recently.
    Terminals desk;
    // The stack, topmost first: editor a b hidden c gives a; a editor b hidden c gives c, the
    // lowest visible match; c a editor b hidden gives b, passing over hidden; b c a editor hidden
    // gives a again.
    EXPECT_EQ(PressCycle(4), (std::vector<HWND>{desk.a, desk.c, desk.b, desk.a}));

    // The first press on an active match already moves on.
    Terminals again;
    SetForegroundWindowOf(again.b);
    EXPECT_EQ(PressCycle(4), (std::vector<HWND>{again.c, again.a, again.b, again.c}));
}

TEST(Cycle, WithoutAStackingOrderGoesToTheNextInTheDesktopsOrder)
{
    Terminals desk;
    UseListingOrder();
    SetForegroundWindowOf(desk.b);
    // The listing starts at the foreground window and wraps. From b it reads b, hidden, c, editor,
    // a, so the next visible match is c; taking the last match, as with a stacking order, would
    // give a.
    EXPECT_EQ(PressCycle(4), (std::vector<HWND>{desk.c, desk.a, desk.b, desk.c}));
}

TEST(Cycle, TheTitleNarrowsTheWindowsCycledThrough)
{
    Terminals desk;
    SetForegroundWindowOf(desk.a);
    // The space at the end belongs to the prefix: it fits "Terminal a", but not the hidden window
    // titled just "Terminal".
    EXPECT_EQ(PressCycle(3, "frontly -T \"Terminal \" term"), (std::vector<HWND>{desk.c, desk.b, desk.a}));
}

TEST(Cycle, AnActiveWindowAloneStaysAsItIs)
{
    StartProcess("frontly");
    AddWindow("Term", "Terminal");
    HWND editor = AddWindow("Editor", "notes.txt");
    SetForegroundWindowOf(editor);
    Press press = RunOnce("frontly -C Editor editor", Cycle());
    EXPECT_EQ(press.status, RESULT_FOUND);
    // The foreground window alone would prove nothing, as activating the editor again leaves it in
    // front too; the log shows that it was not touched.
    EXPECT_FALSE(Called("SetForegroundWindow("));
    EXPECT_FALSE(Called("ShowWindow("));
    EXPECT_EQ(ForegroundWindow(), editor);
}

TEST(Cycle, NoMatchLaunches)
{
    Terminals desk;
    Press press = RunOnce("frontly -C Browser browser --new", Cycle());
    EXPECT_EQ(press.status, RESULT_LAUNCHED);
    EXPECT_EQ(LastShellExecute().file, "browser");
    EXPECT_EQ(ForegroundWindow(), desk.editor);
}

TEST(Toggle, MinimisesTheActiveMatchAndTheNextPressRestoresIt)
{
    StartProcess("frontly");
    HWND player = AddWindow("Player", "Music");
    HWND editor = AddWindow("Editor", "notes.txt");
    SetForegroundWindowOf(editor);

    // Not active yet: brought forward as usual.
    EXPECT_EQ(RunOnce("frontly -C Player player", Toggle()).status, RESULT_FOUND);
    EXPECT_EQ(ForegroundWindow(), player);

    // The player is in front now, so the same command minimises it, and the desktop hands the
    // foreground to the next visible window that is not minimised, the editor.
    EXPECT_EQ(RunOnce("frontly -C Player player", Toggle()).status, RESULT_FOUND);
    EXPECT_EQ(WindowState(player).showCmd, UINT(SW_SHOWMINIMIZED));
    EXPECT_EQ(ForegroundWindow(), editor);
    EXPECT_FALSE(Called("ShellExecuteA("));

    // The player still lies on top of the stack but is not the foreground window, so it counts as
    // inactive and is restored.
    EXPECT_EQ(RunOnce("frontly -C Player player", Toggle()).status, RESULT_FOUND);
    EXPECT_EQ(WindowState(player).showCmd, UINT(SW_SHOWNORMAL));
    EXPECT_EQ(ForegroundWindow(), player);
}

TEST(Toggle, WithCycleSeveralWindowsCycleAndOneToggles)
{
    Terminals desk;
    SetForegroundWindowOf(desk.a);
    EXPECT_EQ(RunOnce("frontly -C Term term", Toggle(true)).status, RESULT_FOUND);
    EXPECT_EQ(ForegroundWindow(), desk.c);
    // Cycling went first: a lost the foreground without being minimised.
    EXPECT_EQ(WindowState(desk.a).showCmd, UINT(SW_SHOWNORMAL));

    // The editor is the only match for its class, so there is nothing to cycle to and the toggle
    // applies.
    SetForegroundWindowOf(desk.editor);
    EXPECT_EQ(RunOnce("frontly -C Editor editor", Toggle(true)).status, RESULT_FOUND);
    EXPECT_EQ(WindowState(desk.editor).showCmd, UINT(SW_SHOWMINIMIZED));
}

TEST(Wait, TheWindowThatAppearsIsBroughtForward)
{
    StartProcess("frontly");
    HWND editor = AddWindow("Editor", "notes.txt");
    // The program's hidden helper was there before the launch.
    AddWindow(Window("Mail", "Mail", false));
    SetForegroundWindowOf(editor);
    // Arrives on top of the stack but not as the foreground window, so the title check below
    // passes only if the program activates it.
    AddWindowLater(Window("Mail", "Mail - Inbox"), 1000);

    Press press = RunOnce("frontly -C Mail mail", Wait(10000));
    EXPECT_EQ(press.status, RESULT_LAUNCHED);
    EXPECT_EQ(LastShellExecute().file, "mail");
    EXPECT_EQ(WindowState(ForegroundWindow()).title, "Mail - Inbox");
    // The wait ends when the window comes at 1000, not after the full 10000.
    EXPECT_EQ(GetTickCount(), DWORD(1000));
}

TEST(Wait, ANewWindowThatDoesNotMatchIsNotTaken)
{
    StartProcess("frontly");
    HWND editor = AddWindow("Editor", "notes.txt");
    SetForegroundWindowOf(editor);
    // The program has to go on waiting past two arrivals: the first has another class, the second
    // is hidden. Only the one at 2000 fits.
    AddWindowLater(Window("Splash", "Loading"), 500);
    AddWindowLater(Window("Mail", "Mail", false), 700);
    AddWindowLater(Window("Mail", "Mail - Inbox"), 2000);

    EXPECT_EQ(RunOnce("frontly -C Mail mail", Wait(10000)).status, RESULT_LAUNCHED);
    EXPECT_EQ(WindowState(ForegroundWindow()).title, "Mail - Inbox");
}

TEST(Wait, NoWindowInTimeFailsOnceTheTimeIsUp)
{
    StartProcess("frontly");
    HWND editor = AddWindow("Editor", "notes.txt");
    SetForegroundWindowOf(editor);
    // Neither wait reaches 5000: the first ends at 3000 and, as the clock runs on between presses,
    // the second at 3000 + 1250 = 4250.
    AddWindowLater(Window("Mail", "Mail - Inbox"), 5000);

    Press press = RunOnce("frontly -C Mail mail", Wait(3000));
    EXPECT_EQ(press.status, RESULT_FAILED);
    EXPECT_EQ(press.err, "frontly: the command started, but no window that matches appeared within 3 s\n");
    EXPECT_EQ(GetTickCount(), DWORD(3000));
    EXPECT_EQ(ForegroundWindow(), editor);

    // The time as it was given.
    EXPECT_EQ(RunOnce("frontly -C Mail mail", Wait(1250)).err,
              "frontly: the command started, but no window that matches appeared within 1.25 s\n");
}

TEST(Options, AMatchGoneBeforeItIsBroughtForwardLaunchesTheCommand)
{
    // Its placement reads as gone, as a window closed since the listing does.
    StartProcess("frontly");
    HWND editor = AddWindow("Editor", "notes.txt");
    SubstituteWindow closing = Window("Mail", "Mail - Inbox");
    // The window is still listed and visible, so the search finds it; the failure shows only when
    // its placement is read.
    closing.placementFails = true;
    AddWindow(closing);
    SetForegroundWindowOf(editor);
    for (const RunOptions& options : {Cycle(), Toggle(), Wait(1000)}) {
        Press press = RunOnce("frontly -C Mail mail", options);
        // With a wait the run fails, since no other window comes in time; without one the launch
        // itself is the result.
        EXPECT_EQ(press.status, options.waitMilliseconds ? RESULT_FAILED : RESULT_LAUNCHED);
        EXPECT_EQ(LastShellExecute().file, "mail");
        EXPECT_EQ(ForegroundWindow(), editor);
    }
}

TEST(Wait, WithoutACommandOnlyWaits)
{
    StartProcess("frontly");
    // The first wait covers 0 to 1000 and finds nothing; the second starts at 1000 and meets the
    // window at 1500.
    AddWindowLater(Window("Mail", "Mail - Inbox"), 1500);
    EXPECT_EQ(RunOnce("frontly -C Mail", Wait(1000)).status, RESULT_NONE);
    EXPECT_EQ(RunOnce("frontly -C Mail", Wait(1000)).status, RESULT_FOUND);
    EXPECT_EQ(WindowState(ForegroundWindow()).title, "Mail - Inbox");
    EXPECT_FALSE(Called("ShellExecuteA("));
}

TEST(Wait, AWindowThatMatchesAtTheStartIsActivatedAndNothingStarts)
{
    Terminals desk;
    Press press = RunOnce("frontly -C Term term", Wait(10000));
    EXPECT_EQ(press.status, RESULT_FOUND);
    EXPECT_FALSE(Called("ShellExecuteA("));
    EXPECT_FALSE(Called("WaitForWindowChange("));
    EXPECT_EQ(ForegroundWindow(), desk.a);
}

// Changes its own copy and returns it, so builders nest: Here(Cycle()) sets both flags.
RunOptions Here(RunOptions options = {})
{
    options.here = true;
    return options;
}

RunOptions ThisWorkspace(RunOptions options = {})
{
    options.thisWorkspace = true;
    return options;
}

SubstituteWindow OnWorkspace(const std::string& className, const std::string& title, DWORD workspace)
{
    SubstituteWindow window = Window(className, title);
    window.workspace = workspace;
    return window;
}

// Four workspaces, the user on the second with the editor in front; a
// browser on the first and on the third, one on every workspace, and one
// minimised on the fourth.
struct Workspaces {
    HWND editor, first, third, sticky, minimised;
    Workspaces()
    {
        StartProcess("frontly");
        // Has to follow StartProcess, which makes the first workspace current.
        SetWorkspaces(4, 2);
        first = AddWindow(OnWorkspace("Web", "Browser one", 1));
        third = AddWindow(OnWorkspace("Web", "Browser three", 3));
        SubstituteWindow minimisedWindow = OnWorkspace("Mail", "Mail", 4);
        minimisedWindow.showCmd = SW_SHOWMINIMIZED;
        minimised = AddWindow(minimisedWindow);
        sticky = AddWindow(OnWorkspace("Clock", "Clock", 0));
        editor = AddWindow(OnWorkspace("Editor", "notes.txt", 2));
        SetForegroundWindowOf(editor);
    }
};

TEST(Here, TheWindowComesToThisWorkspaceAndTheUserStays)
{
    struct {
        const char* commandLine;
        RunOptions options;
        // A pointer to member, because the handles do not exist until the loop builds a desktop
        // for the case.
        HWND Workspaces::*front;
        DWORD workspaceAfter;  // of the window brought forward
    } cases[] = {
        {"frontly -C Web web", Here(), &Workspaces::first, 2},
        {"frontly \"Browser t\" web", Here(), &Workspaces::third, 2},
        {"frontly -C Web web", Here(Cycle()), &Workspaces::first, 2},
        {"frontly -C Web web", Here(Toggle()), &Workspaces::first, 2},
        {"frontly -C Mail mail", Here(), &Workspaces::minimised, 2},
        {"frontly -C Clock clock", Here(), &Workspaces::sticky, 0},
        // Without --here the desktop goes to the window's workspace.
        {"frontly -C Web web", RunOptions(), &Workspaces::first, 1},
    };
    for (const auto& c : cases) {
        Workspaces desk;
        Press press = RunOnce(c.commandLine, c.options);
        EXPECT_EQ(press.status, RESULT_FOUND) << c.commandLine;
        EXPECT_EQ(ForegroundWindow(), desk.*c.front) << c.commandLine;
        EXPECT_EQ(WindowState(desk.*c.front).workspace, c.workspaceAfter) << c.commandLine;
        EXPECT_EQ(WindowState(desk.*c.front).showCmd, UINT(SW_SHOWNORMAL)) << c.commandLine;
        // Staying on 2 needs the window moved before it is activated, since activation switches to
        // the window's workspace. The clock's own workspace is 0, so workspaceAfter cannot serve
        // for the cases with here.
        EXPECT_EQ(CurrentWorkspace(), c.options.here ? 2u : c.workspaceAfter) << c.commandLine;
        EXPECT_FALSE(Called("ShellExecuteA(")) << c.commandLine;
    }
}

TEST(Here, TheWindowThatAppearsAfterTheLaunchComesHereToo)
{
    Workspaces desk;
    AddWindowLater(OnWorkspace("Player", "Music", 3), 500);
    Press press = RunOnce("frontly -C Player player", Here(Wait(2000)));
    EXPECT_EQ(press.status, RESULT_LAUNCHED);
    EXPECT_EQ(WindowState(ForegroundWindow()).title, "Music");
    EXPECT_EQ(WindowState(ForegroundWindow()).workspace, 2u);
    EXPECT_EQ(CurrentWorkspace(), 2u);
}

TEST(ThisWorkspace, OnlyWindowsHereOrOnEveryWorkspaceMatch)
{
    struct {
        const char* commandLine;
        RunOptions options;
        int status;
        HWND Workspaces::*front;  // null: the editor stays in front
    } cases[] = {
        // Browsers on other workspaces only: a new one starts here.
        {"frontly -C Web web", ThisWorkspace(), RESULT_LAUNCHED, nullptr},
        {"frontly -C Web web", ThisWorkspace(Cycle()), RESULT_LAUNCHED, nullptr},
        {"frontly -C Web web", ThisWorkspace(Here()), RESULT_LAUNCHED, nullptr},
        {"frontly -C Mail mail", ThisWorkspace(Toggle()), RESULT_LAUNCHED, nullptr},
        {"frontly -C Clock clock", ThisWorkspace(), RESULT_FOUND, &Workspaces::sticky},
        {"frontly -C Editor editor", ThisWorkspace(Cycle()), RESULT_FOUND, &Workspaces::editor},
    };
    for (const auto& c : cases) {
        Workspaces desk;
        Press press = RunOnce(c.commandLine, c.options);
        EXPECT_EQ(press.status, c.status) << c.commandLine;
        EXPECT_EQ(ForegroundWindow(), c.front ? desk.*c.front : desk.editor) << c.commandLine;
        EXPECT_EQ(Called("ShellExecuteA("), c.status == RESULT_LAUNCHED) << c.commandLine;
        EXPECT_FALSE(Called("MoveToCurrentWorkspace(")) << c.commandLine;
        EXPECT_EQ(CurrentWorkspace(), 2u) << c.commandLine;
    }

    // A longer title here wins over a shorter one elsewhere, and a class
    // alone still ends the search at the first visible match here.
    Workspaces desk;
    // Added last, so it lies below the browsers on workspaces 1 and 3; the search meets those
    // first and has to pass over them.
    HWND here = AddWindow(OnWorkspace("Web", "Browser two, long", 2));
    EXPECT_EQ(RunOnce("frontly Browser web", ThisWorkspace()).status, RESULT_FOUND);
    EXPECT_EQ(ForegroundWindow(), here);
    EXPECT_EQ(RunOnce("frontly -C Web web", ThisWorkspace()).status, RESULT_FOUND);
    EXPECT_TRUE(LastSearchPlan().stopsEarly);
    EXPECT_EQ(ForegroundWindow(), here);
}

TEST(Workspaces, ADesktopWithoutThemRefusesBothOptionsBeforeAnything)
{
    for (const RunOptions& options : {Here(), ThisWorkspace(), Here(Cycle()), ThisWorkspace(Wait(1000))}) {
        Workspaces desk;
        // The windows keep their workspace numbers; only the count becomes 0, which makes
        // WorkspacesMissing return the reason quoted in the error.
        UseNoWorkspaces();
        Press press = RunOnce("frontly -C Web web", options);
        EXPECT_EQ(press.status, RESULT_FAILED);
        EXPECT_EQ(press.err, std::string("frontly: ") + (options.here ? "--here" : "--this-workspace") +
                                 " cannot work on this desktop: this desktop has no workspaces\n");
        EXPECT_EQ(press.out, "");
        // No enumeration, wait, activation or launch was logged. Asking WorkspacesMissing leaves
        // no entry, so it does not show here.
        EXPECT_EQ(CallsBesidesReads(), std::vector<std::string>{"GetCommandLineA()"});
        EXPECT_EQ(ForegroundWindow(), desk.editor);
    }
}

}  // namespace
