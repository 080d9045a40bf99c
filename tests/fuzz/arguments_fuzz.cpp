// Fuzzes the Linux program's argument handling: any argument vector is
// either refused, and then it holds an argument that no token can carry or
// options that the model refuses too, or turned into a command line that
// the real run sequence reads back, on the substitute desktop, as exactly
// the options, title and command that a model of the argument rules,
// written apart from the program, expects.
//
// Input: the arguments after the program's name, separated by NUL bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "counted_malloc.h"
#include "linux.h"
#include "quiet_output.h"
#include "substitute_desktop.h"

namespace {

using Args = std::vector<std::string>;

struct Expected {
    bool version = false;
    bool usage = false;
    bool refused = false;  // an unknown long option, or options that contradict
    RunOptions options = {};
    std::optional<std::string> title;
    std::optional<std::string> className;
    Args command;
};

bool IsOption(const std::string& arg)
{
    if (arg.size() >= 2 && arg[0] == '-')
        return true;
    return arg.size() >= 2 && arg[0] == '/' && (arg.size() == 2 || arg[2] == '=' || arg[2] == ':');
}

// --wait's value: digits, then at most three decimals after a point, for
// more than 0 and at most 600 seconds.
bool ReadWait(const std::string& value, DWORD* milliseconds)
{
    size_t point = value.find('.');
    std::string whole = value.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : value.substr(point + 1);
    auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
    if (whole.empty() || !digits(whole) || !digits(fraction) || fraction.size() > 3)
        return false;
    size_t first = whole.find_first_not_of('0');
    if (first != std::string::npos && whole.size() - first > 3)
        return false;
    fraction.resize(3, '0');
    unsigned long total = std::stoul(whole) * 1000 + std::stoul(fraction);
    *milliseconds = DWORD(total);
    return total > 0 && total <= 600000;
}

// The argument rules: leading options, each "-X" with its value attached,
// after '=' or ':', or as the next argument, or one of frontly's long
// options; "--" ends them; then a title when no option named the window;
// then the command. Long options that contradict each other or the rest
// are refused.
Expected Model(const Args& args)
{
    Expected e;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--version") {
            e.version = true;
            return e;
        }
        if (arg == "--help") {
            e.usage = true;
            return e;
        }
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            if (arg == "--cycle")
                e.options.cycle = true;
            else if (arg == "--toggle")
                e.options.toggle = true;
            else if (arg == "--list")
                e.options.list = true;
            else if (arg == "--json")
                e.options.json = true;
            else if (arg == "--here")
                e.options.here = true;
            else if (arg == "--this-workspace")
                e.options.thisWorkspace = true;
            else if (arg == "--wait")
                e.options.waitMilliseconds = 10000;
            else if (arg.compare(0, 7, "--wait=") != 0 || !ReadWait(arg.substr(7), &e.options.waitMilliseconds))
                e.refused = true;
            if (e.refused)
                return e;
            continue;
        }
        if (!IsOption(arg))
            break;
        std::string value = arg.substr(2);
        if (!value.empty() && (value[0] == '=' || value[0] == ':'))
            value.erase(0, 1);
        else if (value.empty() && i + 1 < args.size())
            value = args[++i];
        char option = arg[1] >= 'a' && arg[1] <= 'z' ? char(arg[1] - 32) : arg[1];
        if (option == 'T')
            e.title = value;
        else if (option == 'C')
            e.className = value;
        else if (option == '?' || option == 'H') {
            e.usage = true;
            return e;
        }
    }
    if (!e.title && !e.className && i < args.size()) {
        if (!args[i].empty())
            e.title = args[i];
        ++i;
    }
    e.command.assign(args.begin() + long(i), args.end());
    const RunOptions& o = e.options;
    bool query = e.title || e.className;
    bool needsQuery = o.cycle || o.toggle || o.waitMilliseconds || o.here;
    e.refused = (o.json && !o.list) || (o.list && (needsQuery || !e.command.empty())) || (needsQuery && !query) ||
                (o.thisWorkspace && !o.list && !query);
    if (!query && e.command.empty() && !o.list)
        e.usage = true;
    return e;
}

// What no token can carry: more than 8191 bytes, or both kinds of quote.
bool Uncarriable(const Args& args)
{
    for (const std::string& arg : args) {
        if (arg.size() > 8191 ||
            (arg.find('"') != std::string::npos && arg.find('\'') != std::string::npos))
            return true;
    }
    return false;
}

void Check(bool condition)
{
    if (!condition)
        abort();
}

std::optional<std::string> Query(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Args args(1);
    for (size_t i = 0; i < size && args.size() <= 64; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    if (size == 0)
        args.clear();

    Args storage = args;
    storage.insert(storage.begin(), "frontly");
    std::vector<char*> argv;
    for (std::string& arg : storage)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    char* commandLine = nullptr;
    char reason[256];
    RunOptions options;
    ArgumentsResult result = BuildCommandLine(int(storage.size()), argv.data(), &commandLine, &options, reason);
    Expected expected = Model(args);
    if (result == ARGUMENTS_INVALID) {
        Check(strlen(reason) > 0);
        Check(expected.refused || Uncarriable(args));
        return 0;
    }
    Check(!expected.refused);
    Check(expected.version == (result == ARGUMENTS_VERSION));
    if (result == ARGUMENTS_VERSION)
        return 0;
    const RunOptions& o = expected.options;
    Check(options.cycle == o.cycle && options.toggle == o.toggle && options.list == o.list && options.json == o.json &&
          options.waitMilliseconds == o.waitMilliseconds && options.here == o.here &&
          options.thisWorkspace == o.thisWorkspace);

    StartProcess(commandLine);
    g_options = options;
    // The query copies live until the process ends: read them before they
    // are freed.
    std::optional<std::string> title, className;
    WithoutOutput([&] {
        CountAllocations([&] {
            RunWithOptions();
            title = Query(g_titlePrefix);
            className = Query(g_className);
        });
    });

    bool usage = false;
    for (const std::string& call : Calls())
        usage |= call.rfind("MessageBoxA(", 0) == 0;
    Check(usage == expected.usage);
    if (!usage) {
        Check(title == expected.title);
        Check(className == expected.className);
        ShellExecuteCall launch = LastShellExecute();
        Check(launch.made == !expected.command.empty());
        if (launch.made) {
            char** split = SplitArguments(launch.file.c_str(), launch.parameters.c_str());
            Args command;
            for (char** arg = split; *arg; ++arg) {
                command.push_back(*arg);
                free(*arg);
            }
            free(split);
            Check(command == expected.command);
        }
        // Nothing matches here: a wait for a window started for it runs out.
        bool waited = expected.options.waitMilliseconds && !expected.command.empty();
        Check((g_result == RESULT_FAILED) == waited);
    }
    free(commandLine);
    return 0;
}
