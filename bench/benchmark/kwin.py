"""KDE: frontly on a headless KWin, started as the Wayland tests start it,
through org_kde_plasma_window_management, against floors of ours that list
the windows by that protocol (bench/floor_wayland.cpp): asking for every
window at once, which KWin drops when the answers outgrow what it holds for
a client, or in batches that it never drops, whatever the titles; each also
activating the last window, the change of the desktop that frontly makes.
KWin 5.27 on this machine, and KWin 6.3 and 6.7 inside the Debian 13 and
unstable roots (tests/linux/roots.py), which run the same programs, built
here, against their own KWin and libwayland.

BENCH_BEFORE=path/to/frontly (an earlier build, e.g. of main) is timed
beside frontly in the same rounds, on every KWin."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from . import measuring, report
from .measuring import option_cases, BENCH, FRONTLY, LINUX_BUILD, ROOT, STRIPPED, Case, frontly_cases, \
    measure_compositor, start_cases, wayland_floor_cases, wayland_tests

BEFORE = os.environ.get("BENCH_BEFORE")
# KWin 5.27 reads the whole executable of every client that connects, at
# about 8 us a kilobyte: the floor again, padded with zeros to frontly's
# size, measures the protocol's floor for a program of frontly's size.
PADDED = BENCH / "floor_wayland-as-large-as-frontly"
PADDED_FLOOR = "floor: list, as large as frontly"
# KWin by where it runs: None is this machine; then each root's release.
# KWin 5.27 drops a client of version 11 to 16 past about a hundred
# windows, so it is measured up to 100.
KWINS = [("5.27", None, (10, 100)), ("6.3", "trixie", (10, 100, 1000)), ("6.7", "sid", (10, 100, 1000))]
PANEL = ("KWin", ["frontly, last window", "frontly, no match", "floor: list"])
HERE, THIS = "frontly --here, last window", "frontly --this-workspace, last window"
BEFORE_CASE = "frontly before, last window"
# The floor that also activates the last window and waits for KWin to have
# done it, as frontly does: the floor of the activating cases.
ACTIVATED = "floor: list and activation"
ACTIVATED_PADDED = "floor: list and activation, as large as frontly"
# The same in frontly's batches, which keep what KWin may send unread within
# what it holds for a client, whatever the titles: what is left of frontly
# beyond it is frontly's own.
BATCHED_PADDED = "floor: frontly's batches and activation, as large as frontly"
# The plain way that KWin never drops whatever the titles: batches of a
# fixed size, each a round trip, as many windows as KWin holds answers of
# the largest size for (floor_wayland plasma-batches).
SAFE = "floor: batches KWin never drops, and activation"
SAFE_PADDED = SAFE + ", as large as frontly"


def safe_batch(kwin):
    return 64 if kwin.version >= 17 else 16


def cases(kwin, title):
    before = [Case(BEFORE_CASE, [BEFORE, title], 1, activates=True),
              Case("frontly before, no match", [BEFORE, measuring.NO_MATCH], 0)] if BEFORE else []
    return frontly_cases(title) + option_cases() + start_cases() + wayland_floor_cases("plasma") + [
        # Every window is on the current desktop: each makes the same change
        # of the desktop as the plain search.
        Case(HERE, [FRONTLY, "--here", title], 1, activates=True),
        Case(THIS, [FRONTLY, "--this-workspace", title], 1, activates=True),
        # KWin reads the whole executable of every client that connects.
        Case("frontly, last window, stripped as the package installs it", [STRIPPED, title], 1),
        Case("floor: list, in frontly's batches", [BENCH / "floor_wayland", "plasma-batched"]),
        Case(ACTIVATED, [BENCH / "floor_wayland", "plasma-activate", title], activates=True),
        Case(PADDED_FLOOR, [PADDED, "plasma"]),
        Case(ACTIVATED_PADDED, [PADDED, "plasma-activate", title]),
        Case(BATCHED_PADDED, [PADDED, "plasma-batched", title]),
        Case(SAFE, [BENCH / "floor_wayland", "plasma-batches", safe_batch(kwin), title], activates=True),
        Case(SAFE_PADDED, [PADDED, "plasma-batches", safe_batch(kwin), title])] + before


_tests_build = None  # where the tests' code keeps its copy of kwin_wayland; None: its own place


def kwin_tests():
    """tests/wayland/kwin_test.py, whose KWin the Wayland tests' arguments set up."""
    wl = wayland_tests()
    if _tests_build:
        wl.ARGS.build = str(_tests_build)
    import kwin_test
    return kwin_test


def focus_keeper(kwin):
    kt = kwin_tests()
    kwin.set_state(b"Keeper", kt.KDE_ACTIVE, kt.KDE_ACTIVE)
    kt.wait_for(lambda: kwin.focused() == (b"Keeper", b"org.frontly.keeper"), 10, "the keeper in front")


def measure_here(counts):
    # KWin lets a program manage windows only when a desktop entry names it:
    # the programs timed here get entries of their own, as the installed
    # frontly has.
    def start_kwin(work):
        trusted = [FRONTLY, STRIPPED, BENCH / "floor_wayland", PADDED] + ([BEFORE] if BEFORE else [])
        return kwin_tests().Kwin(work, trusted=trusted)

    return measure_compositor(start_kwin, "plasma", counts, cases, focus_keeper)


def wayland_counts(argv, env):
    """measuring.wayland_counts, reading libwayland 1.23's lines too
    ("[12:14:29.283184] {Default Queue}  -> wl_display#1.sync(...)")."""
    result = subprocess.run([str(a) for a in argv], env=dict(env, WAYLAND_DEBUG="client"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    lines = [line for line in result.stderr.splitlines() if re.match(r"^\[[\d:. ]+\]", line)]
    requests = [line for line in lines if " -> " in line]
    return {"requests": len(requests), "events": len(lines) - len(requests),
            "round trips": sum(bool(re.search(r"wl_display[@#]1\.sync\(", line)) for line in requests)}


def in_root(release, counts, out):
    """Inside a root: measures its KWin and writes the result to out. The
    tests' copy of kwin_wayland goes into a folder of the release's own,
    and the runs are counted by their Wayland messages alone: the roots
    have neither strace nor valgrind."""
    global _tests_build
    _tests_build = LINUX_BUILD / "tests" / ("wayland-" + release)
    _tests_build.mkdir(parents=True, exist_ok=True)
    measuring.wayland_costs = lambda env, cases, family: {"family": family, "counts": {
        case.name: {"wayland": wayland_counts(case.argv, env)} for case in cases
        if case.name in ("frontly, last window", "floor: list", ACTIVATED)}}
    result = measure_here(counts)
    with open(out, "w") as f:
        json.dump({"timings": {n: vars(t) for n, t in result["timings"].items()},
                   "activates": result["activates"], "costs": result["costs"]}, f)


def before_in_tree():
    """BENCH_BEFORE where a root sees it: a root has the tree, and nothing
    else of this machine's files, so an earlier build elsewhere is copied
    into the benchmark's build folder."""
    path = Path(BEFORE).resolve()
    if ROOT in path.parents:
        return path
    copy = LINUX_BUILD / "frontly-before"
    shutil.copy(path, copy)
    return copy


def measure():
    """{"kwins": {version: what measure_here measured}, "timings": KWin
    5.27's, for the plot}."""
    floor = (BENCH / "floor_wayland").read_bytes()
    PADDED.write_bytes(floor + bytes(max(0, FRONTLY.stat().st_size - len(floor))))
    PADDED.chmod(0o755)
    results = {}
    for name, release, counts in KWINS:
        if release is None:
            results[name] = measure_here(counts)
            continue
        sys.path.insert(0, str(ROOT / "tests" / "linux"))
        import roots
        with tempfile.NamedTemporaryFile(suffix=".json", dir=LINUX_BUILD) as out:
            code = "import sys; sys.path.insert(0, 'bench'); from benchmark import kwin; kwin.in_root(%r, %r, %r)" % (
                release, counts, out.name)
            env = {name: os.environ[name] for name in ("BENCH_ROUNDS",) if name in os.environ}
            if BEFORE:
                env["BENCH_BEFORE"] = str(before_in_tree())
            subprocess.run(roots.command(release, ["python3", "-c", code], cwd=ROOT, env=env, need=["kwin_wayland"]),
                           check=True)
            data = json.load(open(out.name))
        timings = {}
        for n, fields in data["timings"].items():
            timing = measuring.Timing()
            timing.median, timing.runs, timing.failed = fields["median"], fields["runs"], fields["failed"]
            timings[int(n)] = timing
        results[name] = {"timings": timings, "activates": {int(n): f for n, f in data["activates"].items()},
                         "costs": data["costs"]}
    return {"kwins": results, "timings": results[KWINS[0][0]]["timings"]}


def section(measured):
    lines = []
    for name, release, _ in KWINS:
        result = measured["kwins"][name]
        where = "this machine" if release is None else "the %s root" % release
        if release is None:
            lines += report.compositor_section("KWin %s (%s)" % (name, where), result,
                                               "org_kde_plasma_window_management (version 16 on KWin 5.27)",
                                               breakdown=[batches_line(result)])
        else:
            lines += root_section(name, where, result)
        lines += [""]
    return lines


BATCHES = "asking for the windows in frontly's batches (`floor_wayland plasma-batched` - `floor_wayland plasma`)"


def batches_cost(result):
    """What frontly's batches cost the floor at the largest N, in ms."""
    t = result["timings"][max(result["timings"])]
    return t.median["floor: list, in frontly's batches"] - t.median["floor: list"]


def batches_line(result):
    return "| of which %s | %.3f |" % (BATCHES, batches_cost(result))


def root_section(name, where, result):
    """A KWin in a root: the table, the noise, what the activating cases
    left in front, and the round trips at the largest N."""
    timings = result["timings"]
    lines = ["## Linux: Wayland, headless KWin %s (%s)" % (name, where), "",
             "Median of %d interleaved runs of each command, in milliseconds, and its ratio to the floor that "
             "binds `org_kde_plasma_window_management` at the version KWin offers and reads every window by its "
             "uuid (`floor_wayland plasma`), with N windows of our test client and a keeper window; the programs "
             "are this machine's builds." % measuring.LINUX_ROUNDS, ""]
    lines += report.table(timings, "floor: list")
    lines += ["", report.noise_line(timings, [("frontly, last window", "frontly, last window (again)"),
                                              ("floor: list", "floor: list (again)")]), "", report.CYCLE_NOTE]
    for count, found in result["activates"].items():
        lines += ["", report.activation_line(count, found, "focused")]
    largest = max(timings)
    lines += ["", "At N = %d, as `WAYLAND_DEBUG=client` shows them: %s." % (largest, "; ".join(
        "`%s` %d requests, %d events, %d round trips" % (case, c["wayland"]["requests"], c["wayland"]["events"],
                                                        c["wayland"]["round trips"])
        for case, c in result["costs"]["counts"].items())), "",
              "At N = %d, %s: %.3f ms." % (largest, BATCHES, batches_cost(result))]
    return lines


def goals(measured):
    """The searches against the floors that make the same change of the
    desktop: the last window's against the activating floors, asking for
    every window at once or in batches that KWin never drops; no match
    against the list alone; each also against the floor as large as frontly,
    for what KWin 5.27's reading of the executable costs."""
    lines = []
    for name, _, _ in KWINS:
        result = measured["kwins"][name]
        timings = result["timings"]
        label = "KWin %s" % name
        for floors in ((ACTIVATED, SAFE, "floor: list"), (ACTIVATED_PADDED, SAFE_PADDED, PADDED_FLOOR)):
            lines += [report.at_most(1.10, report.worst_ratio(timings, case, floor),
                                     "%s, `%s` at most 1.10 x `%s` at every N" % (label, case, floor))
                      for case, floor in zip(("frontly, last window", "frontly, last window", "frontly, no match"),
                                             floors)]
        lines.append("- %s, `frontly, last window` / `%s`: %s" % (label, BATCHED_PADDED, ", ".join(
            "%.2f at N = %d" % (report.ratio(t, "frontly, last window", BATCHED_PADDED), n)
            for n, t in timings.items())))
        lines += report.option_goals(label, timings, "floor: list")
        lines += [report.at_most(1.10, report.worst_ratio(timings, case, "frontly, last window"),
                                 "%s, `%s` at most 1.10 x `frontly, last window` at every N" % (label, case))
                  for case in (HERE, THIS)]
        if BEFORE:
            for floor in (ACTIVATED, SAFE, SAFE_PADDED):
                lines.append("- %s, `frontly, last window` / `%s` before and after: %s" % (label, floor, ", ".join(
                    "N = %d: %.2f before, %.2f after" % (n, report.ratio(t, BEFORE_CASE, floor),
                                                         report.ratio(t, "frontly, last window", floor))
                    for n, t in timings.items())))
    return lines
