"""Windows: both Frontly programs under Wine, with 10, 100 and 1000 extra
windows, against a program that only starts and one that enumerates the
windows and reads each one's class and title; and the search's own
instructions per window on the substitute desktop (callgrind)."""

import os
import re
import subprocess
import statistics
import time

from . import report
from .measuring import ROOT
from wine_env import TestDesktop, WineDesktop  # the tests' own, on the path that measuring sets

COUNTS = (10, 100, 1000)
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "60"))
COST_COUNTS = (1000, 10000)
COST_MODES = ("title", "other-class", "class-and-title")
FLOOR = "floor: enumerate and read"
PANEL = None  # the Windows part has a plot of its own, results.png


def cases(last_title):
    console = ROOT / "Source" / "Release" / "Frontly.exe"
    windowed = ROOT / "Source" / "Release Windowed" / "Frontly.exe"
    floors = ROOT / "build" / "windows" / "bench"
    return {
        "console, last window": [console, last_title],
        "console, no match": [console, "Fb-nomatch"],
        "windowed, last window": [windowed, last_title],
        "windowed, no match": [windowed, "Fb-nomatch"],
        "floor: start and exit": [floors / "floor_start.exe"],
        FLOOR: [floors / "floor_enumerate.exe"],
    }


def time_wine_cases(desktop, commands):
    """Median wall time of each command, the runs of all interleaved."""
    times = {name: [] for name in commands}
    names = list(commands)
    for _ in range(3):  # warm up
        for name in names:
            desktop.wine(commands[name])
    for round_number in range(ROUNDS):
        order = names[round_number % len(names):] + names[:round_number % len(names)]
        for name in order:
            start = time.perf_counter()
            desktop.wine(commands[name])
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) * 1000 for name, values in times.items()}


def measure_wine():
    desktop = WineDesktop(ROOT / "build" / "windows" / "bench-desktop", ROOT / "build" / "windows" / "tests" / "wine")
    desktop.start()
    results = {}
    try:
        for count in COUNTS:
            windows = [("normal", "FbBench", "Fb Bench %04d" % i) for i in range(count)]
            desk = TestDesktop(desktop, windows, name="bench%d" % count)
            assert len(desk.windows) == count
            try:
                results[count] = time_wine_cases(desktop, cases("Fb Bench %04d" % (count - 1)))
            finally:
                desk.close()
            print("N = %d: %s" % (count, ", ".join("%s %.1f ms" % kv for kv in results[count].items())))
    finally:
        desktop.stop()
    return results


def inclusive_costs(out_file):
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", "--auto=no", str(out_file)],
                          stdout=subprocess.PIPE,
                          text=True, check=True).stdout
    costs = {}
    for line in text.splitlines():
        match = re.match(r"\s*([\d,]+)\s+\([\d.]+%\)\s+\S*?(\w+)\(", line)
        if match and match.group(2) not in costs:
            costs[match.group(2)] = int(match.group(1).replace(",", ""))
    return costs


def measure_instructions():
    """Frontly's own instructions per window: the search callback without
    the substitute's reads, which stand for the platform."""
    results = {}
    out = ROOT / "build" / "host" / "callgrind.out"
    for mode in COST_MODES:
        for count in COST_COUNTS:
            subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=MatchWindowProc*", "--compress-strings=no",
                            "--callgrind-out-file=%s" % out, str(ROOT / "build" / "host" / "search_cost"),
                            mode, str(count)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            costs = inclusive_costs(out)
            own = costs.get("MatchWindowProc", 0) - costs.get("GetClassNameA", 0) - costs.get("GetWindowTextA", 0)
            results[(mode, count)] = (own, own / count, reads_per_window(out, count))
    out.unlink()
    return results


def reads_per_window(out_file, count):
    """How many class-name and title reads the search made a window."""
    reads = 0
    callee = ""
    for line in out_file.read_text().splitlines():
        if line.startswith("cfn="):
            callee = line
        elif line.startswith("calls=") and ("GetClassNameA" in callee or "GetWindowTextA" in callee):
            reads += int(line.split("=")[1].split()[0])
    return reads / count


def measure():
    instructions = measure_instructions()
    return {"instructions": instructions, "timing": measure_wine()}


def sizes():
    paths = {"console Frontly.exe": ROOT / "Source" / "Release" / "Frontly.exe",
             "windowed Frontly.exe": ROOT / "Source" / "Release Windowed" / "Frontly.exe",
             "floor_start.exe": ROOT / "build" / "windows" / "bench" / "floor_start.exe",
             "floor_enumerate.exe": ROOT / "build" / "windows" / "bench" / "floor_enumerate.exe"}
    return {name: path.stat().st_size for name, path in paths.items()}


def worst(result):
    """The worst ratio of a Frontly case to the enumerate-and-read floor."""
    timing = result["timing"]
    return max(row[name] / row[FLOOR] for row in timing.values() for name in row if not name.startswith("floor"))


def section(result):
    timing, instructions = result["timing"], result["instructions"]
    lines = ["## Windows: wall time under Wine", "",
             "%s on Xvfb. " % subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, text=True).stdout.strip() +
             "Median of %d interleaved runs of each command, in milliseconds, with N extra top-level windows "
             "(Wine's own windows come on top). The ratio is to the enumerate-and-read floor." % ROUNDS, "",
             "| case | " + " | ".join("N = %d" % n for n in timing) + " |",
             "|---|" + "---|" * len(timing)]
    for name in next(iter(timing.values())):
        cells = ["%.1f (%.3f)" % (row[name], row[name] / row[FLOOR]) for row in timing.values()]
        lines.append("| %s | %s |" % (name, " | ".join(cells)))
    lines += ["", "![time against window count](results.png)", "",
              "### Instructions per window on the substitute desktop", "",
              "Frontly's own instructions in the search callback (callgrind), without the reads of class names "
              "and titles, which stand for the platform.", "",
              "| query | N | instructions | per window | reads per window |", "|---|---|---|---|---|"]
    for (mode, count), (own, per_window, reads) in instructions.items():
        lines.append("| %s | %d | %d | %.1f | %.2f |" % (mode, count, own, per_window, reads))
    lines += ["", "### Sizes", "", "| file | bytes |", "|---|---|"]
    lines += ["| %s | %d |" % item for item in sizes().items()]
    lines += ["", "Worst ratio of a Frontly case to the enumerate-and-read floor: **%.3f**" % worst(result), ""]
    return lines


def goals(result):
    return [report.at_most(1.05, worst(result), "Windows, every case at most 1.05 x the enumerate-and-read floor")]
