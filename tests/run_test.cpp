// The run sequence, through the console build's entry point.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "frontly.h"
#include "substitute_desktop.h"

int ConsoleMain();  // the console build's main, renamed for the test binary

namespace {

// Help is printed with an empty line before the text and a line break plus an empty line after it.
// The comparisons are exact, so this framing is part of what the tests hold fixed.
const std::string kUsage = "\n" + std::string(USAGE_TEXT) + "\n\n";

struct RunOutcome {
    int status;
    std::string out;
};

// Runs the console program once on the desktop as it stands.
RunOutcome RunConsole()
{
    // The lambda writes the status through its reference capture. Starting at -1, which no table
    // here expects, keeps an unset status from passing for RESULT_NONE.
    int status = -1;
    CapturedOutput output = CaptureOutput([&] { status = ConsoleMain(); });
    // Every test that runs through this helper also requires that nothing was written to the error
    // stream.
    EXPECT_EQ(output.err, "");
    return {status, output.out};
}

// Returns the first recorded launch as its full text, so a test can compare the arguments as well.
// An empty string means that nothing was launched.
std::string Launched()
{
    for (const std::string& call : Calls()) {
        if (call.rfind("ShellExecuteA(", 0) == 0)
            return call;
    }
    return "";
}

bool Activated()
{
    for (const std::string& call : Calls()) {
        if (call.rfind("SetForegroundWindow(", 0) == 0)
            return true;
    }
    return false;
}

bool Searched()
{
    for (const std::string& call : Calls()) {
        if (call.rfind("EnumWindows(", 0) == 0)
            return true;
    }
    return false;
}

// A desktop with a normal window and two hidden ones, one of them a
// shorter namesake of the normal window.
void StartOnDesktop(const std::string& commandLine)
{
    StartProcess(commandLine);
    // One object serves for both hidden windows, changed between the two AddWindow calls. The
    // desktop ends up with Shadow as the first window, Notepad as the second and Hidden as the
    // third.
    SubstituteWindow hidden;
    hidden.visible = false;
    hidden.className = "Shadow";
    hidden.title = "Untitled";
    AddWindow(hidden);
    AddWindow("Notepad", "Untitled - Notepad");
    hidden.className = "Hidden";
    hidden.title = "Secret";
    AddWindow(hidden);
}

// One row: what is typed, what is printed, the exit status as a plain number (0 none, 1 found, 2
// launched) and which of the three steps were taken. Writing the numbers out ties the table to the
// values a calling script sees.
struct OutcomeCase {
    std::string commandLine;
    std::string out;
    int status;
    bool searched;
    bool activated;
    bool launched;
};

// GoogleTest uses this operator to print a parameter. Without it a failing row would be shown as
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const OutcomeCase& c) { return out << c.commandLine; }

class Outcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, MatchesTheOutcomeTable)
{
    const OutcomeCase& c = GetParam();
    StartOnDesktop(c.commandLine);
    RunOutcome run = RunConsole();
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    // These three read the call log that the run left behind, so they must come after RunConsole.
    EXPECT_EQ(Searched(), c.searched);
    EXPECT_EQ(Activated(), c.activated);
    EXPECT_EQ(!Launched().empty(), c.launched);
}

// Help and an empty title skip the search. For "untitled" the hidden "Untitled" is shorter, but
// the visible Notepad window is the one activated. "secret" matches only a hidden window: without
// a command that still counts as found, status 1, with nothing activated, and with a command the
// command is launched.
INSTANTIATE_TEST_SUITE_P(Table, Outcome, testing::Values(
    OutcomeCase{"Frontly /? notepad.exe", kUsage, 0, false, false, false},
    OutcomeCase{"Frontly", kUsage, 0, false, false, false},
    OutcomeCase{"Frontly     ", kUsage, 0, false, false, false},
    OutcomeCase{"Frontly \"\" notepad.exe", "Run: 'notepad.exe'\n", 2, false, false, true},
    OutcomeCase{"Frontly untitled notepad.exe", "", 1, true, true, false},
    OutcomeCase{"Frontly secret", "", 1, true, false, false},
    OutcomeCase{"Frontly secret notepad.exe", "Run: 'notepad.exe'\n", 2, true, false, true},
    OutcomeCase{"Frontly calculator", "", 0, true, false, false},
    OutcomeCase{"Frontly calculator calc.exe", "Run: 'calc.exe'\n", 2, true, false, true}));

struct ActivationCase {
    const char* state;  // "hidden" in it: the window is not visible
    UINT showCmd;
    UINT flags;
    bool placementFails;
    // The full expected sequence, in order, apart from the reads that CallsBesidesReads leaves
    // out.
    std::vector<std::string> calls;
};

std::ostream& operator<<(std::ostream& out, const ActivationCase& c) { return out << c.state; }

class Activation : public testing::TestWithParam<ActivationCase> {};

TEST_P(Activation, CallsThePlatformInOrder)
{
    const ActivationCase& c = GetParam();
    StartProcess("Frontly /C Notepad notepad.exe");
    // A window that does not match goes first, so the one under test is W2 and a call on the wrong
    // window shows up by its name.
    AddWindow("Other", "Other");
    SubstituteWindow window;
    window.className = "Notepad";
    window.showCmd = c.showCmd;
    window.flags = c.flags;
    window.visible = std::string(c.state).find("hidden") == std::string::npos;
    window.placementFails = c.placementFails;
    AddWindow(window);

    RunConsole();
    EXPECT_EQ(CallsBesidesReads(), c.calls) << c.state;
}

// The 44 is the size of WINDOWPLACEMENT: three 4-byte values, two points of 8 bytes and a
// rectangle of 16. Windows requires the length field to be filled in before the call, so it is
// checked along with the order.
const std::vector<std::string> kFindW2 = {"GetCommandLineA()", "EnumWindows(0)", "GetWindowPlacement(W2, length 44)"};

std::vector<std::string> FindW2Then(std::vector<std::string> calls)
{
    // The list was passed by value, so the common opening steps can be put in front of it without
    // changing the caller's list, such as the shared kLaunchNotepad.
    calls.insert(calls.begin(), kFindW2.begin(), kFindW2.end());
    return calls;
}

// A hidden window is found, but its placement is not even read.
std::vector<std::string> HiddenW2Then(std::vector<std::string> calls)
{
    // Stopping one short of the end drops the GetWindowPlacement entry and keeps the command line
    // read and the enumeration.
    calls.insert(calls.begin(), kFindW2.begin(), kFindW2.end() - 1);
    return calls;
}

// The steps of a launch when the command is a single word: the parameters are an empty string, not
// NULL, and the directory is the current one read just before.
const std::vector<std::string> kLaunchNotepad = {
    "LockSetForegroundWindow(2)", "GetCurrentDirectoryA(260)",
    "ShellExecuteA(NULL, NULL, \"notepad.exe\", \"\", \"C:\\Work\", 1)"};

// Only a minimised window gets a ShowWindow call, with 3 to maximise it if it was maximised before
// and 1 otherwise. The flags 1 | 4 lack the bit of WPF_RESTORETOMAXIMIZED, which is 2, so that
// window returns to normal size. On a window that is already maximised the flag has no effect.
// When the placement cannot be read, the launch steps follow in place of the activation.
INSTANTIATE_TEST_SUITE_P(States, Activation, testing::Values(
    ActivationCase{"minimised from maximised", SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED, false,
                   FindW2Then({"InvalidateRect(W2, NULL, 1)", "ShowWindow(W2, 3)", "UpdateWindow(W2)",
                               "LockSetForegroundWindow(2)", "SetForegroundWindow(W2)"})},
    ActivationCase{"minimised", SW_SHOWMINIMIZED, 0, false,
                   FindW2Then({"InvalidateRect(W2, NULL, 1)", "ShowWindow(W2, 1)", "UpdateWindow(W2)",
                               "LockSetForegroundWindow(2)", "SetForegroundWindow(W2)"})},
    ActivationCase{"minimised with other flags", SW_SHOWMINIMIZED, 1 | 4, false,
                   FindW2Then({"InvalidateRect(W2, NULL, 1)", "ShowWindow(W2, 1)", "UpdateWindow(W2)",
                               "LockSetForegroundWindow(2)", "SetForegroundWindow(W2)"})},
    ActivationCase{"normal", SW_SHOWNORMAL, 0, false,
                   FindW2Then({"LockSetForegroundWindow(2)", "SetForegroundWindow(W2)"})},
    ActivationCase{"maximised", SW_SHOWMAXIMIZED, WPF_RESTORETOMAXIMIZED, false,
                   FindW2Then({"LockSetForegroundWindow(2)", "SetForegroundWindow(W2)"})},
    ActivationCase{"hidden", SW_SHOWNORMAL, 0, false, HiddenW2Then(kLaunchNotepad)},
    ActivationCase{"hidden and minimised", SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED, false, HiddenW2Then(kLaunchNotepad)},
    ActivationCase{"gone before its placement was read", SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED, true,
                   FindW2Then(kLaunchNotepad)}));

// TEST derives from testing::Test and not from the Activation class above, so no parameter is
// available here. The table rows run under the separate suite name States/Activation.
TEST(Activation, WindowGoneAndNothingToRunEndsAsFound)
{
    StartProcess("Frontly /C Notepad");
    SubstituteWindow window;
    window.className = "Notepad";
    window.placementFails = true;
    AddWindow(window);
    RunOutcome run = RunConsole();
    // The search did match, and with no command to fall back on the result stays "found", although
    // no window was brought forward.
    EXPECT_EQ(run.status, RESULT_FOUND);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(Activated());
}

// The notice and the launch are kept apart because they differ: the notice repeats the command as
// typed, while the shell gets it split into file and parameters.
struct LaunchCase {
    std::string commandLine;
    std::string notice;
    std::string shellExecute;
};

std::ostream& operator<<(std::ostream& out, const LaunchCase& c) { return out << c.commandLine; }

class Launch : public testing::TestWithParam<LaunchCase> {};

TEST_P(Launch, HandsFileParametersAndDirectoryToTheShell)
{
    const LaunchCase& c = GetParam();
    StartProcess(c.commandLine);
    // A visible window that no row's title matches, so each run goes through a search that fails
    // before it launches.
    AddWindow("Notepad", "Untitled - Notepad");
    RunOutcome run = RunConsole();
    EXPECT_EQ(run.status, RESULT_LAUNCHED);
    EXPECT_EQ(run.out, c.notice);
    EXPECT_EQ(Launched(), c.shellExecute);
}

// The file loses its quotes, but quotes inside the parameters stay, as in -a "b c". Trailing
// blanks appear in the notice and not in the launch. Percent signs must come out unchanged, so the
// notice cannot be printed with the command as its format string. A tab does not separate
// parameters and is passed on as it is.
INSTANTIATE_TEST_SUITE_P(Commands, Launch, testing::Values(
    LaunchCase{"Frontly nomatch notepad.exe", "Run: 'notepad.exe'\n",
               "ShellExecuteA(NULL, NULL, \"notepad.exe\", \"\", \"C:\\Work\", 1)"},
    LaunchCase{"Frontly nomatch \"C:\\Program Files\\App\\app.exe\" -a \"b c\"",
               "Run: '\"C:\\Program Files\\App\\app.exe\" -a \"b c\"'\n",
               "ShellExecuteA(NULL, NULL, \"C:\\Program Files\\App\\app.exe\", \"-a \"b c\"\", \"C:\\Work\", 1)"},
    LaunchCase{"Frontly nomatch readme.txt  ", "Run: 'readme.txt  '\n",
               "ShellExecuteA(NULL, NULL, \"readme.txt\", \"\", \"C:\\Work\", 1)"},
    LaunchCase{"Frontly nomatch 100%s%d%n.txt %x", "Run: '100%s%d%n.txt %x'\n",
               "ShellExecuteA(NULL, NULL, \"100%s%d%n.txt\", \"%x\", \"C:\\Work\", 1)"},
    LaunchCase{"Frontly /T nomatch 'my file.txt' x\ty", "Run: ''my file.txt' x\ty'\n",
               "ShellExecuteA(NULL, NULL, \"my file.txt\", \"x\ty\", \"C:\\Work\", 1)"}));

TEST(Launch, OrderOfSteps)
{
    StartProcess("Frontly nomatch notepad.exe");
    RunConsole();
    // The desktop has no windows, so the enumeration adds no reads of its own and the complete log
    // can be compared.
    std::vector<std::string> expected = {"GetCommandLineA()", "EnumWindows(0)"};
    expected.insert(expected.end(), kLaunchNotepad.begin(), kLaunchNotepad.end());
    EXPECT_EQ(Calls(), expected);
}

TEST(Launch, DirectoryThatCannotBeHandedOverIsNone)
{
    // The buffer holds 260 characters including the closing NUL. "C:\" and 256 letters make 259
    // and fill it exactly; one letter more and the path is replaced by NULL, not cut short.
    struct {
        std::string directory;
        bool unreadable;
        std::string expected;
    } cases[] = {
        {"C:\\" + std::string(256, 'd'), false, "\"C:\\" + std::string(256, 'd') + "\""},  // 259 characters fit
        {"C:\\" + std::string(257, 'd'), false, "NULL"},                                     // 260 do not
        {"C:\\Work", true, "NULL"},
    };
    for (const auto& c : cases) {
        // Launched() returns the first launch in the log, so each case depends on StartProcess
        // beginning a new one. The directory is set after it for the same reason: it belongs to
        // the process just started.
        StartProcess("Frontly \"\" notepad.exe");
        SetCurrentDirectoryText(c.directory);
        if (c.unreadable)
            MakeCurrentDirectoryUnreadable();
        RunConsole();
        EXPECT_EQ(Launched(), "ShellExecuteA(NULL, NULL, \"notepad.exe\", \"\", " + c.expected + ", 1)");
    }
}

// An absent query and an empty one are different cases, which is why these are pointers and not
// strings.
struct OptionCase {
    std::string commandLine;
    const char* prefix;     // null: absent
    const char* className;  // null: absent
    std::string command;    // what is left to run
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) { return out << c.commandLine; }

class Options : public testing::TestWithParam<OptionCase> {};

// Quoting the text keeps an empty string, shown as "", apart from a null pointer, shown as absent.
// It also avoids building a std::string from null, which is undefined.
std::string Text(const char* text) { return text ? "\"" + std::string(text) + "\"" : "absent"; }

TEST_P(Options, SetTheQueryAndLeaveTheCommand)
{
    const OptionCase& c = GetParam();
    StartProcess(c.commandLine);
    RunOutcome run = RunConsole();
    // The query globals still hold their values after the run, so they can be read here. The
    // desktop is empty, so a command is never held back by a match and its notice shows exactly
    // what was left to run.
    EXPECT_EQ(Text(g_titlePrefix), Text(c.prefix)) << c.commandLine;
    EXPECT_EQ(Text(g_className), Text(c.className)) << c.commandLine;
    EXPECT_EQ(run.out, c.command.empty() ? "" : "Run: '" + c.command + "'\n") << c.commandLine;
}

// A repeated option takes its last value. An unknown letter, or none, still uses up the next word,
// so "/X value title cmd" leaves "title" as the title. A bare title ends the options, and so does
// the first bare word after /T or /C, which starts the command. Quotes make "/weird" a title. An
// empty bare title sets no query, while /T "" sets an empty one. A tab does not end the program
// name, so "Frontly.exe\t/T" is all name and x becomes the title.
INSTANTIATE_TEST_SUITE_P(Forms, Options, testing::Values(
    OptionCase{"Frontly /TNotepad x", "Notepad", nullptr, "x"},
    OptionCase{"Frontly /T Notepad x", "Notepad", nullptr, "x"},
    OptionCase{"Frontly /T=Notepad x", "Notepad", nullptr, "x"},
    OptionCase{"Frontly /T:Notepad x", "Notepad", nullptr, "x"},
    OptionCase{"Frontly /T = Notepad x", "Notepad", nullptr, "x"},
    OptionCase{"Frontly -tNotepad x", "Notepad", nullptr, "x"},
    OptionCase{"Frontly /t \"Untitled - Notepad\" x", "Untitled - Notepad", nullptr, "x"},
    OptionCase{"Frontly /cEdit x", nullptr, "Edit", "x"},
    OptionCase{"Frontly -C:Edit /T 'Note' x", "Note", "Edit", "x"},
    OptionCase{"Frontly /T a /T b x", "b", nullptr, "x"},
    OptionCase{"Frontly /C a /C b x", nullptr, "b", "x"},
    OptionCase{"Frontly /X value title cmd", "title", nullptr, "cmd"},
    OptionCase{"Frontly / value title cmd", "title", nullptr, "cmd"},
    OptionCase{"Frontly title /T x cmd", "title", nullptr, "/T x cmd"},
    OptionCase{"Frontly /T t cmd /x -y", "t", nullptr, "cmd /x -y"},
    OptionCase{"Frontly /C Notepad notepad.exe a.txt", nullptr, "Notepad", "notepad.exe a.txt"},
    OptionCase{"Frontly \"/weird\" cmd", "/weird", nullptr, "cmd"},
    OptionCase{"Frontly '-x' cmd", "-x", nullptr, "cmd"},
    OptionCase{"Frontly /T", "", nullptr, ""},
    OptionCase{"Frontly /T \"\" cmd", "", nullptr, "cmd"},
    OptionCase{"Frontly /C '' cmd", nullptr, "", "cmd"},
    OptionCase{"Frontly \"\" cmd", nullptr, nullptr, "cmd"},
    OptionCase{"Frontly :title cmd", "title", nullptr, "cmd"},
    OptionCase{"\"C:\\App\\Frontly.exe\"/T x cmd", "x", nullptr, "cmd"},
    OptionCase{"'C:\\My Apps\\Frontly.exe' x cmd", "x", nullptr, "cmd"},
    OptionCase{"Frontly.exe\t/T x cmd", "x", nullptr, "cmd"}));

TEST(Options, TrailingSlashIsIgnored)
{
    for (const char* commandLine : {"Frontly /", "Frontly -", "Frontly /T x /"}) {
        StartProcess(commandLine);
        RunOutcome run = RunConsole();
        EXPECT_EQ(run.status, RESULT_NONE) << commandLine;
        // A lone slash leaves no query and no command, which prints the usage like an empty
        // command line. In the third case /T has set a query, so the run searches, finds nothing
        // and stays silent.
        EXPECT_EQ(run.out, std::string(commandLine) == "Frontly /T x /" ? "" : kUsage) << commandLine;
    }
}

TEST(Help, EndsTheRunAtOnce)
{
    for (const char* commandLine : {"Frontly /?", "Frontly -?", "Frontly /h", "Frontly -H", "Frontly /T x /?",
                                    "Frontly /C y -h notepad.exe", "Frontly /Z z /H", "Frontly /? /T x cmd",
                                    "Frontly /?x"}) {
        // The desktop has windows that could match and some lines carry a command, so a run that
        // went on past the help option would leave traces in the log.
        StartOnDesktop(commandLine);
        RunOutcome run = RunConsole();
        EXPECT_EQ(run.out, kUsage) << commandLine;
        EXPECT_EQ(run.status, RESULT_NONE) << commandLine;
        // Reading the command line is the only call allowed: no search and no launch, even where
        // /T, /C or an unknown option with its value comes before the help option.
        EXPECT_EQ(Calls(), std::vector<std::string>{"GetCommandLineA()"}) << commandLine;
    }
}

TEST(Help, UsageTextHasTenLines)
{
    std::string text = USAGE_TEXT;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Frontly release 1.1  - Program activater / launcher for Windows NT");
    // The third line points to the read-me that every copy of Frontly comes with.
    EXPECT_NE(text.find("\nOptions, examples and exit status: see README.txt in the Frontly release zip.\n\n"),
              std::string::npos);
    // The pieces are searched for with the line breaks around them, so the empty lines between the
    // paragraphs and the tabs that align the two columns are checked too.
    EXPECT_NE(text.find("\n\nUsage: Frontly \"title\" cmdline\n\n"
                        "title  \t= Window title prefix of the window to activate.\n"
                        "cmdline\t= Command line to run (or file name to open) if the window is not found\n"),
              std::string::npos);
}

}  // namespace
