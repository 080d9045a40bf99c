// Runs a function with standard output and standard error sent to files,
// and returns what it wrote to each.
#ifndef FRONTLY_CAPTURED_OUTPUT_H
#define FRONTLY_CAPTURED_OUTPUT_H

#include <stdio.h>
#include <unistd.h>

#include <string>

struct CapturedOutput {
    std::string out;
    std::string err;
};

inline std::string ReadAll(FILE* file)
{
    std::string text;
    rewind(file);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    fclose(file);
    return text;
}

template <typename Function>
CapturedOutput CaptureOutput(Function function)
{
    fflush(stdout);
    fflush(stderr);
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    int savedOut = dup(1);
    int savedErr = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);

    function();

    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    return {ReadAll(out), ReadAll(err)};
}

#endif
