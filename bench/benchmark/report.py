"""The report: tables of medians and their ratios to a floor, the goals met
or missed, the plots (gnuplot), and bench/results.md, or
build/bench-linux/results-PART.md for a part run alone."""

import os
import platform
import shutil
import subprocess
import tempfile
from datetime import date
from pathlib import Path

from .measuring import FRONTLY, LINUX_BUILD, LINUX_ROUNDS, ROOT, version, waits

# The versions the report gives, by Debian package.
VERSIONS = ("xvfb", "openbox", "wmctrl", "xdotool", "sway", "kwin-wayland", "gnome-shell", "libxcb1",
            "libwayland-client0", "libdbus-1-3", "libglib2.0-0")


# --- tables -----------------------------------------------------------------------


def table(columns, floor, names=None):
    """Rows of a Markdown table: each case's median (and its ratio to the
    floor) in each column. columns: {N: Timing}, headed "N = N", or
    [(heading, Timing)]; names: the cases, by default every one measured."""
    if isinstance(columns, dict):
        columns = [("N = %d" % n, t) for n, t in columns.items()]
    if names is None:
        names = []
        for _, t in columns:
            names += [name for name in t.median if name not in names]
    lines = ["| case | " + " | ".join(heading for heading, _ in columns) + " |", "|---|" + "---|" * len(columns)]
    for name in names:
        cells = []
        for _, t in columns:
            if name not in t.median:
                cells.append("")
                continue
            cell = "%.2f (%.2f)" % (t.median[name], t.median[name] / t.median[floor])
            if t.runs[name] < max(t.runs.values()):
                cell += " [%d runs]" % t.runs[name]
            if t.failed[name]:
                cell += " **%d failed**" % t.failed[name]
            cells.append(cell)
        lines.append("| %s | %s |" % (name, " | ".join(cells)))
    return lines


def ratio(timing, name, floor):
    return timing.median[name] / timing.median[floor]


def worst_ratio(timings, name, floor, counts=None):
    """The largest ratio of name to floor over the Ns measured (of counts)."""
    return max(ratio(t, name, floor) for n, t in timings.items() if counts is None or n in counts)


# Under each table that has the cycle cases (measuring.add_cycle_timing).
CYCLE_NOTE = ("The two cycle cases run on their own, in rounds of their own, with two windows more (`Fb Pair a`, "
              "`Fb Pair b`), taking turns: `frontly --cycle \"Fb Pair\"` with b active brings a forward, and "
              "`frontly \"Fb Pair b\"` brings b back, the same change of the desktop, so that their ratio is what "
              "`--cycle` itself costs.")


def noise_line(timings, pairs):
    cells = []
    for n, t in timings.items():
        for first, second in pairs:
            cells.append("%s at N = %d: %.3f" % (first, n, ratio(t, second, first)))
    return "Noise, the ratio between two runs of the same command in the same rounds: " + "; ".join(cells) + "."


def activation_line(count, found, shown="active"):
    """What the activating cases, each run once, left in front."""
    return "Left the last window %s, each run once at N = %d: %s." % (
        shown, count, ", ".join("%s %s" % (name, "yes" if ok else "**no**") for name, ok in found.items()))


def loading_lines(t):
    """Rows of a breakdown: the start of a process, and what loading
    frontly's libraries costs."""
    start = t.median["floor: start and exit"]
    return ["| process start and exit (`floor_start`) | %.3f |" % start,
            "| loading all of frontly's libraries (`frontly --version` - `floor_start`) | %.3f |" % (
                t.median["frontly --version"] - start),
            "| libxcb, libXau, libXdmcp, libbsd, libmd alone (`floor_load_xcb` - `floor_start`) | %.3f |" % (
                t.median["floor: start, linked with libxcb"] - start),
            "| libwayland-client, libffi alone (`floor_load_wayland` - `floor_start`) | %.3f |" % (
                t.median["floor: start, linked with libwayland-client"] - start)]


def instruction_table(rows):
    """rows: {column: grouped_instructions(...)}."""
    groups = []
    for counts in rows.values():
        groups += [g for g in counts["groups"] if g not in groups]
    lines = ["| instructions (callgrind) | " + " | ".join(rows) + " |", "|---|" + "---|" * len(rows)]
    for group in sorted(groups):
        lines.append("| %s | %s |" % (group, " | ".join("%d" % rows[c]["groups"].get(group, 0) for c in rows)))
    lines.append("| total | %s |" % " | ".join("%d" % sum(rows[c]["groups"].values()) for c in rows))
    lines.append("| the program's costliest functions | %s |" % " | ".join(rows[c]["hottest"] for c in rows))
    return lines


# --- goals ------------------------------------------------------------------------


def verdict(met, text):
    return "- %s: %s" % ("**met**" if met else "**missed**", text)


def at_most(limit, worst, text):
    """A goal that a ratio stays at most limit, with the worst one measured."""
    return verdict(worst <= limit, "%s: worst %.3f" % (text, worst))


def option_goals(name, timings, list_floor):
    """--list at most 1.5 x the part's floor that reads every title and
    class, and --cycle at most 1.10 x the same search without it, at every
    N measured."""
    counts = " and ".join("%d" % n for n in timings)
    return [at_most(1.5, worst_ratio(timings, "frontly --list", list_floor),
                    "%s, `frontly --list` at most 1.5 x `%s` at N = %s" % (name, list_floor, counts)),
            at_most(1.10, worst_ratio(timings, "frontly --cycle, two windows match", "frontly, the other of two windows"),
                    "%s, `frontly --cycle` between two windows at most 1.10 x naming the other one, at "
                    "N = %s" % (name, counts))]


def workspace_goals(name, timings):
    """--here and --this-workspace at most 1.10 x the plain search, at every
    N measured."""
    counts = " and ".join("%d" % n for n in timings)
    return [at_most(1.10, worst_ratio(timings, case, "frontly, last window"),
                    "%s, `%s` at most 1.10 x `frontly, last window` at N = %s" % (name, case, counts))
            for case in ("frontly --here, last window", "frontly --this-workspace, last window")]


# --- a Wayland compositor ---------------------------------------------------------


def compositor_section(name, result, protocol, notes=(), breakdown=()):
    """The section of one compositor measured by measure_compositor: the
    table, the noise, notes, what the activating cases left in front, and
    where the time goes at the largest N, with rows of its own after the
    shared ones."""
    timings = result["timings"]
    lines = ["## Linux: Wayland, headless %s" % name, "",
             "Median of %d interleaved runs of each command, in milliseconds, and its ratio to the floor that "
             "connects, binds `%s` and takes the round trips until every window is announced "
             "(`floor_wayland %s`), with N windows of our test client (`TITLE 0` .. `TITLE N-1`, the last "
             "one looked for) and a keeper window, so N + 1 windows." % (LINUX_ROUNDS, protocol,
                                                                         result["costs"]["family"]), ""]
    lines += table(timings, "floor: list")
    lines += ["", noise_line(timings, [("frontly, last window", "frontly, last window (again)"),
                                       ("floor: list", "floor: list (again)")]), "", CYCLE_NOTE]
    for note in notes:
        lines += ["", note]
    for count, found in result["activates"].items():
        lines += ["", activation_line(count, found, "focused")]
    largest = max(timings)
    t, counts = timings[largest], result["costs"]["counts"]
    lines += ["", "### Where the time goes at N = %d" % largest, "",
              "Requests, events and round trips (`wl_display.sync`) as `WAYLAND_DEBUG=client` shows them; "
              "waits are poll calls (strace).", "",
              "| | requests | events | round trips | waits |", "|---|---|---|---|---|"]
    for n in ("frontly, last window", "frontly, no match", "floor: list"):
        c = counts[n]
        lines.append("| `%s` | %d | %d | %d | %d |" % (n, c["wayland"]["requests"], c["wayland"]["events"],
                                                    c["wayland"]["round trips"], waits(c["syscalls"])))
    lines += ["", "| part of the run | ms |", "|---|---|"] + loading_lines(t) + [
              "| connection and the globals (`floor_wayland connect` - `floor_load_wayland`) | %.3f |" % (
                  t.median["floor: connect and globals"] - t.median["floor: start, linked with libwayland-client"]),
              "| one round trip ((`floor_wayland roundtrips` - `floor_wayland connect`) / 20) | %.4f |" % (
                  (t.median["floor: connect and 20 round trips"] - t.median["floor: connect and globals"]) / 20),
              "| binding the manager and the windows' announcements (`floor: list` - `floor: connect and "
              "globals`) | %.3f |" % (t.median["floor: list"] - t.median["floor: connect and globals"]),
              "| the activation (`frontly, last window` - `frontly, no match`) | %.3f |" % (
                  t.median["frontly, last window"] - t.median["frontly, no match"]),
              "| the rest: frontly's own work and its requests beyond the floor's ((`frontly, no match` - "
              "`frontly --version`) - (`floor: list` - `floor_load_wayland`)) | %.3f |" % (
                  t.median["frontly, no match"] - t.median["frontly --version"] - t.median["floor: list"]
                  + t.median["floor: start, linked with libwayland-client"])]
    lines += list(breakdown) + [""]
    if "instructions" in counts["floor: list"]:
        lines += instruction_table({"`%s`" % n: counts[n]["instructions"] for n in
                                    ("frontly, last window", "floor: list", "frontly --version")})
    else:
        lines += [NO_INSTRUCTIONS]
    return lines + [""]


# KWin judges a client by the executable of its process, and under valgrind
# that is valgrind's: it refuses window management to a program so run.
NO_INSTRUCTIONS = ("No instructions are counted: under valgrind the process's executable is valgrind's, to which "
                   "KWin offers no window management, so a run would only show the refusal.")


def compositor_goals(name, result):
    timings = result["timings"]
    return [at_most(1.10, worst_ratio(timings, case, "floor: list"),
                    "%s, `%s` at most 1.10 x its floor at every N" % (name, case))
            for case in ("frontly, last window", "frontly, no match")] + option_goals(name, timings, "floor: list")


# --- plots ------------------------------------------------------------------------


def gnuplot(script):
    """Runs a gnuplot script, with the plain png terminal where cairo's is
    missing."""
    if subprocess.run(["gnuplot", "-e", script]).returncode != 0:
        subprocess.run(["gnuplot", "-e", script.replace("pngcairo", "png")], check=True)


def plot_windows(results, path):
    data = ROOT / "build" / "bench.dat"
    names = list(next(iter(results.values())))
    with open(data, "w") as f:
        for count, row in results.items():
            f.write("%d %s\n" % (count, " ".join("%.3f" % row[n] for n in names)))
    lines = ", ".join("'%s' using 1:%d with linespoints title '%s'" % (data, i + 2, n) for i, n in enumerate(names))
    gnuplot("set terminal pngcairo size 900,540 font ',10'; set output '%s'; set logscale x; "
            "set xlabel 'extra top-level windows'; set ylabel 'median wall time per run (ms)'; "
            "set key top left; set grid; set title 'Frontly under Wine against its floors'; plot %s"
            % (path, lines))
    data.unlink()


def plot_linux(panels, path):
    """One panel a desktop: frontly, its floor and the peers, against N.
    panels: [(title, case names, {N: Timing})]."""
    folder = Path(tempfile.mkdtemp())
    script = ["set terminal pngcairo size 1200,%d font ',9'" % (420 * ((len(panels) + 1) // 2)),
              "set output '%s'" % path, "set multiplot layout %d,2" % ((len(panels) + 1) // 2),
              "set termoption noenhanced", "set logscale xy", "set grid", "set key top left", "set xlabel 'windows'",
              "set ylabel 'median wall time per run (ms)'"]
    for number, (label, names, timings) in enumerate(panels):
        data = folder / ("%d.dat" % number)
        with open(data, "w") as f:
            for n, t in timings.items():
                f.write("%d %s\n" % (n, " ".join("%.4f" % t.median.get(name, float("nan")) for name in names)))
        script.append("set title '%s'" % label)
        script.append("plot " + ", ".join("'%s' using 1:%d with linespoints title \"%s\"" % (
            data, i + 2, name.replace('"', "'")) for i, name in enumerate(names)))
    script.append("unset multiplot")
    gnuplot("; ".join(script))
    shutil.rmtree(folder)


# --- the whole report -------------------------------------------------------------


def cpu_name():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown processor"


def machine_lines(names):
    lines = ["Measured by `bench/run` on %s: %s, %d cores, %s." % (
        date.today().isoformat(), cpu_name(), os.cpu_count(), platform.platform())]
    if set(names) - {"windows"}:
        lines.append("Debian packages: " + ", ".join("%s %s" % (p, version(p)) for p in VERSIONS) + ".")
        lines.append("frontly %s, %d bytes." % (
            subprocess.run([FRONTLY, "--version"], stdout=subprocess.PIPE, text=True).stdout.split()[-1],
            FRONTLY.stat().st_size))
    return lines + [""]


def write(parts, results, whole):
    """Writes the report of the parts measured, [(name, module)] in the
    report's order, from results {name: what the module measured}; whole:
    every part, into bench/."""
    names = [name for name, _ in parts]
    LINUX_BUILD.mkdir(parents=True, exist_ok=True)
    goals, sections, panels = [], [], []
    for name, module in parts:
        goals += module.goals(results[name])
        sections += module.section(results[name])
        if module.PANEL:
            label, cases = module.PANEL
            panels.append((label, cases, results[name]["timings"]))
    if "windows" in results:
        plot_windows(results["windows"]["timing"],
                     ROOT / "bench" / "results.png" if whole else LINUX_BUILD / "results-windows.png")
    linux_plot = "results-linux.png" if whole else "results-linux-%s.png" % "-".join(names)
    if panels:
        plot_linux(panels, (ROOT / "bench" if whole else LINUX_BUILD) / linux_plot)
    lines = ["# Benchmark results", ""] + machine_lines(names) + ["## Goals", ""] + goals + [""]
    if panels:
        lines += ["![time against window count, each desktop](%s)" % linux_plot, ""]
    lines += sections
    text = "\n".join(lines)
    if whole:
        (ROOT / "bench" / "results.md").write_text(text)
    else:
        (LINUX_BUILD / ("results-%s.md" % "-".join(names))).write_text(text)
    print(text)
