"""A soak of frontly on one real desktop: thousands of runs, as a
run-or-raise key gives a session that stays up for weeks, against a few
dozen windows of which some are retitled, closed and opened all the time,
with some runs killed part way. Afterwards it checks what a user would
notice: every activation chose a window of its query, no run hung or died
of a signal it was not sent, and the desktop still runs and answers, with
the memory and descriptors it had, and on GNOME the extension holds what it
held.

    soak_test.py --frontly F --x11 DIR --client W --probe K
                 [--build DIR] [--extension DIR] [--runs N] [--seed S] DESKTOP

DESKTOP is openbox, xfwm4, sway, labwc, kwin or gnome; each is started by
its suite's own fixture. --runs defaults to FRONTLY_SOAK_RUNS, else 2,000.
The figures go to standard output, the last line as JSON.
"""

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# The suites' fixtures, imported where a desktop is started.
HERE = Path(__file__).resolve().parent
for suite in ("x11", "wayland", "gnome"):
    sys.path.insert(0, str(HERE.parent / suite))

ARGS = None
DEFAULT_RUNS = 2000
WARM_UP_RUNS = 150
# Windows that stay, retitled all the time, and windows that come and go:
# groups of each, every window's class and title prefix its group's.
STABLE_GROUPS, STABLE_WINDOWS = 6, 3
CHURN_GROUPS, CHURN_WINDOWS = 3, 3
CHURN_PAUSE = 0.01  # between two changes of the churner
RUN_TIMEOUT = 30.0  # seconds; --wait in the mix waits 1
KILL_SHARE = 0.1
KILL_SETTLE = 0.15  # seconds after a killed run before the next
# How long the desktop may take to show an activation that frontly asked
# for and exited: window managers act on the request after frontly is gone.
SHOW_SECONDS = 2.0
# Where the churner has moved the focus, the desktop gets this long to show
# the activation before the run is counted as excused.
EXCUSE_SECONDS = 0.2
# A compositor focuses a new window when it first shows it, and lists a
# closed one until it has unmanaged it: each may be a moment after the
# client's request has returned (GNOME Shell).
FOCUS_DELAY = 1.0
# What may differ between the two measurements of the desktop, taken with
# the same windows open after the warm-up and after the soak: descriptors
# not at all. Resident memory by what its allocator and caches move on
# their own (up to 7 MiB seen as KWin 5.27 warms up), and by
# what a desktop itself keeps of the windows it has managed: the churn is
# the same for every run, so that is a share of each run, measured at
# 20,000 runs and in runs of the churn alone (--churn-only), and allowed
# here at about twice that. GNOME Shell 43 keeps every D-Bus reply it
# sends from JavaScript (its own Eval's as much as the extension's), about
# a kilobyte a window listed: 44 KiB a run here.
RSS_MARGIN_KIB = 8 * 1024
# KWin 5.27 moves further as it warms up: 3.5 to 13 MiB in soaks of 2,000
# runs, and 7.6 MiB in all over 20,000, so none of it grows with the runs.
RSS_MARGIN_KWIN_5_KIB = 24 * 1024
RSS_MARGIN_SHARE = 0.03
RSS_PER_RUN_KIB = {"openbox": 4, "xfwm4": 0.5, "kwin 5": 1, "gnome 43": 64, "gnome": 1.5}
SETTLE_SECONDS = 10.0
DESCRIPTOR_SECONDS = 10.0


def group_class(group):
    return "soak.%s" % group


def group_title(group):
    return "Soak %s-" % group


def texts(window):
    """(title, class) as str of a window given as (title, class) in bytes
    or str; None for none."""
    return window and tuple(part.decode("utf-8", "replace") if isinstance(part, bytes) else part or ""
                            for part in window)


def in_group(window, group):
    """Whether a window given as (title, class) is one of group's: by its
    class, which never changes, and its title's prefix, which retitling
    keeps."""
    if not window:
        return False
    title, cls = texts(window)
    return cls == group_class(group) and title.startswith(group_title(group))


def status_of(pid):
    """(resident KiB, open descriptors) of a process."""
    rss = 0
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1])
    return rss, len(os.listdir("/proc/%d/fd" % pid))


def descriptors(pid):
    """What a process's descriptors are open on, sorted, sockets and pipes
    without their numbers."""
    targets = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        targets.append(target.split(":[")[0] if ":[" in target else target)
    return sorted(targets)


# --- the desktops, each through its suite's fixture ---

class X11Desktop:
    """An Xvfb display with openbox or xfwm4 (tests/x11/x11_env.py); the
    churner maps with the test client, and a second client flickers
    unfocusable windows every few milliseconds."""

    def __init__(self, wm):
        import x11_env
        self.desktop = x11_env.Desktop(wm, ARGS.x11, ARGS.frontly)
        self.hexed = x11_env.hexed
        self.client = self.desktop.client()
        self.flicker = self.desktop.client()
        self.frontly = ARGS.frontly

    def env(self):
        return self.desktop.env()

    def servers(self):
        """{name: pid} of what is measured: the window manager and the X server."""
        return {self.desktop.wm: self.desktop.servers[-1].pid, "Xvfb": self.desktop.xvfb.pid}

    def map(self, title, cls):
        return self.client.window(net=title, cls=(cls, cls))

    def retitle(self, window, title):
        self.client.command("title", "0x%x" % window, self.hexed(title))

    def close(self, window):
        self.client.destroy(window)

    def flickering(self, on):
        self.flicker.churn("Soak flicker" if on and not ARGS.no_churn else None)

    def per_run_kib(self, server):
        return RSS_PER_RUN_KIB.get(server, 0)

    def margin_kib(self, server):
        return RSS_MARGIN_KIB

    def focused(self):
        """(title, class) of the active window, as xprop reads them."""
        active = self.desktop.probe()["active"]
        if not active:
            return None
        props = subprocess.run(["xprop", "-id", str(active), "-notype", "_NET_WM_NAME", "WM_CLASS"], env=self.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30).stdout.decode()
        fields = dict(line.split(" = ", 1) for line in props.splitlines() if " = " in line)
        title = json.loads(fields.get("_NET_WM_NAME", '""'))
        cls = json.loads("[%s]" % fields.get("WM_CLASS", ""))
        return title, cls[0] if cls else ""

    def answers(self):
        check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
        return check.returncode == 0 and b"window id" in check.stdout and bool(self.desktop.probe()["wm"])

    def stop(self):
        for client in (self.flicker, self.client):
            client.close()
        self.desktop.close()


class WaylandDesktop:
    """sway or labwc (tests/wayland/wayland_test.py) or KWin with frontly's
    desktop entry (tests/wayland/kwin_test.py); the churner is the suites'
    xdg-shell client."""

    def __init__(self, name):
        import wayland_test
        self.wayland_test = wayland_test
        wayland_test.ARGS = argparse.Namespace(client=ARGS.client, probe=ARGS.probe, build=ARGS.build,
                                               frontly=ARGS.frontly)
        self.work = tempfile.TemporaryDirectory(prefix="frontly-soak-%s-" % name)
        if name == "kwin":
            import kwin_test
            self.compositor = kwin_test.Kwin(self.work.name)
        else:
            self.compositor = {"sway": wayland_test.Sway, "labwc": wayland_test.Labwc}[name](self.work.name)
        self.name = name
        try:
            self.compositor.start()
        except BaseException:
            self.compositor.stop()
            raise
        self.frontly = str(getattr(self.compositor, "frontly", None) or ARGS.frontly)
        self.client = wayland_test.Client(self.compositor.env)

    def env(self):
        return self.compositor.env

    def servers(self):
        return {self.name: self.compositor.process.pid}

    def map(self, title, cls):
        (window,) = self.client.map([self.wayland_test.Window(title, cls)])
        return window

    def retitle(self, window, title):
        self.client.send(["title %d %s" % (window, title.encode().hex())])
        self.client.sync()

    def close(self, window):
        self.client.close(window)

    def flickering(self, on):
        pass

    def versioned(self, server):
        """The server's name, with KWin's major version: "kwin 5"."""
        if server == "kwin":
            # Debian's version, as 4:5.27.5-3: its binary runs only with a
            # capability, which the suite's copy of it has not.
            version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "kwin-wayland"], capture_output=True,
                                     text=True).stdout
            server = "kwin " + version.split(":")[-1].split(".")[0]
        return server

    def per_run_kib(self, server):
        return RSS_PER_RUN_KIB.get(self.versioned(server), 0)

    def margin_kib(self, server):
        return RSS_MARGIN_KWIN_5_KIB if self.versioned(server) == "kwin 5" else RSS_MARGIN_KIB

    def focused(self):
        return self.compositor.focused()

    def answers(self):
        if self.name == "sway":
            version = subprocess.run(["swaymsg", "-s", self.compositor.ipc, "-t", "get_version"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            return version.returncode == 0
        if self.name == "kwin":
            return self.compositor.alive() and self.compositor.probe_status() == 0
        return self.compositor.process.poll() is None and self.compositor.toplevels() is not None

    def stop(self):
        self.client.stop()
        self.compositor.stop()
        self.work.cleanup()


class GnomeDesktop:
    """A headless GNOME Shell with the Frontly extension (tests/gnome/shell.py);
    the churner is the Wayland suites' client."""

    def __init__(self):
        import shell
        import wayland_test
        self.log = tempfile.NamedTemporaryFile(prefix="frontly-soak-gnome-", suffix=".log", delete=False)
        self.shell = shell.Shell(ARGS.extension, self.log.name)
        try:
            self.shell.start()
        except BaseException:
            self.shell.stop()
            raise
        self.shell.animations(True)
        wayland_test.ARGS = argparse.Namespace(client=ARGS.client)
        self.wayland_test = wayland_test
        self.client = wayland_test.Client(self.shell.env())
        self.frontly = ARGS.frontly

    def env(self):
        return self.shell.env()

    def servers(self):
        return {"gnome-shell": self.shell.processes[-1].pid}

    map = WaylandDesktop.map
    retitle = WaylandDesktop.retitle
    close = WaylandDesktop.close
    flickering = WaylandDesktop.flickering

    def per_run_kib(self, server):
        version = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True).stdout.split()
        return RSS_PER_RUN_KIB.get("gnome " + version[-1].split(".")[0], RSS_PER_RUN_KIB["gnome"])

    def margin_kib(self, server):
        return RSS_MARGIN_KIB

    def focused(self):
        state = self.shell.state()
        for window in state["windows"]:
            if window["id"] == state["focus"]:
                return window["title"], window["wmClass"]
        return None

    def answers(self):
        return self.shell.processes[-1].poll() is None and self.shell.eval("40 + 2") == 42

    def settle(self):
        """The Shell's JavaScript heap grows until its collector runs: both
        measurements are taken after a full collection."""
        for _ in range(2):
            self.shell.eval("imports.system.gc()")
            time.sleep(0.5)

    def extension_counts(self):
        """{signals, waits, sources} that the extension holds (its
        debugCounts())."""
        return self.shell.extension_counts()

    def stop(self):
        self.client.stop()
        self.shell.stop()
        os.unlink(self.log.name)


def start_desktop(name):
    if name in ("openbox", "xfwm4"):
        return X11Desktop(name)
    if name == "gnome":
        return GnomeDesktop()
    return WaylandDesktop(name)


# --- the churner ---

class Churner(threading.Thread):
    """Retitles the stable windows and closes and reopens the churning ones,
    one change every few milliseconds, logging what it did and when. While
    a run is checked, it maps nothing (the gate), so that only a window
    mapped during the run itself can have taken the focus from it."""

    def __init__(self, desktop, rng):
        super().__init__(daemon=True)
        self.desktop, self.rng = desktop, rng
        self.gate = threading.Lock()
        self.lock = threading.Lock()
        self.running = threading.Event()
        self.quit = False
        self.failure = None
        self.serial = 0
        self.stable = {}  # window: group
        self.churning = {}  # window: group
        self.mapped = {}  # serial: (when the window that its title names was mapped, its group)
        self.windows = {}  # window: its serial
        self.closed = []  # (when, group) of each window closed
        self.changes = {"retitled": 0, "closed": 0, "opened": 0}
        for g in range(STABLE_GROUPS):
            for _ in range(STABLE_WINDOWS):
                self.stable[self._map("s%d" % (g + 1))] = "s%d" % (g + 1)

    def _title(self, group, window=None):
        """A new title for group's window (None: one about to be mapped);
        its serial tells the window's age."""
        self.serial += 1
        self.mapped[self.serial] = self.mapped[self.windows[window]] if window else (time.monotonic(), group)
        if window:
            self.windows[window] = self.serial
        return "%s%d %s" % (group_title(group), self.serial, "x" * self.rng.randrange(40))

    def _map(self, group):
        title = self._title(group)
        window = self.desktop.map(title, group_class(group))
        self.windows[window] = self.serial
        return window

    def run(self):
        try:
            while not self.quit:
                if not self.running.wait(0.1):
                    continue
                with self.lock:
                    self.step()
                time.sleep(CHURN_PAUSE)
        except Exception as error:  # reported by the soak
            self.failure = error

    def step(self):
        choice = self.rng.random()
        missing = [(g, n) for g, n in self._churn_counts().items() if n < CHURN_WINDOWS]
        if missing and choice < 0.4:
            with self.gate:
                window = self._map(missing[0][0])
                self.churning[window] = missing[0][0]
            self.changes["opened"] += 1
        elif self.churning and choice < 0.6:
            window = self.rng.choice(list(self.churning))
            self.closed.append((time.monotonic(), self.churning.pop(window)))
            self.desktop.close(window)
            self.changes["closed"] += 1
        else:
            window, group = self.rng.choice(list(self.stable.items()) + list(self.churning.items()))
            self.desktop.retitle(window, self._title(group, window))
            self.changes["retitled"] += 1

    def _churn_counts(self):
        counts = {"c%d" % (g + 1): 0 for g in range(CHURN_GROUPS)}
        for group in self.churning.values():
            counts[group] += 1
        return counts

    def pause(self, close_churning):
        """Stops the changes; with close_churning, closes the windows that
        come and go, so that the stable ones alone are open."""
        self.running.clear()
        with self.lock:
            if close_churning:
                for window, group in list(self.churning.items()):
                    self.closed.append((time.monotonic(), group))
                    self.desktop.close(window)
                    self.changes["closed"] += 1
                self.churning = {}

    def resume(self):
        if not ARGS.no_churn:
            self.running.set()

    def mapped_since(self, start, window):
        """Whether the window given as (title, class) is one the churner
        mapped since start."""
        serial = window and texts(window)[0].partition("-")[2].partition(" ")[0]
        return bool(serial and serial.isdigit() and self.mapped.get(int(serial), (0, None))[0] >= start)

    def group_mapped_since(self, start, group):
        return any(when >= start and g == group for when, g in list(self.mapped.values()))

    def closed_since(self, start, group=None):
        """Whether the churner closed a window of group (None: any) since start."""
        return any(t >= start and group in (g, None) for t, g in list(self.closed))


# --- the runs ---

MODES = ["plain", "class", "cycle", "toggle", "list", "json", "wait"]
WEIGHTS = [25, 15, 15, 10, 10, 10, 5]


def arguments(mode, group):
    """frontly's arguments for one run of mode on group."""
    title, cls = group_title(group), group_class(group)
    return {"plain": [title, "true"], "class": ["-C", cls, "true"], "cycle": ["--cycle", "-C", cls, "true"],
            "toggle": ["--toggle", title, "true"], "list": ["--list", title], "json": ["--list", "--json", "-C", cls],
            "wait": ["--wait=1", "-C", cls]}[mode]


class Soak:
    def __init__(self, desktop, runs, seed):
        self.desktop, self.runs = desktop, runs
        self.rng = random.Random(seed)
        self.lasting = {}  # mode: how long its runs last, on average
        self.descriptors = []  # {server: what its descriptors are on} at each measurement
        self.churner = Churner(desktop, random.Random(seed + 1))
        self.figures = {"runs": 0, "killed": 0, "signals_late": 0, "activations": 0, "verified": 0,
                        "excused_by_churn": 0, "toggled_away": 0, "launched": 0, "wrong": [], "failures": [],
                        "statuses": {}}

    def groups(self, mode):
        stable = ["s%d" % (g + 1) for g in range(STABLE_GROUPS)]
        churning = ["c%d" % (g + 1) for g in range(CHURN_GROUPS)]
        return churning if mode == "wait" else stable + churning

    def one_run(self, number):
        mode = self.rng.choices(MODES, WEIGHTS)[0]
        group = self.rng.choice(self.groups(mode))
        args = arguments(mode, group)
        kill = self.rng.choice([signal.SIGKILL, signal.SIGTERM]) if self.rng.random() < KILL_SHARE else None
        start = time.monotonic()
        before = self.desktop.focused() if mode == "toggle" else None
        launched = time.monotonic()
        process = subprocess.Popen([self.desktop.frontly] + args, env=self.desktop.env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if kill:
            # At any moment of a run as long as this mode's runs last here.
            time.sleep(self.rng.uniform(0, 0.8 * self.lasting.get(mode, 0.005)))
            process.send_signal(kill)
        try:
            out, err = process.communicate(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            return self.fail(number, args, "hung past %d s" % RUN_TIMEOUT)
        status = process.returncode
        self.figures["runs"] += 1
        if not kill:
            self.lasting[mode] = 0.9 * self.lasting.get(mode, 0.005) + 0.1 * (time.monotonic() - launched)
        key = "%s %s" % (mode, status)
        self.figures["statuses"][key] = self.figures["statuses"].get(key, 0) + 1
        if status < 0:
            if kill and -status == kill:
                self.figures["killed"] += 1
                # What it asked for may reach the desktop after it died, as
                # it may when a key binding's run is killed: the next press
                # comes once that has landed.
                time.sleep(KILL_SETTLE)
                return
            return self.fail(number, args, "ended by signal %d, which it was not sent" % -status)
        if kill:
            self.figures["signals_late"] += 1
        if status == 3 or (status not in (0, 1, 2)):
            return self.fail(number, args, "status %d: %r" % (status, err))
        if mode in ("list", "json"):
            return self.check_listing(number, args, mode, group, status, out)
        if status == 2:
            self.figures["launched"] += 1
        if status == 1:
            self.check_activation(number, args, mode, group, start, before)

    def fail(self, number, args, what):
        self.figures["failures"].append("run %d (%s): %s" % (number, " ".join(args), what))

    def check_listing(self, number, args, mode, group, status, out):
        """A listing lists its query's windows alone, in its own format."""
        if status not in (0, 1) or (status == 0) != (out in (b"", b"[]\n")):
            return self.fail(number, args, "listing status %d with %r" % (status, out[:200]))
        if mode == "json":
            rows = [(o["title"], (o["classes"] or [""])[0]) for o in json.loads(out or b"[]")]
        else:
            rows = [(line.split(b"\t")[3], line.split(b"\t")[2].split(b",")[0]) for line in out.splitlines()]
        for row in rows:
            title = row[0].decode("utf-8", "replace") if isinstance(row[0], bytes) else row[0]
            if not title.startswith(group_title(group)):
                return self.fail(number, args, "listed %r" % (row,))

    def check_activation(self, number, args, mode, group, start, before):
        """The window in front is one of the query's, once the desktop has
        acted on frontly's request; else the run is excused only when the
        churner did what moved the focus: mapped the window that now has
        it, or closed one of the group's, as the run began or since. A toggle
        may have minimised the group's window that was in front, or one
        that came to the front as the run began: mapped by the churner, or
        given the focus when it closed the window that had it."""
        self.figures["activations"] += 1
        with self.churner.gate:
            checked = time.monotonic()
            while True:
                focused = self.desktop.focused()
                if in_group(focused, group):
                    self.figures["verified"] += 1
                    return
                excused = (self.churner.closed_since(start - FOCUS_DELAY, group) or
                           self.churner.mapped_since(start - FOCUS_DELAY, focused))
                waited = time.monotonic() - checked
                if waited > SHOW_SECONDS or (waited > EXCUSE_SECONDS and excused):
                    break
                time.sleep(0.01)
        if mode == "toggle" and (in_group(before, group) or
                                 self.churner.group_mapped_since(start - FOCUS_DELAY, group) or
                                 self.churner.closed_since(start - FOCUS_DELAY)):
            self.figures["toggled_away"] += 1
        elif excused:
            self.figures["excused_by_churn"] += 1
        else:
            self.figures["wrong"].append("run %d (%s): %r in front, %r before" % (number, " ".join(args), focused,
                                                                                before))

    def measure(self, before=None):
        """{server: (RSS KiB, descriptors)} with the churning windows closed,
        once the descriptors have settled; given the measurement before,
        also waiting up to DESCRIPTOR_SECONDS for descriptors above it to
        close, since a compositor holds eventfds and timers for a moment
        after its clients have gone, where a leak stays."""
        self.churner.pause(close_churning=True)
        self.desktop.flickering(False)
        time.sleep(1.0)
        getattr(self.desktop, "settle", lambda: None)()
        deadline = time.monotonic() + SETTLE_SECONDS
        last = None
        while time.monotonic() < deadline:
            now = {name: status_of(pid) for name, pid in self.desktop.servers().items()}
            if now == last or (last and all(now[n][1] == last[n][1] for n in now)):
                break
            last = now
            time.sleep(0.5)
        deadline = time.monotonic() + DESCRIPTOR_SECONDS
        while before and any(now[n][1] > before[n][1] for n in now) and time.monotonic() < deadline:
            time.sleep(0.5)
            now = {name: status_of(pid) for name, pid in self.desktop.servers().items()}
        counts = getattr(self.desktop, "extension_counts", lambda: None)()
        self.descriptors.append({name: descriptors(pid) for name, pid in self.desktop.servers().items()})
        return now, counts

    def soak(self):
        self.churner.start()
        self.desktop.flickering(True)
        self.churner.resume()
        for number in range(WARM_UP_RUNS):
            self.one_run(-1 - number)
        warm = self.figures
        self.figures = dict(warm, runs=0, killed=0, signals_late=0, activations=0, verified=0, excused_by_churn=0,
                            toggled_away=0, launched=0, statuses={})
        before, counts_before = self.measure()
        self.desktop.flickering(True)
        self.churner.resume()
        if ARGS.churn_only:
            time.sleep(ARGS.churn_only)
        for number in range(0 if ARGS.churn_only else self.runs):
            self.one_run(number)
            if self.churner.failure:
                raise self.churner.failure
        after, counts_after = self.measure(before)
        self.churner.quit = True
        self.churner.join()
        return before, after, counts_before, counts_after


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--frontly", "--client", "--probe"):
        parser.add_argument(option, required=True)
    parser.add_argument("--x11", required=True, help="the build folder of tests/x11, with its client and probe")
    parser.add_argument("--build", help="the build folder of tests/wayland, for KWin's install")
    parser.add_argument("--extension", help="the Frontly extension folder the GNOME Shell runs")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("FRONTLY_SOAK_RUNS") or DEFAULT_RUNS))
    parser.add_argument("--churn-only", type=float, metavar="SECONDS",
                        help="no frontly after the warm-up: the churn alone for SECONDS, for what the desktop's "
                             "memory does without frontly")
    parser.add_argument("--no-churn", action="store_true", help="the stable windows alone, never changed")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("desktop", choices=["openbox", "xfwm4", "sway", "labwc", "kwin", "gnome"])
    ARGS = parser.parse_args()
    started = time.monotonic()
    desktop = start_desktop(ARGS.desktop)
    problems = []
    try:
        soak = Soak(desktop, ARGS.runs, ARGS.seed)
        before, after, counts_before, counts_after = soak.soak()
        fresh = subprocess.run([desktop.frontly, "--list", "--json"], env=desktop.env(), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
        answers = desktop.answers()
    finally:
        desktop.stop()
    figures = soak.figures
    if fresh.returncode != 1 or len(json.loads(fresh.stdout)) < STABLE_GROUPS * STABLE_WINDOWS:
        problems.append("a fresh frontly --list --json: status %d, %r" % (fresh.returncode, fresh.stderr))
    if not answers:
        problems.append("%s no longer answers" % ARGS.desktop)
    for name in before:
        (rss0, fds0), (rss1, fds1) = before[name], after[name]
        if fds1 > fds0:
            opened = [t for t in soak.descriptors[-1][name]]
            for target in soak.descriptors[0][name]:
                if target in opened:
                    opened.remove(target)
            problems.append("%s holds %d descriptors, %d before; more of: %s" % (name, fds1, fds0, opened))
        allowed = max(desktop.margin_kib(name), rss0 * RSS_MARGIN_SHARE) + desktop.per_run_kib(name) * figures["runs"]
        if rss1 - rss0 > allowed:
            problems.append("%s grew from %d KiB to %d KiB, more than the %d KiB allowed" % (name, rss0, rss1,
                                                                                             allowed))
    if ARGS.desktop == "gnome" and (counts_before is None or counts_before != counts_after):
        problems.append("the extension holds %r, %r before" % (counts_after, counts_before))
    problems += figures["failures"] + figures["wrong"]
    result = {"desktop": ARGS.desktop, "seed": ARGS.seed, "runs": figures["runs"], "killed": figures["killed"],
              "signals_late": figures["signals_late"], "activations": figures["activations"],
              "verified": figures["verified"], "excused_by_churn": figures["excused_by_churn"],
              "toggled_away": figures["toggled_away"], "launched": figures["launched"],
              "wrong": len(figures["wrong"]), "failures": len(figures["failures"]), "churn": soak.churner.changes,
              "servers": {name: {"before": before[name], "after": after[name]} for name in before},
              "extension": {"before": counts_before, "after": counts_after}, "statuses": figures["statuses"],
              "seconds": round(time.monotonic() - started)}
    for problem in problems[:50]:
        print("soak: " + problem)
    print(json.dumps(result))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
