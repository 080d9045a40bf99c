// How the Linux program reports that it cannot do its job: one line on
// standard error, and exit status 3. Every part of it, the desktops
// included, reports its failures here and nowhere else.
#ifndef FRONTLY_FAILURE_H
#define FRONTLY_FAILURE_H

// Exit status: frontly could not do its job (no desktop, a desktop that
// failed, or a command that could not be started).
#define RESULT_FAILED 3

// Writes "frontly: <message>" on standard error, after whatever standard
// output holds, so the two read in order on one terminal.
void ReportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports the failure and ends the process with RESULT_FAILED.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
