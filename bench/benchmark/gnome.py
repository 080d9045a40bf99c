"""GNOME: frontly on a headless GNOME Shell with the Frontly extension, as
the GNOME tests start it, against one call of the extension's List with
libdbus-1 (bench/floor_dbus.cpp), with GDBus (bench/floor_gdbus.cpp) and
with gdbus call; --here and --this-workspace against the same run without
them; and --cycle against a floor that makes the same change of the
desktop, with the frontly of another revision (BENCH_GNOME_BEFORE, by
default main) beside this one, against the same extension."""

import os
import subprocess
import tempfile
from pathlib import Path

from . import report
from .measuring import PAIR, ROOT, add_cycle_timing, option_cases, BENCH, FRONTLY, LINUX_BUILD, LINUX_ROUNDS, TITLE, Case, frontly_cases, grouped_instructions, \
    run_once, sh, start_cases, strace_counts, time_cases
import shell as gnome  # the tests' own, on the path that measuring sets

COUNTS = (10, 100)
FLOOR = "floor: libdbus-1, List"
PANEL = ("GNOME Shell", ["frontly, last window", "frontly, no match", FLOOR, "GDBus, List", "gdbus call, List"])
BEFORE = os.environ.get("BENCH_GNOME_BEFORE", "main")
CYCLE_FLOOR = "floor: libdbus-1, Snapshot and Activate of the other"
CYCLE_AFTER, CYCLE_BEFORE = "frontly --cycle", "frontly --cycle, %s" % BEFORE
HERE_CASES = ("frontly --here, last window", "frontly --this-workspace, last window")


def build_before():
    """frontly as the revision BEFORE has it, built apart as the benchmark's
    own is; returns its path."""
    folder = LINUX_BUILD / "before"
    source = folder / "source"
    # From nothing: a build folder configured for another revision keeps
    # that revision's list of objects.
    sh("rm", "-rf", str(folder))
    source.mkdir(parents=True)
    archive = subprocess.run(["git", "archive", BEFORE], cwd=ROOT, stdout=subprocess.PIPE, check=True).stdout
    subprocess.run(["tar", "-x", "-C", str(source)], input=archive, check=True)
    subprocess.run(["cmake", "--preset", "linux", "-B", str(folder / "build")], cwd=source, check=True,
                   stdout=subprocess.DEVNULL)
    sh("cmake", "--build", str(folder / "build"), "--target", "frontly", stdout=subprocess.DEVNULL)
    return folder / "build" / "frontly"


def cycle_cases(before):
    """--cycle between the windows of PAIR, now and before, and its floor:
    each brings forward the one of the two that has not the focus, the
    same change of the desktop, so that they can take turns."""
    prefix = PAIR[0].rsplit(" ", 1)[0]
    return [Case(CYCLE_AFTER, [FRONTLY, "--cycle", prefix], 1), Case(CYCLE_BEFORE, [before, "--cycle", prefix], 1),
            Case(CYCLE_FLOOR, [BENCH / "floor_dbus", "cycle", prefix])]


def cases(title):
    return frontly_cases(title) + [
        Case("frontly, last window, FRONTLY_DESKTOP=gnome", ["FRONTLY_DESKTOP=gnome", FRONTLY, title], 1,
             activates=True),
        Case(HERE_CASES[0], [FRONTLY, "--here", title], 1, activates=True),
        Case(HERE_CASES[1], [FRONTLY, "--this-workspace", title], 1, activates=True)] + option_cases() + start_cases() + [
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
    before = build_before()
    result = {"timings": {}, "activates": {}, "cycle": {}, "cycle activates": {}}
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
                result["cycle activates"][count] = cycle_activates(shell, cycle_cases(before), pair, env)
                result["cycle"][count] = time_cases(cycle_cases(before), env)
                if count == COUNTS[-1]:
                    result["cycle costs"] = {case.name: strace_counts(case.argv, env) for case in cycle_cases(before)}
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


def cycle_activates(shell, cases, pair, env):
    """Whether each cycle case, run once, brought forward the window of the
    pair that had not the focus."""
    found = {}
    for case in cases:
        focus = shell.state()["focus"]
        run_once(case, env)
        other = pair[1] if focus == pair[0] else pair[0]
        try:
            gnome.wait_until(lambda: shell.state()["focus"] == other, "the other window", 10)
            found[case.name] = True
        except AssertionError:
            found[case.name] = False
    return found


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
    lines += ["", "### --cycle against its floor, %s and now" % BEFORE, "",
              "The same rounds' medians, in milliseconds, and ratios to `floor_dbus cycle`, which makes one call of "
              "the extension's `Snapshot` (the windows with the focus), takes the topmost `Fb Pair` window without "
              "the focus and activates it: the least that `--cycle` must do. The three take turns between "
              "`Fb Pair a` and `Fb Pair b`, each bringing forward the one that had not the focus, the same change "
              "of the desktop. `%s` is frontly as the revision %s has it, against the same extension." % (
                  CYCLE_BEFORE, BEFORE), ""]
    lines += report.table(result["cycle"], CYCLE_FLOOR)
    for count, found in result["cycle activates"].items():
        lines += ["", "Brought the other window forward, each run once at N = %d: %s." % (
            count, ", ".join("%s %s" % (name, "yes" if ok else "**no**") for name, ok in found.items()))]
    lines += ["", "| system calls (strace) at N = %d | %s |" % (max(result["cycle"]), " | ".join(
        "`%s`" % n for n in result["cycle costs"])), "|---|" + "---|" * len(result["cycle costs"])]
    for call in ("sendmsg", "recvmsg", "poll"):
        lines.append("| %s | %s |" % (call, " | ".join("%d" % c.get(call, 0) for c in result["cycle costs"].values())))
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
                "GNOME", result["timings"], FLOOR) + [
        report.at_most(1.10, report.worst_ratio(result["cycle"], CYCLE_AFTER, CYCLE_FLOOR),
                       "GNOME, `frontly --cycle` at most 1.10 x `%s` at every N" % CYCLE_FLOOR)] + [
        report.at_most(1.10, report.worst_ratio(result["timings"], case, "frontly, last window"),
                       "GNOME, `%s` at most 1.10 x `frontly, last window` at every N" % case) for case in HERE_CASES]
