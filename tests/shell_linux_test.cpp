// The Linux launch, for real: programs found by path or on PATH start with
// their arguments in a session of their own; documents, folders and URLs go
// to xdg-open; what cannot be started is one line on standard error.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "linux.h"

namespace {

using Args = std::vector<std::string>;

struct Record {
    bool written = false;
    std::string directory;
    bool session = false;
    bool stdinNull = false;
    bool stdoutPipe = false;
    Args argv;
};

// A scratch folder with the launch target's log, made afresh for each test.
class Launch : public testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/frontly-launch-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir_ = folder;
        log_ = dir_ + "/target.log";
        setenv("FRONTLY_TARGET_LOG", log_.c_str(), 1);
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
        ASSERT_EQ(getcwd(savedDirectory_, sizeof savedDirectory_), savedDirectory_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        g_launchFailed = false;
    }

    void TearDown() override
    {
        setenv("PATH", savedPath_.c_str(), 1);
        ASSERT_EQ(chdir(savedDirectory_), 0);
        ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    void WriteFile(const std::string& name, const std::string& text, mode_t mode)
    {
        std::ofstream(dir_ + "/" + name) << text;
        ASSERT_EQ(chmod((dir_ + "/" + name).c_str(), mode), 0);
    }

    // A fake xdg-open in bin/ that runs the target with its arguments.
    void InstallXdgOpen()
    {
        ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0755), 0);
        WriteFile("bin/xdg-open", "#!/bin/sh\nexec " + std::string(FRONTLY_TEST_TARGET) + " \"$@\"\n", 0755);
        setenv("PATH", (dir_ + "/bin:/usr/bin:/bin").c_str(), 1);
    }

    // What the target wrote, once it has run (it needs a moment: nothing waits for it).
    Record WaitForRecord()
    {
        Record record;
        for (int i = 0; i < 500 && access(log_.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log_, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty())
            return record;
        Args fields;
        for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            fields.push_back(text.substr(start, end - start));
        record.written = fields.size() >= 4;
        if (!record.written)
            return record;
        record.directory = fields[0];
        record.session = fields[1] == "session";
        record.stdinNull = fields[2] == "null";
        record.stdoutPipe = fields[3] == "pipe";
        record.argv.assign(fields.begin() + 4, fields.end());
        return record;
    }

    // Launches as the core does; returns what went to standard error.
    std::string Start(const std::string& file, const std::string& parameters)
    {
        return CaptureOutput([&] { ShellExecuteA(NULL, NULL, file.c_str(), parameters.c_str(), NULL, SW_SHOWNORMAL); })
            .err;
    }

    std::string dir_;
    std::string log_;
    std::string savedPath_;
    char savedDirectory_[4096];
};

TEST_F(Launch, ProgramByPathGetsItsArgumentsInASessionOfItsOwn)
{
    EXPECT_EQ(Start(FRONTLY_TEST_TARGET, "\"a b\" '' x \"it's\""), "");
    EXPECT_FALSE(g_launchFailed);
    Record record = WaitForRecord();
    ASSERT_TRUE(record.written);
    EXPECT_EQ(record.argv, (Args{FRONTLY_TEST_TARGET, "a b", "", "x", "it's"}));
    EXPECT_EQ(record.directory, dir_);
    EXPECT_TRUE(record.session);
    EXPECT_TRUE(record.stdinNull);
}

TEST_F(Launch, OutputPipesAreNotHeldOpen)
{
    // A caller reading frontly's output through a pipe would otherwise wait
    // until the program ends.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    fflush(stdout);
    int savedOut = dup(1);
    dup2(pipeEnds[1], 1);
    ShellExecuteA(NULL, NULL, FRONTLY_TEST_TARGET, "", NULL, SW_SHOWNORMAL);
    dup2(savedOut, 1);
    close(savedOut);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    Record record = WaitForRecord();
    ASSERT_TRUE(record.written);
    EXPECT_FALSE(record.stdoutPipe);
}

TEST_F(Launch, ProgramFoundOnPath)
{
    ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0755), 0);
    ASSERT_EQ(symlink(FRONTLY_TEST_TARGET, (dir_ + "/bin/frontly-test-program").c_str()), 0);
    // A folder on PATH without the program, and one where it is not executable, come first.
    ASSERT_EQ(mkdir((dir_ + "/other").c_str(), 0755), 0);
    WriteFile("other/frontly-test-program", "not a program", 0644);
    setenv("PATH", (dir_ + "/none:" + dir_ + "/other:" + dir_ + "/bin").c_str(), 1);
    EXPECT_EQ(Start("frontly-test-program", "1"), "");
    Record record = WaitForRecord();
    ASSERT_TRUE(record.written);
    EXPECT_EQ(record.argv, (Args{"frontly-test-program", "1"}));
}

TEST_F(Launch, EmptyPathEntryIsTheCurrentDirectory)
{
    ASSERT_EQ(symlink(FRONTLY_TEST_TARGET, (dir_ + "/frontly-test-program").c_str()), 0);
    setenv("PATH", "/nonexistent:", 1);
    EXPECT_EQ(Start("frontly-test-program", ""), "");
    EXPECT_TRUE(WaitForRecord().written);
}

TEST_F(Launch, DocumentsFoldersAndUrlsOpenWithXdgOpen)
{
    InstallXdgOpen();
    WriteFile("notes.txt", "notes", 0644);
    WriteFile("-notes.txt", "notes", 0644);
    ASSERT_EQ(mkdir((dir_ + "/a folder").c_str(), 0755), 0);
    // What xdg-open is given: a name that begins with '-' as a path, so
    // that it is not taken for an option.
    struct {
        std::string file;
        std::string opened;
    } cases[] = {
        {"notes.txt", "notes.txt"},
        {dir_ + "/notes.txt", dir_ + "/notes.txt"},
        {dir_ + "/a folder", dir_ + "/a folder"},
        {"-notes.txt", "./-notes.txt"},
        {"https://example.invalid/a?b=c", "https://example.invalid/a?b=c"},
        {"mailto:x@example.invalid", "mailto:x@example.invalid"},
    };
    for (const auto& c : cases) {
        unlink(log_.c_str());
        EXPECT_EQ(Start(c.file, ""), "") << c.file;
        Record record = WaitForRecord();
        ASSERT_TRUE(record.written) << c.file;
        EXPECT_EQ(record.argv, (Args{FRONTLY_TEST_TARGET, c.opened})) << c.file;
        EXPECT_TRUE(record.session) << c.file;
    }
}

TEST_F(Launch, WhatCannotStartIsReported)
{
    WriteFile("notes.txt", "notes", 0644);
    struct {
        std::string file;
        std::string parameters;
        std::string error;
    } cases[] = {
        {"frontly-no-such-program", "", "frontly: cannot start 'frontly-no-such-program': command not found\n"},
        {"/no/such/program", "-x", "frontly: cannot start '/no/such/program': No such file or directory\n"},
        {"notes.txt", "extra", "frontly: cannot start 'notes.txt': a document or URL opens with its default "
                               "application, which takes no arguments\n"},
        {"notes.txt", "", "frontly: cannot start 'notes.txt': it is not a program, and xdg-open, which opens "
                          "documents, is not installed\n"},
    };
    setenv("PATH", dir_.c_str(), 1);
    for (const auto& c : cases) {
        g_launchFailed = false;
        EXPECT_EQ(Start(c.file, c.parameters), c.error);
        EXPECT_TRUE(g_launchFailed) << c.file;
    }
    // Nothing was started, so there is nothing to wait for.
    EXPECT_NE(access(log_.c_str(), F_OK), 0);
}

}  // namespace
