// How the Linux program reports that it cannot do its job: one line on
// standard error, and exit status 3. Every part of it, the desktops
// included, reports its failures here and nowhere else.
#ifndef FRONTLY_FAILURE_H
#define FRONTLY_FAILURE_H

#include "frontly.h"

// ShowFailure (frontly.h) writes "frontly: <message>" on standard error,
// after whatever standard output holds, so the two read in order on one
// terminal. Fail reports the failure the same way and ends the process
// with RESULT_FAILED (no desktop, a desktop that failed, or a command that
// could not be started).
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
