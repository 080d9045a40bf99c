/*
 * Runs the window search over a substitute desktop and checks which window it settles on and which
 * reads it makes to get there. Search() puts the query into the program's globals, clears the best
 * match, lets EnumWindows call MatchWindowProc for the windows and returns what is left in
 * g_bestWindow. The tables cover the choice by title, class and visibility; the single tests look
 * at the call log, at texts that cannot be read and at very long or odd ones. Windows are named
 * W1, W2 and so on in the order they are added, which is also the order of enumeration.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontly.h"
#include "substitute_desktop.h"

namespace {

struct Query {
    const char* prefix;     // null: no title test
    const char* className;  // null: no class test
};

// Runs the search over the desktop as it stands; returns the window found.
HWND Search(Query query)
{
    // The globals take writable pointers, so the query is copied into local strings that outlive
    // the enumeration. A null stays null, because an absent test and an empty one give different
    // results.
    std::string prefix = query.prefix ? query.prefix : "";
    std::string className = query.className ? query.className : "";
    g_titlePrefix = query.prefix ? &prefix[0] : nullptr;
    g_className = query.className ? &className[0] : nullptr;
    // The callback compares each window with the best so far, so a match left from an earlier
    // search would distort this one.
    g_bestWindow = nullptr;
    EnumWindows(MatchWindowProc, 0);
    // The local strings end with this function, so the globals must not go on pointing at them.
    g_titlePrefix = nullptr;
    g_className = nullptr;
    return g_bestWindow;
}

struct SearchCase {
    const char* rule;
    std::vector<std::pair<std::string, std::string>> windows;  // class, title; in enumeration order
    std::string prefix;
    // A std::string cannot be null, so these flags say whether the test is absent or has an empty
    // text.
    bool hasPrefix;
    std::string className;
    bool hasClass;
    int winner;  // 1-based; 0: none
};

SearchCase ByTitle(const char* rule, std::vector<std::pair<std::string, std::string>> windows, std::string prefix, int winner)
{
    return {rule, std::move(windows), std::move(prefix), true, "", false, winner};
}

SearchCase ByClass(const char* rule, std::vector<std::pair<std::string, std::string>> windows, std::string className, int winner)
{
    return {rule, std::move(windows), "", false, std::move(className), true, winner};
}

// The class comes before the prefix here, the reverse of their order in the struct.
SearchCase ByBoth(const char* rule, std::vector<std::pair<std::string, std::string>> windows, std::string className,
                  std::string prefix, int winner)
{
    return {rule, std::move(windows), std::move(prefix), true, std::move(className), true, winner};
}

std::ostream& operator<<(std::ostream& out, const SearchCase& c) { return out << c.rule; }

class SearchTable : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchTable, ChoosesTheBestMatch)
{
    const SearchCase& c = GetParam();
    StartProcess("Frontly");
    std::vector<HWND> handles;
    for (const auto& w : c.windows)
        handles.push_back(AddWindow(w.first, w.second));

    HWND found = Search({c.hasPrefix ? c.prefix.c_str() : nullptr, c.hasClass ? c.className.c_str() : nullptr});
    // Comparing names instead of handles makes a failure say which window won. The winner counts
    // from 1, hence the step back by one for the index.
    EXPECT_EQ(WindowName(found), c.winner ? WindowName(handles[c.winner - 1]) : "NULL") << c.rule;
}

// Both are longer than the 126 characters that a read into a 127-byte buffer can return. Titles of
// 300, 200 and 126 letters therefore count as equally long, and a prefix or class query of 127 can
// match nothing.
const std::string kLong200(200, 'a');
const std::string kLong300(300, 'a');

// A title must begin with the prefix, the shortest such title wins, and the first window presented
// wins a tie. A class must match as a whole, and without a title test the first of the class wins.
// Case is ignored for A to Z only: the pairs [ and {, @ and `, ^ and ~, _ and DEL differ by 0x20
// just as letters do, and so do the accented bytes 0xC9 and 0xE9, so a fold that merely changed
// that bit would wrongly join them.
INSTANTIATE_TEST_SUITE_P(Rules, SearchTable, testing::Values(
    ByTitle("no window matches", {{"A", "Calculator"}, {"B", "Paint"}}, "note", 0),
    ByTitle("no windows at all", {}, "note", 0),
    ByTitle("shortest title wins", {{"A", "Editor - notes.txt"}, {"B", "EDITOR"}}, "edit", 2),
    ByTitle("first presented wins a tie", {{"A", "Note A"}, {"B", "Note B"}}, "note", 1),
    ByTitle("title shorter than the prefix", {{"A", "Ed"}}, "edit", 0),
    ByTitle("prefix equal but for case beats longer titles", {{"A", "Editor Pro"}, {"B", "eDiToR"}}, "editor", 2),
    ByTitle("empty prefix: an empty title wins", {{"A", "abc"}, {"B", ""}, {"C", ""}}, "", 2),
    ByTitle("empty prefix: shortest title wins", {{"A", "abc"}, {"B", "ab"}, {"C", "xy"}}, "", 2),
    ByTitle("accented letters do not fold", {{"A", "\xc9t\xe9"}}, "\xe9t\xe9", 0),
    ByTitle("high bytes compare by value", {{"A", "\xe9t\xe9 x"}}, "\xe9t\xe9", 1),
    ByTitle("[ and { differ", {{"A", "{x"}}, "[", 0),
    ByTitle("@ and ` differ", {{"A", "`x"}}, "@", 0),
    ByTitle("^ and ~ differ", {{"A", "~x"}}, "^", 0),
    ByTitle("_ and DEL differ", {{"A", "\x7fx"}}, "_", 0),
    ByTitle("Z and z fold", {{"A", "zz"}}, "ZZ", 1),
    ByTitle("prefix of 127 characters", {{"A", kLong200}}, std::string(127, 'a'), 0),
    ByTitle("prefix of 126 characters", {{"A", kLong200}}, std::string(126, 'A'), 1),
    ByTitle("titles past 126 characters tie", {{"A", kLong300}, {"B", kLong200}}, "a", 1),
    ByTitle("a 126-character title ties with longer ones", {{"A", kLong300}, {"B", std::string(126, 'a')}}, "a", 1),
    ByClass("class only: first of the class wins", {{"Other", ""}, {"Notepad", "a long title"}, {"NOTEPAD", "x"}},
            "notepad", 2),
    ByClass("class compared whole", {{"EditBox", "a"}, {"RichEdit", "b"}, {"EDIT", "c"}, {"Edit", "d"}}, "edit", 3),
    ByClass("class shorter than the query", {{"Edi", "a"}}, "edit", 0),
    ByClass("class name of 127 characters matches nothing", {{std::string(130, 'k'), ""}}, std::string(127, 'k'), 0),
    ByClass("long class name matches its first 126 characters", {{std::string(130, 'k'), ""}}, std::string(126, 'K'), 1),
    ByClass("empty class name query", {{"A", ""}}, "", 0),
    ByBoth("class and title: another class never wins", {{"Other", "Ed"}, {"Edit", "Editor"}}, "edit", "ed", 2),
    ByBoth("class and title: shortest title of the class wins", {{"Edit", "Editor 2"}, {"Edit", "Editor"}}, "EDIT",
           "editor", 2),
    ByBoth("class and empty prefix: shortest title wins", {{"Edit", "abc"}, {"Edit", "a"}}, "edit", "", 2)));

struct VisibilityCase {
    const char* rule;
    std::vector<std::pair<std::string, bool>> windows;  // title, visible; in enumeration order
    const char* prefix;
    int winner;                                         // 1-based; 0: none
    // The windows whose visibility is asked for, in order. A row fails if the search asks about
    // one more or one fewer, even when the winner is right.
    std::vector<std::string> visibilityReads;
};

std::ostream& operator<<(std::ostream& out, const VisibilityCase& c) { return out << c.rule; }

class Visibility : public testing::TestWithParam<VisibilityCase> {};

TEST_P(Visibility, VisibleMatchesBeatHiddenOnes)
{
    const VisibilityCase& c = GetParam();
    StartProcess("Frontly");
    for (const auto& w : c.windows) {
        SubstituteWindow window;
        window.className = "Aud";
        window.title = w.first;
        window.visible = w.second;
        AddWindow(window);
    }
    HWND found = Search({c.prefix, nullptr});
    EXPECT_EQ(WindowName(found), c.winner ? "W" + std::to_string(c.winner) : "NULL") << c.rule;
    // Search() does not clear g_bestVisible, so it has a meaning only together with a window that
    // was found, and both sides check for one first.
    EXPECT_EQ(found != nullptr && g_bestVisible, found && c.windows[size_t(c.winner - 1)].second) << c.rule;
    std::vector<std::string> reads;
    for (const std::string& call : Calls()) {
        // "IsWindowVisible(" has 16 characters and the closing bracket is one more. For
        // "IsWindowVisible(W1)", 19 characters long, this takes 19 - 17 = 2 characters from
        // position 16: "W1".
        if (call.rfind("IsWindowVisible(", 0) == 0)
            reads.push_back(call.substr(16, call.size() - 17));
    }
    EXPECT_EQ(reads, c.visibilityReads) << c.rule;
}

// While the best match is hidden, each further match is read, since a visible one would win at any
// length. Once the best is visible, only a shorter title is worth a read. In the last row "Aud x"
// is visible, so "Aud yy" is too long and "Aud z" can only tie; neither is read, and "Aud" is.
INSTANTIATE_TEST_SUITE_P(Rules, Visibility, testing::Values(
    VisibilityCase{"a hidden match alone is found", {{"Aud hidden", false}}, "aud", 1, {"W1"}},
    VisibilityCase{"a visible match beats a shorter hidden one", {{"Aud Notes", false}, {"Aud Notes - Editor", true}},
                   "aud notes", 2, {"W1", "W2"}},
    VisibilityCase{"a later, shorter hidden match does not displace a visible one",
                   {{"Aud Notes - Editor", true}, {"Aud Notes", false}}, "aud notes", 1, {"W1", "W2"}},
    VisibilityCase{"among hidden matches the shortest wins", {{"Aud hidden long", false}, {"Aud hidden", false}}, "aud",
                   2, {"W1", "W2"}},
    VisibilityCase{"among hidden matches a tie goes to the first", {{"Aud A", false}, {"Aud B", false}}, "aud", 1,
                   {"W1", "W2"}},
    VisibilityCase{"among visible matches the shortest wins", {{"Aud long", true}, {"Aud", true}}, "aud", 2,
                   {"W1", "W2"}},
    VisibilityCase{"the empty prefix: a visible title beats hidden empty ones",
                   {{"", false}, {"Editor", true}, {"", false}, {"Ed", true}}, "", 4, {"W1", "W2", "W3", "W4"}},
    VisibilityCase{"visibility is read only for a match that could win",
                   {{"Aud x", true}, {"Other", true}, {"Aud yy", true}, {"Aud z", false}, {"Aud", true}}, "aud", 5,
                   {"W1", "W5"}}));

TEST(Search, ReadsTheTitleOnlyOfWindowsOfTheClass)
{
    StartProcess("Frontly");
    AddWindow("Other", "Notes");
    AddWindow("Notepad", "Notes");
    Search({"notes", "notepad"});
    // The class is read first and rules out W1 at once. Visibility comes last, after both texts of
    // W2 have matched.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"EnumWindows(0)", "GetClassNameA(W1, 127)", "GetClassNameA(W2, 127)",
                                                 "GetWindowTextA(W2, 127)", "IsWindowVisible(W2)"}));
}

TEST(Search, GoesOnAfterATitleEqualToThePrefix)
{
    StartProcess("Frontly");
    AddWindow("A", "Notes");
    AddWindow("B", "notes");
    AddWindow("C", "Notes 2");
    // W1 already has the shortest title possible for this prefix, and W2 can only tie with it.
    EXPECT_EQ(WindowName(Search({"notes", nullptr})), "W1");
    // The enumeration is not stopped early: the title of the last window is still read. No
    // visibility read follows, because "Notes 2" is longer than the visible best.
    EXPECT_EQ(Calls().back(), "GetWindowTextA(W3, 127)");
}

TEST(Search, UnreadableTextsCountAsEmpty)
{
    StartProcess("Frontly");
    SubstituteWindow unreadableClass;
    unreadableClass.className = "Edit";
    unreadableClass.title = "E";
    unreadableClass.classUnreadable = true;
    SubstituteWindow unreadableTitle;
    unreadableTitle.className = "Edit";
    unreadableTitle.title = "Edit me";
    unreadableTitle.titleUnreadable = true;
    AddWindow(unreadableClass);
    AddWindow(unreadableTitle);
    // The readable window comes last and has the longest title, so it wins the first search only
    // if both windows before it are ruled out.
    HWND readable = AddWindow("Edit", "Edit me too");

    // The class name left in the buffer by the class read is not taken for the title.
    EXPECT_EQ(Search({"edit", "edit"}), readable);
    // A class that cannot be read is an empty class name.
    EXPECT_EQ(WindowName(Search({nullptr, ""})), "W1");
    // A title that cannot be read is an empty title, the shortest there is.
    EXPECT_EQ(WindowName(Search({"", "edit"})), "W2");
}

TEST(Search, HostileTitlesAndClassNames)
{
    StartProcess("Frontly");
    std::string controls;
    // Counting starts at 1 because a NUL would end the text. The result is 31 characters, short
    // enough to be read and compared whole as a class name.
    for (int c = 1; c < 32; ++c)
        controls += char(c);
    std::string high;
    // The counter is an int because a char could not go past 0xFF to end the loop. The text has
    // 128 characters, two more than a read returns, so the query for it below is cut to 126.
    for (int c = 0x80; c <= 0xFF; ++c)
        high += char(c);
    AddWindow(std::string(5000, 'c'), std::string(5000, 't'));
    AddWindow(controls, controls + "tail");
    AddWindow(high, high);
    AddWindow(std::string(126, 'x'), std::string(127, 'y'));

    EXPECT_EQ(WindowName(Search({controls.c_str(), nullptr})), "W2");
    EXPECT_EQ(WindowName(Search({nullptr, controls.c_str()})), "W2");
    // The query holds bare pointers into temporary strings. These live until the end of the whole
    // statement, which is long enough, as Search() makes its own copies.
    EXPECT_EQ(WindowName(Search({high.substr(0, 126).c_str(), high.substr(0, 126).c_str()})), "W3");
    EXPECT_EQ(WindowName(Search({std::string(126, 't').c_str(), std::string(126, 'C').c_str()})), "W1");
    EXPECT_EQ(Search({std::string(5000, 't').c_str(), nullptr}), nullptr);
    // The title of W4 has 127 characters and is read as 126, so this prefix equals everything that
    // was read. Its class has exactly 126 and matches whole, while the query below asks for one
    // more than that.
    EXPECT_EQ(WindowName(Search({std::string(126, 'Y').c_str(), std::string(126, 'X').c_str()})), "W4");
    EXPECT_EQ(Search({nullptr, std::string(127, 'x').c_str()}), nullptr);
}

TEST(Search, ThousandsOfWindows)
{
    StartProcess("Frontly");
    for (int i = 0; i < 10000; ++i)
        AddWindow(i % 2 ? "Even" : "Odd", "Document " + std::to_string(i) + " - Editor");
    HWND last = AddWindow("Odd", "Document - Editor");
    EXPECT_EQ(WindowName(Search({nullptr, "EVEN"})), "W2");
    // The enumeration, one class read a window, and the visibility of the first match.
    EXPECT_EQ(Calls().size(), 1u + 10001u + 1u);
    // "Document - Editor" has 17 characters and the shortest numbered title 19, so the very last
    // window wins.
    EXPECT_EQ(Search({"document", "odd"}), last);
    EXPECT_EQ(WindowName(Search({"document 1", nullptr})), "W2");
}

TEST(Search, AnyOfSeveralClassNamesMatches)
{
    // Some desktops give a window more than one class name, each ended by a NUL.
    StartProcess("Frontly");
    // The NUL is added as a string of its own, because a literal with one inside would end there
    // when turned into a std::string.
    AddWindow("Navigator" + std::string(1, '\0') + "firefox", "Mozilla Firefox");
    AddWindow("shell" + std::string(1, '\0') + "XTerm", "a long title");
    AddWindow("xterm" + std::string(1, '\0') + "XTerm", "xterm");
    EXPECT_EQ(WindowName(Search({nullptr, "FIREFOX"})), "W1");
    EXPECT_EQ(WindowName(Search({nullptr, "navigator"})), "W1");
    // Whichever name matched, the first window presented wins.
    EXPECT_EQ(WindowName(Search({nullptr, "xterm"})), "W2");
    // W2 has the class too, but its title does not begin with x, so W3 is left.
    EXPECT_EQ(WindowName(Search({"x", "xterm"})), "W3");
    // Each name is compared whole and by itself: neither part of a name, nor two names joined by a
    // blank, nor a longer text, nor an empty one matches.
    for (const char* partial : {"xter", "navigator firefox", "XTerm2", ""})
        EXPECT_EQ(Search({nullptr, partial}), nullptr) << partial;
}

TEST(Search, FailedEnumerationFindsNothing)
{
    StartProcess("Frontly");
    AddWindow("Notepad", "Notes");
    MakeEnumerationFail();
    // A failed enumeration looks the same as a desktop without a match: g_bestWindow keeps the
    // null it was given before the call.
    EXPECT_EQ(Search({"notes", nullptr}), nullptr);
}

}  // namespace
