"""GNOME: frontly on a headless GNOME Shell with the Frontly extension, as
the GNOME tests start it, against one call of the extension's List with
libdbus-1 (bench/floor_dbus.cpp), with GDBus (bench/floor_gdbus.cpp) and
with gdbus call."""

import tempfile
from pathlib import Path

from . import report
from .measuring import PAIR, add_cycle_timing, option_cases, BENCH, FRONTLY, LINUX_BUILD, LINUX_ROUNDS, TITLE, Case, frontly_cases, grouped_instructions, \
    run_once, start_cases, strace_counts, time_cases
import shell as gnome  # the tests' own, on the path that measuring sets

COUNTS = (10, 100)
FLOOR = "floor: libdbus-1, List"
PANEL = ("GNOME Shell", ["frontly, last window", "frontly, no match", FLOOR, "GDBus, List", "gdbus call, List"])


def cases(title):
    return frontly_cases(title) + [
        Case("frontly, last window, FRONTLY_DESKTOP=gnome", ["FRONTLY_DESKTOP=gnome", FRONTLY, title], 1,
             activates=True)] + option_cases() + start_cases() + [
        Case("floor: start, linked with libdbus-1", [BENCH / "floor_load_dbus"]),
        Case("floor: libdbus-1, connect and Hello", [BENCH / "floor_dbus", "connect"]),
        Case(FLOOR, [BENCH / "floor_dbus"]),
        Case("floor: libdbus-1, List (again)", [BENCH / "floor_dbus"]),
        Case("GDBus, List", [BENCH / "floor_gdbus"]),
        Case("gdbus call, List", ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                                  gnome.WINDOWS[0], "--method", gnome.WINDOWS[1] + ".List"])]


def measure():
    # The extension as the build lays it out to install, in the format of
    # the gnome-shell here.
    extension = LINUX_BUILD / "gnome-extension" / gnome.UUID
    folder = tempfile.TemporaryDirectory(prefix="frontly-bench-gnome-")
    shell = gnome.Shell(extension, Path(folder.name) / "shell.log")
    result = {"timings": {}, "activates": {}}
    try:
        shell.start()
        gnome.wait_until(shell.extension_answers, "the Frontly extension to answer")
        for count in COUNTS:
            shell.reset()
            client = gnome.Client(shell, LINUX_BUILD / "tests" / "wayland" / "wayland_client")
            try:
                ids = [client.map(TITLE + str(i), "org.frontly.bench") for i in range(count)]
                keeper = client.map("Keeper", "org.frontly.keeper")
                env = shell.env()
                timed = cases(TITLE + str(count - 1))
                found = {}
                for case in (c for c in timed if c.activates):
                    shell.on_window(keeper, "Main.activateWindow(w)")
                    gnome.wait_until(lambda: shell.state()["focus"] == keeper, "the keeper focused")
                    run_once(case, env)
                    try:
                        gnome.wait_until(lambda: shell.state()["focus"] == ids[-1], "the last window", 10)
                        found[case.name] = True
                    except AssertionError:
                        found[case.name] = False
                result["activates"][count] = found
                result["timings"][count] = time_cases(timed, env)
                pair = [client.map(title, "org.frontly.pair") for title in PAIR]
                add_cycle_timing(result["timings"][count], env)
                for window in pair:
                    client.close(window)
                print("gnome, N = %d: %s" % (count, result["timings"][count].median))
                if count == COUNTS[-1]:
                    result["costs"] = costs(env, timed)
            finally:
                client.stop()
    finally:
        shell.stop()
        folder.cleanup()
    return result


def costs(env, timed):
    argv = {case.name: case.argv for case in timed}
    counts = {}
    for name in ("frontly, last window", "frontly, no match", FLOOR, "GDBus, List"):
        counts[name] = {"syscalls": strace_counts(argv[name], env),
                        "instructions": grouped_instructions(argv[name], env)}
    return {"counts": counts}


def section(result):
    timings = result["timings"]
    lines = ["## Linux: GNOME Shell, headless, with the Frontly extension", "",
             "Median of %d interleaved runs of each command, in milliseconds, and its ratio to the floor that "
             "connects to the session bus with libdbus-1 (the library frontly loads), registers (`Hello`) and "
             "makes one call of the extension's `List` (`floor_dbus`), with N windows of our Wayland test "
             "client and a keeper window, so N + 1 windows. The same call through GDBus is `floor_gdbus`; "
             "`gdbus call` is GLib's command. The `FRONTLY_DESKTOP=gnome` case skips frontly's first try, "
             "Wayland." % LINUX_ROUNDS, ""]
    lines += report.table(timings, FLOOR)
    lines += ["", report.noise_line(timings, [("frontly, last window", "frontly, last window (again)"),
                                              (FLOOR, "floor: libdbus-1, List (again)")]), "", report.CYCLE_NOTE]
    for count, found in result["activates"].items():
        lines += ["", report.activation_line(count, found, "focused")]
    largest = max(timings)
    t, counts = timings[largest], result["costs"]["counts"]
    start = t.median["floor: start and exit"]
    wayland_try = t.median["frontly, last window"] - t.median["frontly, last window, FRONTLY_DESKTOP=gnome"]
    lines += ["", "### Where the time goes at N = %d" % largest, "",
              "| part of the run | ms |", "|---|---|"] + report.loading_lines(t) + [
              "| trying Wayland first: mutter offers neither protocol (`frontly, last window` - the "
              "`FRONTLY_DESKTOP=gnome` case) | %.3f |" % wayland_try,
              "| libdbus-1 alone (`floor_load_dbus` - `floor_start`), which frontly loads at run time | %.3f |"
              % (t.median["floor: start, linked with libdbus-1"] - start),
              "| the bus: connection, authentication and `Hello` (`floor_dbus connect` - `floor_load_dbus`) | "
              "%.3f |" % (t.median["floor: libdbus-1, connect and Hello"]
                          - t.median["floor: start, linked with libdbus-1"]),
              "| the Shell's `List` (`floor_dbus` - `floor_dbus connect`) | %.3f |" % (
                  t.median[FLOOR] - t.median["floor: libdbus-1, connect and Hello"]),
              "| the Shell's `Activate` (`frontly, last window` - `frontly, no match`) | %.3f |" % (
                  t.median["frontly, last window"] - t.median["frontly, no match"]),
              "| the rest: frontly's own work, and dlopen beyond linking ((`frontly, no match` - "
              "`frontly --version`) - (`floor_dbus` - `floor_start`) - the Wayland try) | %.3f |" % (
                  t.median["frontly, no match"] - t.median["frontly --version"] - t.median[FLOOR] + start
                  - wayland_try), "",
              "| system calls (strace) | " + " | ".join("`%s`" % n for n in counts) + " |",
              "|---|" + "---|" * len(counts)]
    for call in ("connect", "sendmsg", "recvmsg", "poll", "openat", "mmap"):
        lines.append("| %s | %s |" % (call, " | ".join("%d" % counts[n]["syscalls"].get(call, 0) for n in counts)))
    lines.append("")
    lines += report.instruction_table({"`%s`" % n: counts[n]["instructions"] for n in counts})
    return lines + [""]


def goals(result):
    return [report.at_most(1.10, report.worst_ratio(result["timings"], case, FLOOR),
                           "GNOME, `%s` at most 1.10 x its floor at every N" % case)
            for case in ("frontly, last window", "frontly, no match")] + report.option_goals(
                "GNOME", result["timings"], FLOOR)
