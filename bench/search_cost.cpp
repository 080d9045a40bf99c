// Instruction count of the window search on the substitute desktop, for
// callgrind: N windows of class "Edit" titled "Document i - Editor".
//
//   search_cost title|other-class|class-and-title N
#include <stdlib.h>
#include <string.h>

#include <string>

#include "frontly.h"
#include "substitute_desktop.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    int count = atoi(argv[2]);
    StartProcess("Frontly");
    for (int i = 0; i < count; ++i)
        AddWindow("Edit", "Document " + std::to_string(i) + " - Editor");

    char prefix[] = "document 1";
    char edit[] = "edit";
    char other[] = "Notepad";
    if (!strcmp(argv[1], "title")) {
        g_titlePrefix = prefix;
    } else if (!strcmp(argv[1], "other-class")) {
        g_className = other;
    } else {
        g_className = edit;
        g_titlePrefix = prefix;
    }
    g_bestWindow = NULL;
    EnumWindows(MatchWindowProc, 0);
    return g_bestWindow ? 0 : 1;
}
