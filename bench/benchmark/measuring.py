"""What the parts of the benchmark share: building the programs, the tests'
own servers, commands timed side by side in interleaved rounds
(bench/time_runs.cpp), and what one run costs in system calls,
instructions, X requests and Wayland messages."""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
# The servers are started by the tests' own code: tests/linux/processes.py,
# tests/x11/x11_env.py, tests/wayland/wayland_test.py, tests/gnome/shell.py.
for folder in ("wine", "linux", "x11", "wayland", "gnome"):
    sys.path.insert(0, str(ROOT / "tests" / folder))

LINUX_ROUNDS = int(os.environ.get("BENCH_ROUNDS", "200"))
LINUX_BUILD = ROOT / "build" / "bench-linux"
BENCH = LINUX_BUILD / "bench"
FRONTLY = LINUX_BUILD / "frontly"
STRIPPED = BENCH / "frontly-stripped"  # frontly as the package installs it
# An earlier build of frontly, timed beside this one in the same rounds
# where a part has cases for it: BENCH_BEFORE=path/to/frontly.
BEFORE = os.environ.get("BENCH_BEFORE")
# What the Linux parts run beyond what tools/install-deps installs.
LINUX_PACKAGES = ("wmctrl", "xdotool", "xtrace", "gnuplot-nox", "libglib2.0-dev", "valgrind", "strace")
TITLE = "Fb Bench "  # the windows are TITLE 0 .. TITLE N-1; the last is the one looked for
NO_MATCH = "Fb-nomatch"


# --- building -----------------------------------------------------------------


def sh(*args, **kwargs):
    subprocess.run(args, cwd=ROOT, check=True, **kwargs)


def sudo():
    return [] if os.geteuid() == 0 else ["sudo"]


def installed(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    return "install ok installed" in result.stdout


def version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}\\n", package], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    return (result.stdout.split() or ["not installed"])[0]


def install(packages):
    missing = [p for p in packages if not installed(p)]
    if missing:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        sh(*sudo(), "apt-get", "install", "-y", "-q", "--no-install-recommends", *missing, env=env)


def build(parts):
    sh("tools/install-deps")
    if "windows" in parts:
        install(["gnuplot-nox", "valgrind"])
        for preset in ("windows", "host"):
            sh("cmake", "--preset", preset, stdout=subprocess.DEVNULL)
            sh("cmake", "--build", "--preset", preset, stdout=subprocess.DEVNULL)
    if set(parts) - {"windows"}:
        install(LINUX_PACKAGES)
        # A build folder of the benchmark's own, configured like the linux
        # preset, so that other builds of the tree go on undisturbed.
        sh("cmake", "--preset", "linux", "-B", str(LINUX_BUILD), stdout=subprocess.DEVNULL)
        sh("cmake", "--build", str(LINUX_BUILD), stdout=subprocess.DEVNULL)
        sh("strip", "-o", str(STRIPPED), str(FRONTLY))


# --- the tests' servers ---------------------------------------------------------


def wayland_tests():
    """tests/wayland/wayland_test.py, given the programs it starts as its
    command line would give them."""
    import wayland_test
    build = LINUX_BUILD / "tests" / "wayland"
    wayland_test.ARGS = argparse.Namespace(build=str(build), frontly=str(FRONTLY), client=str(build / "wayland_client"),
                                           probe=str(build / "plasma_probe"),
                                           target=str(LINUX_BUILD / "tests" / "linux" / "frontly_target"))
    return wayland_test


# --- timing -------------------------------------------------------------------


class Case:
    """One command timed: its name in the report, its arguments, the exit
    status that shows it did its job, how often it runs (every step-th
    round, for the peers that take seconds), and whether it is run once
    beforehand to see that it brings the window looked for to the front."""

    def __init__(self, name, argv, status=0, step=1, activates=False):
        self.name, self.argv, self.status, self.step = name, [str(a) for a in argv], status, step
        self.activates = activates


class Timing:
    """Medians of one set of cases run side by side, in milliseconds, with
    the runs each had and the runs that ended with another status."""

    def __init__(self):
        self.median, self.runs, self.failed = {}, {}, {}


def time_cases(cases, env, rounds=None, warmup=3, settle=None):
    """Times the cases in interleaved rounds; settle, when given, is the
    arguments of a command run untimed before every timed run, which waits
    until the desktop has done what the run before asked of it."""
    rounds = rounds or LINUX_ROUNDS
    settling = [Case("settle", settle, step=0)] if settle else []
    with tempfile.NamedTemporaryFile("wb", suffix=".commands") as commands:
        for case in cases + settling:
            commands.write(b"".join(os.fsencode(a) + b"\0" for a in [str(case.step)] + case.argv) + b"\0")
        commands.flush()
        out = subprocess.run([BENCH / "time_runs", str(warmup), str(rounds), commands.name], env=env,
                             stdout=subprocess.PIPE, text=True, check=True).stdout
    timing = Timing()
    for case, line in zip(cases, out.splitlines()):
        statuses, times = line.split(" ")
        statuses = [int(s) for s in statuses.split(",")]
        timing.median[case.name] = statistics.median(int(t) for t in times.split(",")) / 1e6
        timing.runs[case.name] = len(statuses)
        timing.failed[case.name] = sum(s != case.status for s in statuses)
        if timing.failed[case.name]:
            print("warning: %s ended %d of %d runs with another status than %d: %s" % (
                case.name, timing.failed[case.name], len(statuses), case.status, sorted(set(statuses))))
    return timing


def frontly_cases(title, found_status=1):
    """frontly's title cases, the first twice: the ratio of the two is the
    noise between two runs of the same command."""
    return [Case("frontly, last window", [FRONTLY, title], found_status, activates=True),
            Case("frontly, last window (again)", [FRONTLY, title], found_status),
            Case("frontly, no match", [FRONTLY, NO_MATCH], 0)]


def option_cases():
    """--list, which reads every window's title, class and states."""
    return [Case("frontly --list", [FRONTLY, "--list"], 1)]


def workspace_cases(title, found_status=1):
    """The search for the last window with --here and with
    --this-workspace, all windows on the current workspace: each makes the
    same change of the desktop as the plain search."""
    return [Case("frontly --here, last window", [FRONTLY, "--here", title], found_status),
            Case("frontly --this-workspace, last window", [FRONTLY, "--this-workspace", title], found_status)]


PAIR = ("Fb Pair a", "Fb Pair b")  # two windows more, mapped for the cycle cases
CYCLE, OTHER = "frontly --cycle, two windows match", "frontly, the other of two windows"


def add_cycle_timing(timing, env):
    """Times --cycle between the windows of PAIR against naming the other
    one, on their own, and adds them to timing. The two take turns: each
    starts with the other window of the pair active and brings its own
    forward, the same change of the desktop, so that their ratio is what
    --cycle itself costs."""
    pair = time_cases([Case(CYCLE, [FRONTLY, "--cycle", PAIR[0].rsplit(" ", 1)[0]], 1), Case(OTHER, [FRONTLY, PAIR[1]], 1)], env)
    for name in pair.median:
        timing.median[name], timing.runs[name], timing.failed[name] = \
            pair.median[name], pair.runs[name], pair.failed[name]


def start_cases():
    """What starting a process and loading frontly's libraries cost, for the
    breakdown of a run."""
    return [Case("frontly --version", [FRONTLY, "--version"]), Case("floor: start and exit", [BENCH / "floor_start"]),
            Case("floor: start, linked with libxcb", [BENCH / "floor_load_xcb"]),
            Case("floor: start, linked with libwayland-client", [BENCH / "floor_load_wayland"])]


def with_settings(argv, env):
    """A case's arguments and environment for subprocess: its leading
    NAME=VALUE arguments go into the environment."""
    env = dict(env)
    while argv and "=" in argv[0]:
        name, value = argv[0].split("=", 1)
        env[name] = value
        argv = argv[1:]
    return argv, env


def run_once(case, env):
    argv, env = with_settings(case.argv, env)
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# --- Wayland compositors ----------------------------------------------------------


def wayland_floor_cases(family):
    """The floors of bench/floor_wayland.cpp for one protocol family
    (wlroots, plasma), the list twice for the noise."""
    floor = BENCH / "floor_wayland"
    return [Case("floor: connect and globals", [floor, "connect"]),
            Case("floor: connect and 20 round trips", [floor, "roundtrips"]),
            Case("floor: list", [floor, family]),
            Case("floor: list (again)", [floor, family])]


def measure_compositor(compositor_class, family, counts, cases_for, focus_keeper):
    """frontly on one headless compositor of the Wayland tests: at each N
    our test client maps TITLE 0 .. TITLE N-1 and a keeper window;
    cases_for(compositor, title) gives the cases, and focus_keeper(compositor)
    puts the keeper in front before each activating case is checked."""
    wl = wayland_tests()
    result = {"timings": {}, "activates": {}}
    with tempfile.TemporaryDirectory(prefix="frontly-bench-") as work:
        compositor = compositor_class(work)
        try:
            compositor.start()
            for count in counts:
                client = wl.Client(compositor.env)
                try:
                    windows = [wl.Window(TITLE + str(i), "org.frontly.bench") for i in range(count)]
                    client.map(windows + [wl.Window("Keeper", "org.frontly.keeper")])
                    wl.wait_for(lambda: len(compositor.windows()) == count + 1, 60, "the windows")
                    title = TITLE + str(count - 1)
                    cases = cases_for(compositor, title)
                    found = {}
                    for case in (c for c in cases if c.activates):
                        focus_keeper(compositor)
                        run_once(case, compositor.env)
                        try:
                            wl.wait_for(lambda: compositor.focused() == (title.encode(), b"org.frontly.bench"), 10,
                                        title)
                            found[case.name] = True
                        except AssertionError:
                            found[case.name] = False
                    result["activates"][count] = found
                    result["timings"][count] = time_cases(cases, compositor.env)
                    pair = wl.Client(compositor.env)
                    try:
                        pair.map([wl.Window(t, "org.frontly.pair") for t in PAIR])
                        wl.wait_for(lambda: len(compositor.windows()) == count + 3, 60, "the pair")
                        add_cycle_timing(result["timings"][count], compositor.env)
                    finally:
                        pair.stop()
                        wl.wait_for(lambda: len(compositor.windows()) == count + 1, 60, "the pair to close")
                    print("%s, N = %d: %s" % (compositor.name, count, result["timings"][count].median))
                    if count == counts[-1]:
                        result["costs"] = wayland_costs(compositor.env, cases, family)
                finally:
                    client.stop()
                    wl.wait_for(lambda: not compositor.windows(), 60, "the windows to close")
        finally:
            compositor.stop()
    return result


def wayland_costs(env, cases, family):
    argv = {case.name: case.argv for case in cases}
    counts = {}
    # KWin refuses its protocol to a program run under valgrind (report.py).
    counted = family != "plasma"
    for name in ("frontly, last window", "frontly, no match", "floor: list"):
        counts[name] = {"wayland": wayland_counts(argv[name], env), "syscalls": strace_counts(argv[name], env)}
        if counted:
            counts[name]["instructions"] = grouped_instructions(argv[name], env)
    if counted:
        counts["frontly --version"] = {"instructions": grouped_instructions(argv["frontly --version"], env)}
    return {"family": family, "counts": counts}


# --- counting -------------------------------------------------------------------


def strace_counts(argv, env):
    """System calls of one run: {name: count}."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        subprocess.run(["strace", "-f", "-c", "-o", out.name] + [str(a) for a in argv], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        counts = {}
        for line in out.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
        return counts


def waits(counts):
    """The times a run waited for its server: poll calls."""
    return counts.get("poll", 0) + counts.get("ppoll", 0)


def instructions(argv, env):
    """Instructions of one run (callgrind): {(object name, function): count}."""
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", "--compress-strings=no", "--compress-pos=no",
                        "--callgrind-out-file=%s" % out] + [str(a) for a in argv], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        costs = {}
        place, skip = ("?", "?"), False
        for line in out.read_text(errors="replace").splitlines():
            if line.startswith("ob="):
                place = (Path(line[3:].strip()).name, place[1])
            elif line.startswith("fn="):
                place = (place[0], line[3:].strip())
            elif line.startswith("calls="):
                skip = True  # the next cost line is a call's inclusive cost
            elif line[:1].isdigit() or line[:1] in "+-*":
                fields = line.split()
                if not skip and len(fields) >= 2 and fields[-1].isdigit():
                    costs[place] = costs.get(place, 0) + int(fields[-1])
                skip = False
        return costs


def object_group(name):
    for prefix, group in (("ld-linux", "dynamic loader"), ("libc.so", "libc"), ("libxcb", "libxcb"),
                          ("libwayland", "libwayland-client"), ("libffi", "libffi"), ("libdbus", "libdbus-1"),
                          ("libgio", "gio and glib"), ("libglib", "gio and glib"), ("libgobject", "gio and glib"),
                          ("libgmodule", "gio and glib")):
        if name.startswith(prefix):
            return group
    if name in ("frontly",) or name.startswith("floor_"):
        return "the program itself"
    return "other libraries"


def grouped_instructions(argv, env):
    """Instructions of one run by group of objects, with the program's own
    three costliest functions under "hottest"."""
    groups, own = {}, {}
    for (name, function), count in instructions(argv, env).items():
        group = object_group(name)
        groups[group] = groups.get(group, 0) + count
        if group == "the program itself":
            own[function] = own.get(function, 0) + count
    hottest = sorted(own.items(), key=lambda item: -item[1])[:3]
    return {"groups": groups, "hottest": ", ".join("`%s` %d" % item for item in hottest)}


def xtrace_counts(argv, env):
    """X requests, replies, errors and events of one run (xtrace)."""
    fake = ":%d" % (300 + os.getpid() % 300)
    with tempfile.NamedTemporaryFile("r", suffix=".xtrace") as out:
        subprocess.run(["xtrace", "-n", "-o", out.name, "-D", fake, "-d", env["DISPLAY"], "--"] +
                       [str(a) for a in argv], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = out.read()
    requests = {}
    for match in re.finditer(r"^\d+:<:[0-9a-f]+: *\d+: Request\((\d+)\): (\w+)", text, re.M):
        requests[match.group(2)] = requests.get(match.group(2), 0) + 1
    return {"requests": sum(requests.values()), "by request": requests,
            "replies": len(re.findall(r"^\d+:>:[0-9a-f]+:\d+: Reply to", text, re.M)),
            "errors": len(re.findall(r"^\d+:>:[0-9a-f]+:\w*:? *Error", text, re.M)),
            "events": len(re.findall(r"^\d+:>:[0-9a-f]+:\d*:? *Event", text, re.M))}


def wayland_counts(argv, env):
    """Wayland requests, events and round trips of one run (WAYLAND_DEBUG)."""
    result = subprocess.run([str(a) for a in argv], env=dict(env, WAYLAND_DEBUG="client"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    lines = [l for l in result.stderr.splitlines() if re.match(r"^\[\s*\d+\.\d+\]", l)]
    requests = [l for l in lines if " -> " in l]
    return {"requests": len(requests), "events": len(lines) - len(requests),
            "round trips": sum("wl_display@1.sync(" in l for l in requests)}
