/*
 * Checks the two functions that take a command line apart, using tables of input text and the
 * expected remainder. NextArg copies one token into the caller's buffer and returns the position
 * where the next read starts, so calls can be chained; SkipProgramName steps over the first token
 * in the same manner without storing it. Both work on plain text, so no desktop or process is set
 * up here.
 */
#include <string>

#include <gtest/gtest.h>

#include "frontly.h"

namespace {

struct NextArgCase {
    std::string rest;
    std::string token;
    std::string restAfter;
};

// PrintToString makes tabs and quotes visible, and the cut to 40 characters keeps the rows with
// thousands of letters readable.
std::ostream& operator<<(std::ostream& out, const NextArgCase& c) { return out << testing::PrintToString(c.rest.substr(0, 40)); }

class NextArgTable : public testing::TestWithParam<NextArgCase> {};

TEST_P(NextArgTable, ReadsTokenAndRest)
{
    const NextArgCase& c = GetParam();
    // The buffer is left unset on purpose of the check: even for an empty token NextArg has to
    // write the closing NUL, or the comparison below would read leftovers.
    char token[ARG_BUFFER_SIZE];
    const char* after = NextArg(c.rest.c_str(), token);
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(after, c.restAfter);
    // The returned position lies inside the string it was given.
    EXPECT_GE(after, c.rest.c_str());
    // The end itself is allowed, because a string that has been used up leaves the position on its
    // closing NUL.
    EXPECT_LE(after, c.rest.c_str() + c.rest.size());
}

// One = or : before a token is dropped, so "==abc" gives "=abc". A quote counts only at the start
// of a token and ends at the next quote of the same kind; a backslash does not escape it. An
// unquoted token ends at a space but not at a tab, and only spaces are skipped after it. A token
// is cut to 8191 characters, but the rest of it is still stepped over: after 9000 letters the next
// read starts at "next".
INSTANTIATE_TEST_SUITE_P(Tokens, NextArgTable, testing::Values(
    NextArgCase{"Notepad", "Notepad", ""},
    NextArgCase{"  Notepad  readme.txt", "Notepad", "readme.txt"},
    NextArgCase{"\t\"Untitled - Notepad\" notepad.exe", "Untitled - Notepad", "notepad.exe"},
    NextArgCase{"'My Title' x", "My Title", "x"},
    NextArgCase{"=Notepad", "Notepad", ""},
    NextArgCase{": Notepad", "Notepad", ""},
    NextArgCase{" = Notepad", "Notepad", ""},
    NextArgCase{"==abc", "=abc", ""},
    NextArgCase{"\"=abc\"", "=abc", ""},
    NextArgCase{"C:\\Tools\\app.exe /x", "C:\\Tools\\app.exe", "/x"},
    NextArgCase{"/C Notepad", "/C", "Notepad"},
    NextArgCase{"ab\"cd ef\"", "ab\"cd", "ef\""},
    NextArgCase{"abc\tdef ghi", "abc\tdef", "ghi"},
    NextArgCase{"abc \tdef", "abc", "\tdef"},
    NextArgCase{"\"abc\"def ghi", "abc", "def ghi"},
    NextArgCase{"\"\" rest", "", "rest"},
    NextArgCase{"\"unterminated text", "unterminated text", ""},
    NextArgCase{"\"a\\\"b\"", "a\\", "b\""},
    NextArgCase{"'it''s' x", "it", "'s' x"},
    NextArgCase{"\"a b' c\" d", "a b' c", "d"},
    NextArgCase{"", "", ""},
    NextArgCase{"   ", "", ""},
    NextArgCase{" : ", "", ""},
    NextArgCase{"\t", "", ""},
    NextArgCase{std::string(9000, 'a') + "  next", std::string(8191, 'a'), "next"},
    NextArgCase{"\"" + std::string(8192, 'b') + "\" next", std::string(8191, 'b'), "next"},
    NextArgCase{std::string(8191, 'c') + " next", std::string(8191, 'c'), "next"},
    NextArgCase{"'" + std::string(8191, 'd') + "' next", std::string(8191, 'd'), "next"}));

TEST(NextArg, WritesNothingPastTheTokenLimit)
{
    std::string text(20000, 'x');
    char token[ARG_BUFFER_SIZE + 16];
    // The 16 extra bytes are guards. With 20000 letters and no blank, the last byte of the real
    // buffer must be the NUL and the first guard must still be '#'.
    memset(token, '#', sizeof token);
    NextArg(text.c_str(), token);
    EXPECT_EQ(token[ARG_BUFFER_SIZE - 1], '\0');
    EXPECT_EQ(token[ARG_BUFFER_SIZE], '#');
}

struct SkipCase {
    std::string commandLine;
    std::string rest;
};

std::ostream& operator<<(std::ostream& out, const SkipCase& c) { return out << testing::PrintToString(c.commandLine); }

class SkipProgramNameTable : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipProgramNameTable, StepsOverTheName)
{
    EXPECT_EQ(SkipProgramName(GetParam().commandLine.c_str()), GetParam().rest);
}

// A quoted name ends at its closing quote even with no blank after it, and a quote that is never
// closed takes in the whole line. A tab does not end an unquoted name, so "prog.exe\t/T x" loses
// the /T with it and leaves "x".
INSTANTIATE_TEST_SUITE_P(CommandLines, SkipProgramNameTable, testing::Values(
    SkipCase{"prog.exe /T Notepad", "/T Notepad"},
    SkipCase{"  prog.exe   x y", "x y"},
    SkipCase{"\"C:\\Program Files\\App\\prog.exe\" /T Notepad", "/T Notepad"},
    SkipCase{"\"C:\\App\\prog.exe\"/T x", "/T x"},
    SkipCase{"'prog.exe' x", "x"},
    SkipCase{"'C:\\My Apps\\prog.exe' x", "x"},
    SkipCase{"prog.exe\t/T x", "x"},
    SkipCase{"\tprog.exe x", "x"},
    SkipCase{"prog.exe", ""},
    SkipCase{"\"prog.exe", ""},
    SkipCase{"", ""},
    SkipCase{"   ", ""}));

}  // namespace
