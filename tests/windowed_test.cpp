// The windowed build: the usage text in a message box, no launch notice,
// nothing on standard output or standard error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "frontly.h"
#include "substitute_desktop.h"

namespace {

// Runs WinMain on a substitute desktop holding one Notepad window and checks, for each command
// line, the exit status, the empty output streams and the recorded calls. The command line and the
// window are set up before the run, and the calls are read after it.
const std::string kMessageBox = "MessageBoxA(NULL, \"" + std::string(USAGE_TEXT) + "\", \"Frontly help\", 0)";

struct WindowedCase {
    std::string commandLine;
    int status;
    std::vector<std::string> calls;
};

// Lets GoogleTest show a failing parameter as its command line.
std::ostream& operator<<(std::ostream& out, const WindowedCase& c) { return out << c.commandLine; }

class Windowed : public testing::TestWithParam<WindowedCase> {};

TEST_P(Windowed, DiffersOnlyInItsMessages)
{
    const WindowedCase& c = GetParam();
    StartProcess(c.commandLine);
    AddWindow("Notepad", "Untitled - Notepad");

    // No case expects -1, so a status that was never assigned cannot pass.
    int status = -1;
    // The start-up's show state has no effect on what is shown.
    CapturedOutput output = CaptureOutput([&] { status = WinMain(nullptr, nullptr, nullptr, SW_SHOWMINIMIZED); });
    EXPECT_EQ(status, c.status) << c.commandLine;
    EXPECT_EQ(output.out, "") << c.commandLine;
    EXPECT_EQ(output.err, "") << c.commandLine;
    EXPECT_EQ(CallsBesidesReads(), c.calls) << c.commandLine;
}

const std::vector<std::string> kUsageCalls = {"GetCommandLineA()", kMessageBox};

// The help cases expect no EnumWindows call, even where -H follows a title and class that fit the
// window: usage comes before any search. In the last two, "untitled" matches W1 despite its case
// and gives status 1, while "nomatch" starts the program and gives 2.
INSTANTIATE_TEST_SUITE_P(Runs, Windowed, testing::Values(
    WindowedCase{"Frontly", 0, kUsageCalls},
    WindowedCase{"Frontly    ", 0, kUsageCalls},
    WindowedCase{"Frontly /?", 0, kUsageCalls},
    WindowedCase{"Frontly -h notepad.exe", 0, kUsageCalls},
    WindowedCase{"Frontly /T untitled /C Notepad -H", 0, kUsageCalls},
    WindowedCase{"Frontly untitled notepad.exe", 1,
                 {"GetCommandLineA()", "EnumWindows(0)", "GetWindowPlacement(W1, length 44)",
                  "LockSetForegroundWindow(2)", "SetForegroundWindow(W1)"}},
    WindowedCase{"Frontly nomatch notepad.exe readme.txt", 2,
                 {"GetCommandLineA()", "EnumWindows(0)", "LockSetForegroundWindow(2)", "GetCurrentDirectoryA(260)",
                  "ShellExecuteA(NULL, NULL, \"notepad.exe\", \"readme.txt\", \"C:\\Work\", 1)"}}));

}  // namespace
