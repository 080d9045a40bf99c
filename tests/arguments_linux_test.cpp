// The Linux argument vector, turned into the core's command line and read
// back by the real run sequence on the substitute desktop: the query and
// the command that reach the launch must be exactly the arguments given.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "linux.h"
#include "substitute_desktop.h"

namespace {

using Args = std::vector<std::string>;

// What one run left behind. When BuildCommandLine gives anything but ARGUMENTS_OK, RunWith returns
// early and the fields from usage down keep these defaults, so they say nothing about a refused or
// --version run.
struct Outcome {
    ArgumentsResult result;
    std::string reason;
    RunOptions options = {};
    bool usage = false;
    std::string title = "absent";
    std::string className = "absent";
    bool launched = false;
    Args command;
};

// Keeps a null query apart from an empty one: {"-T"} leaves the title "", while {"", "cmd", "a"}
// leaves it "absent".
std::string Text(const char* text) { return text ? text : "absent"; }

// Builds the command line from frontly's arguments and runs it on an empty
// desktop, so that any query ends in the launch of the command.
Outcome RunWith(const Args& args)
{
    // A copy, because argv needs writable strings. The program's name goes in before any address
    // is taken: inserting at the front moves the strings, and pointers collected earlier would no
    // longer fit.
    std::vector<std::string> storage = args;
    storage.insert(storage.begin(), "frontly");
    std::vector<char*> argv;
    for (std::string& arg : storage)
        argv.push_back(&arg[0]);
    // As in main, a null pointer ends argv and is not counted: the count passed below is
    // storage.size().
    argv.push_back(nullptr);

    Outcome run;
    char* commandLine = nullptr;
    // Starts empty, so that run.reason is a valid, empty string when nothing was written to it.
    char reason[256] = "";
    run.result = BuildCommandLine(int(storage.size()), argv.data(), &commandLine, &run.options, reason);
    run.reason = reason;
    // ARGUMENTS_VERSION leaves here too, not only a refusal: in both cases there is no command
    // line to run.
    if (run.result != ARGUMENTS_OK)
        return run;
    StartProcess(commandLine);
    g_options = run.options;
    RunWithOptions();
    // The usage text shows up as a recorded message box call. rfind from position 0 matches only
    // at the start, so a call that merely mentions the name further on does not count.
    for (const std::string& call : Calls())
        run.usage |= call.rfind("MessageBoxA(", 0) == 0;
    run.title = Text(g_titlePrefix);
    run.className = Text(g_className);
    ShellExecuteCall launch = LastShellExecute();
    run.launched = launch.made;
    if (launch.made) {
        // The launch is recorded as a file and one string of parameters. Splitting them again
        // compares the arguments themselves and not the way they were quoted. The walk ends at the
        // null pointer, so an empty argument in the middle is kept.
        for (char** arg = SplitArguments(launch.file.c_str(), launch.parameters.c_str()); *arg; ++arg)
            run.command.push_back(*arg);
    }
    return run;
}

// One argument vector and what must come out of it. For title and className, "absent" means never
// set and "" means set but empty, as Text writes them.
struct RoundTripCase {
    Args args;
    std::string title;
    std::string className;
    Args command;  // empty: nothing launched
};

// GoogleTest prints a failing case with this; without it, it would show the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) { return out << testing::PrintToString(c.args); }

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// The first check is an ASSERT since the other fields hold only defaults after a refusal, and
// comparing them would bury the reason in further failures.
TEST_P(RoundTrip, QueryAndCommandArriveAsGiven)
{
    const RoundTripCase& c = GetParam();
    Outcome run = RunWith(c.args);
    ASSERT_EQ(run.result, ARGUMENTS_OK) << run.reason;
    EXPECT_FALSE(run.usage);
    EXPECT_EQ(run.title, c.title);
    EXPECT_EQ(run.className, c.className);
    // An empty expected command stands for no launch at all, so this line tells "nothing launched"
    // from "launched with nothing to split".
    EXPECT_EQ(run.launched, !c.command.empty());
    EXPECT_EQ(run.command, c.command);
}

// The longest argument a token can hold. One byte more, 8192, is refused in
// WhatCannotBeCarriedIsRefused, so the two tests together fix the limit.
const std::string kLong(8191, 'x');

// Only one separator is taken off an attached value: "-T==x" gives the title "=x", and "-T=" gives
// "" without reaching for the next argument. A bare "-T" does take the next one, even if it looks
// like an option, so "-T", "-C", "cmd" searches for "-C".
INSTANTIATE_TEST_SUITE_P(Vectors, RoundTrip, testing::Values(
    // Option forms: attached, after '=' or ':', or the next argument.
    RoundTripCase{{"-T", "my title", "xterm"}, "my title", "absent", {"xterm"}},
    RoundTripCase{{"-Tmy title", "xterm"}, "my title", "absent", {"xterm"}},
    RoundTripCase{{"-T=my title", "xterm"}, "my title", "absent", {"xterm"}},
    RoundTripCase{{"-t:x", "xterm"}, "x", "absent", {"xterm"}},
    RoundTripCase{{"-T=", "xterm"}, "", "absent", {"xterm"}},
    RoundTripCase{{"-T==x", "xterm"}, "=x", "absent", {"xterm"}},
    RoundTripCase{{"-T", ""}, "", "absent", {}},
    RoundTripCase{{"-T"}, "", "absent", {}},
    RoundTripCase{{"-C", "XTerm", "-T", "a'b\"c", "xterm"}, "a'b\"c", "XTerm", {"xterm"}},
    RoundTripCase{{"/T", "Notes", "/C=Edit", "gedit"}, "Notes", "Edit", {"gedit"}},
    RoundTripCase{{"-T", "-C", "cmd"}, "-C", "absent", {"cmd"}},
    // A slash that is not "/X" or "/X=..." begins a path, not an option.
    RoundTripCase{{"-C", "XTerm", "/usr/bin/xterm", "-e", "top"}, "absent", "XTerm", {"/usr/bin/xterm", "-e", "top"}},
    RoundTripCase{{"/Tnotes", "cmd"}, "/Tnotes", "absent", {"cmd"}},
    // Other one-letter options are read with their value and dropped.
    RoundTripCase{{"-x", "value", "title", "cmd"}, "title", "absent", {"cmd"}},
    // frontly's own long options leave the query and the command as they are.
    RoundTripCase{{"--cycle", "--toggle", "-C", "XTerm", "xterm"}, "absent", "XTerm", {"xterm"}},
    RoundTripCase{{"--wait=2", "title", "cmd", "--list"}, "title", "absent", {"cmd", "--list"}},
    // "--" ends the options; a title may then begin with a dash.
    RoundTripCase{{"--", "-weird", "cmd", "--", "-x"}, "-weird", "absent", {"cmd", "--", "-x"}},
    RoundTripCase{{"-", "cmd"}, "-", "absent", {"cmd"}},
    // An empty title names no window: the command runs without a search.
    RoundTripCase{{"", "cmd", "a"}, "absent", "absent", {"cmd", "a"}},
    // Arguments that a second parsing would change arrive exactly.
    RoundTripCase{{"t", "cmd", "a b", "", "it's", "say \"hi\"", "$HOME", "*", "~", "`x`", "\\n"},
                  "t", "absent", {"cmd", "a b", "", "it's", "say \"hi\"", "$HOME", "*", "~", "`x`", "\\n"}},
    RoundTripCase{{"t", "cmd", "\tlead", "tab\tin", "trail\t", "=x", ":x", "-T", "/C", "a'b\"c"},
                  "t", "absent", {"cmd", "\tlead", "tab\tin", "trail\t", "=x", ":x", "-T", "/C", "a'b\"c"}},
    RoundTripCase{{"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xff\xfe invalid"},
                  "caf\xc3\xa9", "absent", {"\xe6\x97\xa5\xe6\x9c\xac", "\xff\xfe invalid"}},
    RoundTripCase{{"t", "'quoted'", "\"double\"", kLong}, "t", "absent", {"'quoted'", "\"double\"", kLong}}));

// Help and version take different ways out: help is an accepted command line whose run shows the
// usage text and launches nothing, while version is a result of its own and never reaches the run.
TEST(Arguments, HelpAndVersion)
{
    // No arguments at all count as a call for help, and a help option still wins after a complete
    // "-T x".
    for (const Args& args : {Args{}, Args{"--help"}, Args{"-h", "x"}, Args{"-T", "x", "-?"}, Args{"/h"}, Args{"/?"}}) {
        Outcome run = RunWith(args);
        EXPECT_EQ(run.result, ARGUMENTS_OK) << testing::PrintToString(args);
        EXPECT_TRUE(run.usage) << testing::PrintToString(args);
        EXPECT_FALSE(run.launched) << testing::PrintToString(args);
    }
    EXPECT_EQ(RunWith({"--version"}).result, ARGUMENTS_VERSION);
    EXPECT_EQ(RunWith({"-T", "x", "--version", "cmd"}).result, ARGUMENTS_VERSION);
    // After the options, they are the command's.
    Outcome run = RunWith({"title", "cmd", "--help", "--version"});
    // "title" ends the options, so what follows it is passed on even where it spells an option of
    // frontly's.
    EXPECT_EQ(run.command, (Args{"cmd", "--help", "--version"}));
}

TEST(Arguments, RunOptions)
{
    struct {
        Args args;
        bool cycle, toggle, list, json;
        // In milliseconds, with 0 for no wait: "2.5" becomes 2500, "0.001" becomes 1, and a bare
        // --wait means 10000.
        DWORD wait;
        // Defaults, so that rows which do not concern these two can leave them out.
        bool here = false, thisWorkspace = false;
    } cases[] = {
        {{"--cycle", "-C", "foot", "foot"}, true, false, false, false, 0},
        {{"--toggle", "--cycle", "Music"}, true, true, false, false, 0},
        {{"--list"}, false, false, true, false, 0},
        {{"--json", "--list", "-C", "foot"}, false, false, true, true, 0},
        {{"--list", "-T", ""}, false, false, true, false, 0},
        {{"--wait", "-C", "Mail", "mail"}, false, false, false, false, 10000},
        {{"--wait=2.5", "Mail", "mail"}, false, false, false, false, 2500},
        {{"--wait=0.001", "Mail"}, false, false, false, false, 1},
        {{"--wait=600", "Mail"}, false, false, false, false, 600000},
        // As shown only: with a space, the number is the title.
        {{"--wait", "5"}, false, false, false, false, 10000},
        // After the title they are the command's, and after "--" the title.
        {{"Mail", "mail", "--cycle"}, false, false, false, false, 0},
        {{"--", "--list", "cmd"}, false, false, false, false, 0},
        {{"--here", "--cycle", "-C", "foot", "foot"}, true, false, false, false, 0, true, false},
        {{"--this-workspace", "Browser", "firefox"}, false, false, false, false, 0, false, true},
        {{"--this-workspace", "--list"}, false, false, true, false, 0, false, true},
        {{"--here", "--this-workspace", "-C", "Web"}, false, false, false, false, 0, true, true},
    };
    for (const auto& c : cases) {
        Outcome run = RunWith(c.args);
        ASSERT_EQ(run.result, ARGUMENTS_OK) << testing::PrintToString(c.args) << run.reason;
        // The extra parentheses are needed: the preprocessor would otherwise split the macro's
        // arguments at the commas inside the braces.
        EXPECT_EQ((std::vector<bool>{run.options.cycle, run.options.toggle, run.options.list, run.options.json}),
                  (std::vector<bool>{c.cycle, c.toggle, c.list, c.json}))
            << testing::PrintToString(c.args);
        EXPECT_EQ(run.options.waitMilliseconds, c.wait) << testing::PrintToString(c.args);
        EXPECT_EQ(run.options.here, c.here) << testing::PrintToString(c.args);
        EXPECT_EQ(run.options.thisWorkspace, c.thisWorkspace) << testing::PrintToString(c.args);
    }
}

// Compares the whole message, so a change of wording in the program has to be made here as well.
// Where several options are given, the message must name the one that does not fit.
TEST(Arguments, OptionsThatContradictAreRefused)
{
    struct {
        Args args;
        std::string reason;
    } cases[] = {
        {{"--verbose", "title", "cmd"}, "unknown option '--verbose' (see frontly --help)"},
        {{"--Cycle", "x"}, "unknown option '--Cycle' (see frontly --help)"},
        {{"--json", "-C", "foot"}, "--json goes with --list"},
        {{"--list", "--cycle"}, "--list only prints the windows, and cannot be used with --cycle"},
        {{"--wait", "--list", "x"}, "--list only prints the windows, and cannot be used with --wait"},
        {{"--list", "x", "cmd"}, "--list takes no command, but 'cmd' follows the query"},
        {{"--list", "-C", "foot", "foot", "-e"}, "--list takes no command, but 'foot' follows the query"},
        {{"--list", "", "cmd"}, "--list takes no command, but 'cmd' follows the query"},
        {{"--cycle"}, "--cycle needs a title or a class to look for"},
        {{"--toggle", "", "cmd"}, "--toggle needs a title or a class to look for"},
        {{"--wait", "", "cmd"}, "--wait needs a title or a class to look for"},
        {{"--here", "", "cmd"}, "--here needs a title or a class to look for"},
        {{"--list", "--here"}, "--list only prints the windows, and cannot be used with --here"},
        {{"--this-workspace", "", "cmd"}, "--this-workspace needs a title or a class to look for, or --list"},
    };
    for (const auto& c : cases) {
        Outcome run = RunWith(c.args);
        EXPECT_EQ(run.result, ARGUMENTS_INVALID) << testing::PrintToString(c.args);
        EXPECT_EQ(run.reason, c.reason) << testing::PrintToString(c.args);
    }
    // The numbers just outside the range, 0, 600.001 and 601, face the accepted 0.001 and 600 in
    // RunOptions. Forms such as "1e3", "+5" and " 5" would pass strtod, so they hold the program
    // to plain digits and one point.
    for (const char* value : {"0", "601", "600.001", "abc", "", "1e3", "-1", "+5", " 5", "5s", "1.2.3"}) {
        Outcome run = RunWith({std::string("--wait=") + value, "x", "cmd"});
        EXPECT_EQ(run.result, ARGUMENTS_INVALID) << value;
        // The value is quoted as given, so an empty one must read as '' at the end of the message.
        EXPECT_EQ(run.reason, "--wait takes a number of seconds above 0 and at most 600, not '" + std::string(value) + "'");
    }
    // Help still ends the run at once.
    EXPECT_TRUE(RunWith({"--list", "--cycle", "--help"}).usage);
}

TEST(Arguments, WhatCannotBeCarriedIsRefused)
{
    // The scanner has no escape character: a token that needs quotes cannot
    // hold both kinds, and a token holds at most 8191 bytes.
    for (const Args& args : {Args{"t", "cmd", "it's \"x\""}, Args{"-T", "'\"", "cmd"}, Args{"-T\"'x\" y", "cmd"},
                             Args{"t", "cmd", std::string(8192, 'y')}}) {
        // The first three vectors hold both kinds of quote: in a command's argument, in a separate
        // value and in a value attached to its option. The last is one byte too long.
        Outcome run = RunWith(args);
        EXPECT_EQ(run.result, ARGUMENTS_INVALID) << testing::PrintToString(args);
        EXPECT_FALSE(run.reason.empty());
    }
    // The message must contain the argument itself, so that the user can tell which of several was
    // refused.
    EXPECT_NE(RunWith({"t", "cmd", "it's \"x\""}).reason.find("it's \"x\""), std::string::npos);
}

// A word is left bare only if the shell would read it unchanged. The empty word needs '' or it
// would vanish, and "it's" becomes 'it'\''s': the quotes close, an escaped quote follows, and they
// open again.
TEST(Arguments, ShellWords)
{
    struct {
        const char* text;
        const char* word;
    } cases[] = {
        {"xterm", "xterm"},         {"/usr/bin/a-b_c.d", "/usr/bin/a-b_c.d"}, {"", "''"},
        {"a b", "'a b'"},           {"it's", "'it'\\''s'"},                   {"$HOME", "'$HOME'"},
        {"~", "'~'"},               {"a=b", "'a=b'"},                         {"*", "'*'"},
        {"say \"hi\"", "'say \"hi\"'"}, {"caf\xc3\xa9", "'caf\xc3\xa9'"},
    };
    for (const auto& c : cases) {
        // The comparison is exact, so WriteShellWord must add no space or newline after the word.
        CapturedOutput output = CaptureOutput([&] { WriteShellWord(stdout, c.text); });
        EXPECT_EQ(output.out, c.word) << c.text;
    }
}

}  // namespace
