// Linux program: the usage text and the launch notice on standard output.
#include <stdio.h>
#include <stdlib.h>

#include "linux.h"

// Prints the help text and the launch notice to standard output; the notice is rebuilt from the
// single command string by splitting it into arguments and quoting each one for a shell. The 10
// seconds named under --wait are typed into the text, so they must be kept equal to
// DEFAULT_WAIT_SECONDS by hand.
static const char LINUX_USAGE_TEXT[] =
    "frontly " FRONTLY_VERSION " - switch to a program's window, or start the program\n"
    "\n"
    "Usage: frontly [options] [title] [command [argument...]]\n"
    "\n"
    "  title       the start of the window's title; case is ignored for A-Z only.\n"
    "              Of several matches, the shortest title wins, then the one in front.\n"
    "  -T title    the title as an option; with -T or -C no positional title is read\n"
    "  -C class    the window's class (X11: WM_CLASS instance or class; Wayland: app id)\n"
    "  --cycle     while a matching window is active, go on to the next one\n"
    "  --toggle    minimise the matching window when it is already active\n"
    "  --list      print the matching windows (all of them without a title or class),\n"
    "              one a line: mark, states, classes, title; --list --json: as JSON\n"
    "  --wait[=S]  start the command, then wait up to S seconds (10) for its window\n"
    "              and bring it to the front; without a command, only wait\n"
    "  --here      bring the window to the current workspace rather than going to it\n"
    "  --this-workspace\n"
    "              only windows on the current workspace, or on every one, match\n"
    "  -h, --help  this text\n"
    "  --version   the version\n"
    "  command     run when no window matches: a program, with its arguments, or a\n"
    "              document or URL to open with its default application\n"
    "\n"
    "Exit status: 0 usage shown, or nothing found and nothing to run; 1 a window was\n"
    "found and brought to the front (--list: listed); 2 the command was started;\n"
    "3 failure. See frontly(1).\n";

void ShowUsage(void)
{
    // fputs adds no line end, so the text has to finish with its own.
    fputs(LINUX_USAGE_TEXT, stdout);
}

// The command, as words a user could paste back into a shell.
void ShowLaunchNotice(const char* command)
{
    // With NULL as first, the vector holds only the command's own tokens. It is kept until the
    // process ends, so it is not freed here.
    char** args = SplitArguments(NULL, command);
    fputs("Run:", stdout);
    // The test of arg covers a null vector, which leaves just "Run:" on the line.
    for (char** arg = args; arg && *arg; ++arg) {
        fputc(' ', stdout);
        // Quoting word by word keeps argument boundaries: an argument "a b" is pasted back as one
        // word, not two.
        WriteShellWord(stdout, *arg);
    }
    fputc('\n', stdout);
}
