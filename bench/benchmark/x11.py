"""X11: frontly under openbox on Xvfb, started as the X11 tests start it,
against floors of ours (bench/floor_x11.cpp) and against wmctrl and
xdotool: with 10, 100 and 1000 windows of the tests' client; beside a panel
and a keep-above window (bench/panel_x11.cpp); and with the windows looked
for mapped first, in the middle and last."""

import subprocess

from . import report
import os
import statistics
import time

from .measuring import BEFORE, BENCH, FRONTLY, LINUX_BUILD, LINUX_ROUNDS, TITLE, Case, frontly_cases, grouped_instructions, \
    PAIR, add_cycle_timing, option_cases, run_once, start_cases, strace_counts, time_cases, waits, workspace_cases, \
    xtrace_counts
import processes  # the tests' own, on the path that measuring sets
import x11_env

COUNTS = (10, 100, 1000)
PANEL_COUNTS = (100, 1000)  # with the panel and the keep-above window
ORDER_COUNT = 1000  # with windows looked for mapped first, in the middle and last
FLOOR = "floor: list and titles"
# Run before each timed run: openbox has done what the run before asked.
SETTLE = [BENCH / "settle_x11"]
TARGET_CLASS = ("fbtarget", "FbTarget")  # the last window's, its own
PANEL = ("X11 (openbox)", ["frontly, last window", "frontly, no match", "floor: list", FLOOR, "wmctrl -a TITLE",
                           "xdotool search --name ^TITLE windowactivate"])

# Each frontly case with a goal at every N, and the floor that reads what it
# needs.
FLOORS = {"frontly, last window": FLOOR, "frontly, no match": FLOOR,
          "frontly -C (class)": "floor: list and classes",
          "frontly -C -T (class and title)": "floor: list, classes and titles"}
# The last window is on top of the stacking order while these run: each
# activating case brings it there.
CLASS_ON_TOP, ONE_CLASS = "frontly -C (class)", "floor: list and one class"
# The same floors that then activate the window, as frontly must.
ONE_CLASS_ACTIVATED = "floor: list, one class and activation"
FLOOR_ACTIVATED = "floor: list, titles and activation"
ACTIVATED_COUNTS = (10, 100)  # where the last window is held to the activating floor
# The windows looked for by where they were mapped: (where, title, class).
ORDER = (("first", "Fb Order first", ("fborderfirst", "FbOrderFirst")),
         ("middle", "Fb Order middle", ("fbordermiddle", "FbOrderMiddle")),
         ("last", "Fb Order last", ("fborderlast", "FbOrderLast")))


def floor_cases():
    floor = BENCH / "floor_x11"
    return [Case("floor: connect", [floor, "connect"]),
            Case("floor: connect and 20 round trips", [floor, "roundtrips"]),
            Case("floor: list", [floor, "list"]),
            Case(FLOOR, [floor, "titles"]),
            Case(FLOOR + " (again)", [floor, "titles"]),
            Case("floor: list and classes", [floor, "classes"]),
            Case("floor: list, classes and titles", [floor, "both"]),
            Case(ONE_CLASS, [floor, "top-class"]),
            Case(ONE_CLASS_ACTIVATED, [floor, "top-class-activate"]),
            Case(FLOOR_ACTIVATED, [floor, "titles-activate"])]


def cases(count, title):
    xdotool_step = 1 if count <= 10 else 5 if count <= 100 else 20
    return frontly_cases(title) + [
        Case("frontly -C (class)", [FRONTLY, "-C", TARGET_CLASS[1]], 1, activates=True),
        Case("frontly -C -T (class and title)", [FRONTLY, "-C", TARGET_CLASS[1], "-T", title], 1, activates=True),
    ] + before_cases(title) + workspace_cases(title) + option_cases() + start_cases() + floor_cases() + [
        Case("wmctrl -a TITLE", ["wmctrl", "-a", title], activates=True),
        Case("wmctrl -x -a CLASS", ["wmctrl", "-x", "-a", TARGET_CLASS[1]], activates=True),
        Case("xdotool search --name ^TITLE windowactivate", ["xdotool", "search", "--name", "^" + title,
                                                               "windowactivate"], 0, xdotool_step, activates=True),
    ]


def before_cases(title):
    """With BENCH_BEFORE, the earlier build's runs of the cases held to a
    floor, in the same rounds."""
    if not BEFORE:
        return []
    return [Case("before: frontly, last window", [BEFORE, title], 1),
            Case("before: frontly -C (class)", [BEFORE, "-C", TARGET_CLASS[1]], 1)]


def panel_cases(title):
    return frontly_cases(title) + [Case(FLOOR, [BENCH / "floor_x11", "titles"]),
                                   Case(FLOOR + " (again)", [BENCH / "floor_x11", "titles"])]


def order_cases(targets):
    """The cases of the windows of ORDER, and {case name: its window};
    targets: {where: window}."""
    cases, windows = [], {}
    for where, title, names in ORDER:
        ours = [Case("frontly, mapped %s" % where, [FRONTLY, title], 1, activates=True),
                Case("wmctrl -a TITLE, mapped %s" % where, ["wmctrl", "-a", title], activates=True),
                Case("frontly -C (class), mapped %s" % where, [FRONTLY, "-C", names[1]], 1, activates=True),
                Case("wmctrl -x -a CLASS, mapped %s" % where, ["wmctrl", "-x", "-a", names[1]], activates=True)]
        cases += ours
        windows.update((case.name, targets[where]) for case in ours)
    return cases + [Case(FLOOR, [BENCH / "floor_x11", "titles"]),
                    Case("floor: list and classes", [BENCH / "floor_x11", "classes"])], windows


# --- the desktop -------------------------------------------------------------------


def wait_managed(desktop, count):
    """Waits until openbox manages count clients, the keeper among them."""
    # openbox takes about a minute to manage a thousand new windows.
    managed = x11_env.wait_until(lambda: len(desktop.probe()["client_list"] or []) >= count, 600, 0.5)
    if not managed:
        raise RuntimeError("openbox did not manage %d windows" % count)


def map_windows(desktop, count):
    """A client with count windows: TITLE 0 .. TITLE count-2 from the test
    client's many-windows command, then the last one, which also has a
    WM_NAME (xdotool reads no other) and a class of its own. Returns
    (client, the last window) once openbox manages all of them."""
    client = desktop.client()
    client.windows(count - 1, TITLE)
    wait_managed(desktop, count)
    title = TITLE + str(count - 1)
    return client, client.window(net=title, name=title, cls=TARGET_CLASS)


def map_in_order(desktop, count):
    """A client with count windows, those of ORDER mapped first, in the
    middle and last, TITLE windows between them. Returns (client,
    {where: window})."""
    client = desktop.client()
    between = count - len(ORDER)
    batches = (between - between // 2, between // 2, 0)
    targets, mapped = {}, 1  # the keeper
    for (where, title, names), batch in zip(ORDER, batches):
        targets[where] = client.window(net=title, name=title, cls=names)
        if batch:
            client.windows(batch, TITLE)
        mapped += 1 + batch
        wait_managed(desktop, mapped)
    return client, targets


def close(desktop, client):
    client.close()
    x11_env.wait_until(lambda: len(desktop.probe()["client_list"] or []) <= 1, 120, 0.2)


def start_panel(desktop):
    """bench/panel_x11 on the desktop: returns (its process, the panel, the
    keep-above window) once openbox manages both."""
    process = processes.start([BENCH / "panel_x11"], env=desktop.env(), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    answer = process.stdout.readline().decode().split()
    if answer[:1] != ["ok"]:
        processes.stop(process)
        raise RuntimeError("panel_x11: %s" % " ".join(answer))
    return process, int(answer[1], 16), int(answer[2], 16)


def stop_panel(desktop, process, windows):
    process.stdin.close()
    processes.stop(process)
    process.stdout.close()
    x11_env.wait_until(lambda: not set(windows) & set(desktop.probe()["client_list"] or []), 30)


def activates(desktop, cases, windows):
    """Which activating cases leave their window active, each run once after
    the keeper window was made active; windows: {case name: its window}, or
    the one window of every case."""
    found = {}
    for case in (c for c in cases if c.activates):
        window = windows[case.name] if isinstance(windows, dict) else windows
        desktop.keeper_client.activate(desktop.keeper)
        run_once(case, desktop.env())
        found[case.name] = bool(x11_env.wait_until(lambda: desktop.probe()["active"] == window, 10))
    return found


# --- measuring ---------------------------------------------------------------------


def measure():
    desktop = x11_env.Desktop("openbox", LINUX_BUILD / "tests" / "x11", FRONTLY)
    result = {"timings": {}, "activates": {}, "on top": {}, "panel": {}, "panel seen": {}}
    try:
        for count in COUNTS:
            measure_window_count(desktop, count, result)
        result["order"] = measure_order(desktop, ORDER_COUNT)
        result["wait"] = measure_wait(desktop)
    finally:
        desktop.close()
    return result


def measure_window_count(desktop, count, result):
    """The cases at one N, then at the largest N where the time goes, and at
    the PANEL_COUNTS the same beside a panel and a keep-above window."""
    client, last = map_windows(desktop, count)
    try:
        title = TITLE + str(count - 1)
        timed = cases(count, title)
        result["activates"][count] = activates(desktop, timed, last)
        result["on top"][count] = desktop.probe()["stacking"][-1] == last
        result["timings"][count] = time_cases(timed, desktop.env(), settle=SETTLE)
        pair = [client.window(net=title, name=title) for title in PAIR]
        try:
            wait_managed(desktop, count + 3)
            add_cycle_timing(result["timings"][count], desktop.env())
        finally:
            for window in pair:
                client.destroy(window)
            x11_env.wait_until(lambda: not set(pair) & set(desktop.probe()["client_list"] or []), 30)
        print("x11, N = %d: %s" % (count, result["timings"][count].median))
        if count == COUNTS[-1]:
            result["costs"] = costs(desktop, timed, result["timings"][count])
        if count in PANEL_COUNTS:
            result["panel"][count], result["panel seen"][count] = measure_with_panel(desktop, count, last)
    finally:
        close(desktop, client)


def measure_with_panel(desktop, count, last):
    """The panel cases with the panel and keep-above window mapped, with
    what the activating cases left in front, and whether the keep-above
    window stayed above the last window."""
    process, panel, above = start_panel(desktop)
    try:
        timed = panel_cases(TITLE + str(count - 1))
        found = activates(desktop, timed, last)
        stacking = desktop.probe()["stacking"] or []
        still_above = {above, last} <= set(stacking) and stacking.index(above) > stacking.index(last)
        timing = time_cases(timed, desktop.env(), settle=SETTLE)
        print("x11 beside a panel, N = %d: %s" % (count, timing.median))
        return timing, (found, still_above)
    finally:
        stop_panel(desktop, process, (panel, above))


def measure_order(desktop, count):
    client, targets = map_in_order(desktop, count)
    try:
        timed, windows = order_cases(targets)
        found = activates(desktop, timed, windows)
        timing = time_cases(timed, desktop.env(), settle=SETTLE)
        print("x11 by mapping order, N = %d: %s" % (count, timing.median))
        return {"timing": timing, "activates": found}
    finally:
        close(desktop, client)


WAIT_ROUNDS = 10
WAIT_DELAY_MS = 1000


def measure_wait(desktop):
    """frontly --wait for the window of a program it starts, which maps it a
    second later (the X11 tests' late program, which notes the time): the
    time from the window's appearance to frontly's end, when it has brought
    the window forward, and frontly's processor time over its run."""
    late = LINUX_BUILD / "tests" / "x11" / "x11_testclient"
    latencies, loads = [], []
    for i in range(WAIT_ROUNDS):
        title = "Fb Late %d" % i
        said = desktop.folder / ("bench-late-%d" % i)
        desktop.keeper_client.activate(desktop.keeper)
        started = time.monotonic()
        run = subprocess.Popen([str(FRONTLY), "--wait=10", "-T", title, str(late), "--late", str(WAIT_DELAY_MS),
                                title.encode().hex(), str(said)], env=desktop.env(), stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(run.pid, 0)
        ended = time.monotonic()
        run.returncode = os.waitstatus_to_exitcode(status)
        fields = said.read_text().split()  # the process id, the window, when it was mapped
        window = int(fields[1], 16)
        front = bool(x11_env.wait_until(lambda: desktop.probe()["active"] == window, 10))
        processes.stop(int(fields[0]))
        if run.returncode != 2 or not front:
            raise RuntimeError("frontly --wait ended with %d, the late window %s" % (
                run.returncode, "in front" if front else "not in front"))
        latencies.append((ended - float(fields[2])) * 1000)
        loads.append((usage.ru_utime + usage.ru_stime) / (ended - started))
    return {"latency": latencies, "load": loads}


def costs(desktop, cases, timing):
    """Where the time of the slowest frontly case goes, at the largest N."""
    slowest = max(FLOORS, key=lambda name: report.ratio(timing, name, FLOORS[name]))
    floor = FLOORS[slowest]
    argv = {case.name: case.argv for case in cases}
    env = desktop.env()
    counts = {}
    for name in (slowest, floor):
        counts[name] = {"x": xtrace_counts(argv[name], env), "syscalls": strace_counts(argv[name], env),
                        "instructions": grouped_instructions(argv[name], env)}
    counts["frontly --version"] = {"instructions": grouped_instructions(argv["frontly --version"], env)}
    counts["floor: start and exit"] = {"instructions": grouped_instructions(argv["floor: start and exit"], env)}
    return {"case": slowest, "floor": floor, "counts": counts}


# --- the report ----------------------------------------------------------------------


def section(result):
    timings = result["timings"]
    lines = ["## Linux: X11 under openbox on Xvfb", "",
             "Median of %d interleaved runs of each command, in milliseconds, and its ratio to the floor that "
             "lists the clients and reads every title (`floor_x11 titles`), with N client windows of our test "
             "client (`TITLE 0` .. `TITLE N-1`, the last one looked for, with a class of its own) and the "
             "harness's keeper window, so N + 1 clients. Before each run, untimed, `settle_x11` waits until "
             "openbox has handled what the run before sent it. xdotool runs every fifth round at N = 100 and every "
             "twentieth at N = 1000 (the runs it had are in brackets). `floor: list and one class` reads the "
             "class of the window on top alone (`floor_x11 top-class`): the last window, which every activating "
             "case brings there; `floor: list, one class and activation` then asks openbox to activate it and "
             "waits for the server to read the request (a client that exits at once may have its last requests "
             "dropped by a busy server), which every activation costs; `floor: list, titles and activation` "
             "reads every title, then activates the last window the same way (`floor_x11 titles-activate`)."
             % LINUX_ROUNDS, ""]
    lines += report.table(timings, FLOOR)
    lines += ["", report.noise_line(timings, [("frontly, last window", "frontly, last window (again)"),
                                              (FLOOR, FLOOR + " (again)")]), "", report.CYCLE_NOTE, ""]
    lines += ["The peers match by other rules: `wmctrl -a` activates the first client, in the order of "
              "`_NET_CLIENT_LIST`, whose title contains the text (ASCII case ignored); `wmctrl -x -a` the first "
              "whose `instance.class` contains it; xdotool matches its regular expression against `WM_NAME` "
              "(not `_NET_WM_NAME`: the many windows carry only that, so only the last window's `WM_NAME` "
              "matches) of every window in the tree, and activates the first match. frontly compares a prefix "
              "(ASCII case ignored) of `_NET_WM_NAME`, else `WM_NAME`, of every client and activates the "
              "shortest, then the one in front.", ""]
    for count, found in result["activates"].items():
        lines.append(report.activation_line(count, found) + " On top of the stacking order afterwards: %s." % (
            "yes" if result["on top"][count] else "**no**"))
    lines += [""]
    lines += cost_lines(result["costs"], timings[COUNTS[-1]])
    lines += panel_section(result)
    lines += order_section(result["order"])
    lines += wait_section(result["wait"])
    return lines


def wait_section(wait):
    latency, load = wait["latency"], wait["load"]
    return ["### Waiting for a window: `frontly --wait`", "",
            "%d runs of `frontly --wait=10 -T TITLE x11_testclient --late %d ...`: the program frontly starts maps "
            "its window %d ms later and notes the time. The latency runs from that moment to frontly's end, with "
            "the window brought to the front (checked after each run); the load is frontly's processor time "
            "over its whole run, start and search included, as a share of one core. frontly waits on the X "
            "server's events." % (WAIT_ROUNDS, WAIT_DELAY_MS, WAIT_DELAY_MS), "",
            "| | median | worst |", "|---|---|---|",
            "| latency, ms | %.1f | %.1f |" % (statistics.median(latency), max(latency)),
            "| processor load, %% of a core | %.2f | %.2f |" % (100 * statistics.median(load), 100 * max(load)), ""]


def cost_lines(costs, t):
    case, floor = costs["case"], costs["floor"]
    counts = costs["counts"]
    rt = (t.median["floor: connect and 20 round trips"] - t.median["floor: connect"]) / 20
    connect = t.median["floor: connect"] - t.median["floor: start, linked with libxcb"]
    waits_case, waits_floor = waits(counts[case]["syscalls"]), waits(counts[floor]["syscalls"])
    beyond = ((t.median[case] - t.median["frontly --version"])
              - (t.median[floor] - t.median["floor: start, linked with libxcb"]))
    xc, xf = counts[case]["x"], counts[floor]["x"]
    lines = ["### Where the time goes: `%s` at N = %d" % (case, COUNTS[-1]), "",
             "The frontly case furthest from its floor (`%s`). Times from the medians above; a round trip is "
             "(`floor: connect and 20 round trips` - `floor: connect`) / 20; waits are the run's poll calls "
             "(strace), each a wait for the X server; requests and replies are counted by xtrace." % floor, "",
             "| | frontly | floor |", "|---|---|---|",
             "| requests | %d | %d |" % (xc["requests"], xf["requests"]),
             "| replies, errors | %d, %d | %d, %d |" % (xc["replies"], xc["errors"], xf["replies"], xf["errors"]),
             "| waits for the server | %d | %d |" % (waits_case, waits_floor),
             "| requests by kind | %s | %s |" % (kinds(xc), kinds(xf)), "",
             "| part of the run | ms |", "|---|---|"] + report.loading_lines(t) + [
             "| connection and authentication (`floor_x11 connect` - `floor_load_xcb`) | %.3f |" % connect,
             "| one round trip | %.4f |" % rt,
             "| the floor's list and reads, with the server's replies (`%s` - `floor_x11 connect`) | %.3f |" % (
                 floor, t.median[floor] - t.median["floor: connect"]),
             "| frontly beyond the floor ((`%s` - `frontly --version`) - (`%s` - `floor_load_xcb`)) | %.3f |" % (
                 case, floor, beyond),
             "| of which its %d waits more than the floor's, at a round trip each | %.3f |" % (
                 waits_case - waits_floor, (waits_case - waits_floor) * rt),
             "| of which the rest: its own work (see the instructions below) | %.3f |" % (
                 beyond - (waits_case - waits_floor) * rt),
             "| total, `%s` | %.3f |" % (case, t.median[case]),
             "| total, `%s` | %.3f |" % (floor, t.median[floor]), ""]
    lines += report.instruction_table({"`%s`" % case: counts[case]["instructions"],
                                       "`%s`" % floor: counts[floor]["instructions"],
                                       "`frontly --version`": counts["frontly --version"]["instructions"],
                                       "`floor_start`": counts["floor: start and exit"]["instructions"]})
    return lines + [""]


def kinds(x):
    return ", ".join("%s %d" % item for item in sorted(x["by request"].items(), key=lambda i: -i[1]))


def panel_section(result):
    columns = []
    for count, timing in result["panel"].items():
        columns += [("N = %d" % count, result["timings"][count]), ("N = %d, beside both" % count, timing)]
    names = list(next(iter(result["panel"].values())).median)
    lines = ["### Beside a panel and a keep-above window", "",
             "The same desktops with two windows more, as a desktop has them (`panel_x11`): a panel, mapped as "
             "a dock (`_NET_WM_WINDOW_TYPE_DOCK`) along the top edge with its strut, and a keep-above window "
             "(`_NET_WM_STATE_ABOVE`), so N + 3 clients. Median of %d interleaved runs, in milliseconds, and the "
             "ratio to `%s` of the same rounds; the columns without them are from the table above." % (
                 LINUX_ROUNDS, FLOOR), ""]
    lines += report.table(columns, FLOOR, names)
    lines += ["", report.noise_line(result["panel"], [("frontly, last window", "frontly, last window (again)"),
                                                      (FLOOR, FLOOR + " (again)")]), ""]
    for count, (found, still_above) in result["panel seen"].items():
        lines.append(report.activation_line(count, found) + " The keep-above window still above it: %s." % (
            "yes" if still_above else "**no**"))
    return lines + [""]


def order_section(order):
    t = order["timing"]
    lines = ["### Where the window was mapped: frontly against wmctrl at N = %d" % ORDER_COUNT, "",
             "A client maps the window looked for first, then half of the others, the second window looked "
             "for, the other half and the third, each with a title and a class of its own, so N + 1 clients "
             "with the keeper. wmctrl reads the clients in `_NET_CLIENT_LIST` order, the order of mapping, and "
             "stops at its first match: the window mapped first is its best case, the one mapped last its "
             "worst (the table above). frontly reads every client wherever its window is. Median of %d "
             "interleaved runs, in milliseconds, and the ratio to `%s`." % (LINUX_ROUNDS, FLOOR), ""]
    lines += report.table({ORDER_COUNT: t}, FLOOR)
    lines += ["", "| mapped | frontly | `wmctrl -a` | wmctrl / frontly | frontly -C | `wmctrl -x -a` | "
              "wmctrl -x / frontly -C |", "|---|---|---|---|---|---|---|"]
    for where, _, _ in ORDER:
        title, wmctrl = t.median["frontly, mapped " + where], t.median["wmctrl -a TITLE, mapped " + where]
        by_class, wmctrl_x = (t.median["frontly -C (class), mapped " + where],
                              t.median["wmctrl -x -a CLASS, mapped " + where])
        lines.append("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |" % (
            where, title, wmctrl, wmctrl / title, by_class, wmctrl_x, wmctrl_x / by_class))
    lines += ["", "Left its window active, each run once: %s." % ", ".join(
        "%s %s" % (name, "yes" if ok else "**no**") for name, ok in order["activates"].items()), ""]
    return lines


def goals(result):
    timings = result["timings"]
    lines = [report.at_most(1.10, report.worst_ratio(timings, name, floor),
                            "X11, `%s` at most 1.10 x `%s` at every N" % (name, floor))
             for name, floor in FLOORS.items()]
    lines.append(report.at_most(1.10, report.worst_ratio(result["panel"], "frontly, last window", FLOOR),
                                "X11 beside a panel and a keep-above window, `frontly, last window` at most 1.10 x "
                                "`%s` at N = %s" % (FLOOR, " and ".join("%d" % n for n in result["panel"]))))
    lines.append(report.at_most(1.10, report.ratio(timings[COUNTS[-1]], CLASS_ON_TOP, ONE_CLASS),
                                "X11, `%s` for the window on top at most 1.10 x `%s` at N = %d" % (
                                    CLASS_ON_TOP, ONE_CLASS, COUNTS[-1])))
    lines.append(report.at_most(1.10, report.ratio(timings[COUNTS[-1]], CLASS_ON_TOP, ONE_CLASS_ACTIVATED),
                                "X11, `%s` for the window on top at most 1.10 x `%s`, which also sends the activation "
                                "and waits for the server to read it, at N = %d" % (
                                    CLASS_ON_TOP, ONE_CLASS_ACTIVATED, COUNTS[-1])))
    lines.append(report.at_most(1.10, report.worst_ratio(timings, "frontly, last window", FLOOR_ACTIVATED,
                                                         ACTIVATED_COUNTS),
                                "X11, `frontly, last window` at most 1.10 x `%s` at N = %s" % (
                                    FLOOR_ACTIVATED, " and ".join("%d" % n for n in ACTIVATED_COUNTS))))
    if BEFORE:
        lines += ["- X11, the earlier build (BENCH_BEFORE) in the same rounds: %s" % "; ".join(
            "`-C` on top / `%s` %.3f, last window / `%s` %.3f at N = %d" % (
                ONE_CLASS_ACTIVATED, report.ratio(t, "before: frontly -C (class)", ONE_CLASS_ACTIVATED),
                FLOOR_ACTIVATED, report.ratio(t, "before: frontly, last window", FLOOR_ACTIVATED), n)
            for n, t in timings.items())]
    lines += report.workspace_goals("X11", timings)
    for count, factor in ((100, 2), (1000, 3)):
        if count in timings:
            r = report.ratio(timings[count], "wmctrl -a TITLE", "frontly, last window")
            lines.append(report.verdict(r >= factor, "X11, at least %d x faster than `wmctrl -a` at N = %d: %.2f x"
                                        % (factor, count, r)))
    t = result["order"]["timing"]
    lines.append("- X11, `wmctrl -a` against frontly by where the window was mapped, at N = %d (first: wmctrl's "
                 "best case): %s; `wmctrl -x -a` against `frontly -C`: %s" % (ORDER_COUNT, ", ".join(
                     "%.2f x %s" % (report.ratio(t, "wmctrl -a TITLE, mapped " + w, "frontly, mapped " + w), w)
                     for w, _, _ in ORDER), ", ".join(
                     "%.2f x %s" % (report.ratio(t, "wmctrl -x -a CLASS, mapped " + w,
                                                 "frontly -C (class), mapped " + w), w) for w, _, _ in ORDER)))
    if 1000 in timings:
        r = report.ratio(timings[1000], "xdotool search --name ^TITLE windowactivate", "frontly, last window")
        lines.append(report.verdict(r >= 100, "X11, at least 100 x faster than xdotool at N = 1000: %.0f x" % r))
    lines += report.option_goals("X11", timings, "floor: list, classes and titles")
    latency, load = max(result["wait"]["latency"]), max(result["wait"]["load"])
    lines.append(report.verdict(latency <= 100, "X11, `frontly --wait` from the window's appearance to its "
                                "activation at most 100 ms: worst %.1f ms" % latency))
    lines.append(report.verdict(load <= 0.05, "X11, `frontly --wait` at most 5 %% of a core while it waits: "
                                "worst %.2f %%" % (100 * load)))
    return lines
