"""End-to-end tests of frontly on a real headless KWin, which lets a program
manage windows as a Plasma session does: only when a desktop entry names
it. frontly reaches it through the entry it installs.

    kwin_test.py --build DIR --frontly PATH --target PATH --client PATH --probe PATH SUITE [CASE...]

DIR is the build folder of tests/wayland, two below the CMake build folder
that is installed; PATH of --frontly is the build tree's frontly. SUITE is
Kwin (the cases every compositor gets, on frontly installed into a
temporary prefix, and KWin's own) or KwinEntry (the desktop entry as
installed and packaged, and what KWin tells a frontly that it does not
name). Every case checks what KWin shows afterwards, through our probe.
"""

import argparse
import configparser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import wayland_test
from wayland_test import Cases, Client, Compositor, Window, processes, wait_for

KDE_ACTIVE, KDE_MINIMIZED, KDE_MAXIMIZED, KDE_ON_ALL_DESKTOPS = 1, 2, 4, 0x40
# KWin's virtual desktops, in its order, as its configuration names them.
DESKTOPS = ["0f5e2a10-1111-4c4e-9f00-00000000000%d" % n for n in range(1, 5)]
KWINRC = "[Desktops]\nNumber=%d\nRows=1\n%s" % (len(DESKTOPS), "".join(
    "Id_%d=%s\nName_%d=Desktop %d\n" % (n, id, n, n) for n, id in enumerate(DESKTOPS, 1)))
# KWin 6 finds desktop entries only through an applications menu, which a
# session's desktop provides and a bare KWin has none of.
APPLICATIONS_MENU = """<Menu><Name>Applications</Name><DefaultAppDirs/><Include><All/></Include></Menu>
"""
PREFIX = None  # where main installed frontly for the suites; None: each KWin installs its own
BUILD_FRONTLY = None  # the build tree's frontly, which KWin must refuse


def cmake_build():
    """The CMake build folder whose install the tests use."""
    return Path(wayland_test.ARGS.build).resolve().parents[1]


def install(prefix, destdir=None):
    """Installs the build into prefix, staged under destdir when given."""
    env = dict(os.environ, DESTDIR=str(destdir)) if destdir else None
    subprocess.run(["cmake", "--install", str(cmake_build()), "--prefix", str(prefix)], env=env, check=True,
                   stdout=subprocess.DEVNULL)


def desktop_entry(path):
    """The [Desktop Entry] group of a desktop entry file, as a dict."""
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read_string(Path(path).read_text())
    return dict(parser["Desktop Entry"])


class Kwin(Compositor):
    """A headless KWin that lets programs manage windows as a Plasma session
    does: those that desktop entries in its XDG_DATA_DIRS name. frontly is
    installed (cmake --install) into prefix, whose share/ is among them:
    the given one, else PREFIX, else work/prefix; self.frontly is the
    installed program once started. trusted: other programs to give entries
    of their own; our probe always has one, and so does this Python, which
    KWin sees as the client when a case reaches it through a HoldingProxy."""

    name = "kwin"

    def __init__(self, work, prefix=None, trusted=()):
        super().__init__(work)
        self.prefix = Path(prefix) if prefix else PREFIX
        self.trusted = [wayland_test.ARGS.probe, sys.executable] + [str(p) for p in trusted]
        self.frontly = None

    def start(self):
        if self.prefix is None:
            self.prefix = self.work / "prefix"
            install(self.prefix)
        self.frontly = self.prefix / "bin" / "frontly"
        entries = self.work / "trusted" / "applications"
        entries.mkdir(parents=True)
        # Debian ships an entry for its Python (python3.X.desktop), which KWin
        # would read as often as ours: one of the same name earlier in
        # XDG_DATA_DIRS hides it.
        python = os.path.realpath(sys.executable)
        for number, program in enumerate(map(os.path.realpath, self.trusted)):
            # Programs of one name (two builds of frontly) get entries apart.
            name = os.path.basename(program) if program == python else "trusted-%d-%s" % (number, os.path.basename(program))
            (entries / (name + ".desktop")).write_text(
                "[Desktop Entry]\nType=Application\nName=trusted\nNoDisplay=true\nExec=%s\n"
                "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management,org_kde_plasma_virtual_desktop_management\n"
                % program)
        menus = self.work / "config" / "menus"
        menus.mkdir(parents=True)
        (menus / "applications.menu").write_text(APPLICATIONS_MENU)
        (self.work / "config" / "kwinrc").write_text(KWINRC)
        self.socket_name = "frontly-kwin"
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
               "HOME": str(self.work), "XDG_CONFIG_HOME": str(self.work / "config"),
               "XDG_DATA_DIRS": "%s:%s:/usr/share" % (self.prefix / "share", self.work / "trusted")}
        args = ["--virtual", "--no-lockscreen", "--socket", self.socket_name]
        binary = shutil.which("kwin_wayland")
        try:
            self.process = processes.start([binary] + args, log=self.log, env=env)
        except PermissionError:
            # The binary carries a file capability that this sandbox cannot
            # grant; a copy under the same name runs. Suites that start at
            # the same time share it, so it appears whole or not at all.
            copy = Path(wayland_test.ARGS.build) / "kwin" / "kwin_wayland"
            if not copy.exists():
                copy.parent.mkdir(exist_ok=True)
                partial = copy.with_name("%s.%d" % (copy.name, os.getpid()))
                shutil.copy(binary, partial)
                os.replace(partial, copy)
            self.process = processes.start([copy] + args, log=self.log, env=env)
        wait_for(lambda: (self.runtime / self.socket_name).exists() and self.probe_status() == 0, what="KWin")
        # The version of window management that the probe binds: 11 where
        # KWin offers less than 17, else KWin's own, up to 20.
        self.version = self.listing()[2]

    def alive(self):
        """Whether the process runs; after a crash KWin's may linger without
        answering, which probe_status tells."""
        return self.process.poll() is None

    def probe_status(self):
        return subprocess.run([wayland_test.ARGS.probe], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode

    def listing(self):
        """([(state, app id, title)] from the top of the stacking order
        down, then the windows it leaves out; the number of windows in the
        stacking order; the version bound), or None when KWin dropped the
        probe."""
        result = subprocess.run([wayland_test.ARGS.probe], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        if result.returncode != 0:
            return None
        rows, stacked, version = [], 0, 0
        for line in result.stdout.decode().splitlines():
            fields = line.split()
            if fields[0] == "window":
                rows.append((int(fields[2]), bytes.fromhex(fields[3].strip("-")),
                             bytes.fromhex(fields[4].strip("-"))))
            elif fields[0] == "windows":
                stacked, version = int(fields[2]), int(fields[3])
        return rows, stacked, version

    def desktops(self):
        """(the desktops' ids in KWin's order, the current one's id,
        {title: (the ids of its desktops, on all desktops)}) as KWin tells
        our probe."""
        result = subprocess.run([wayland_test.ARGS.probe], env=self.env, stdout=subprocess.PIPE, check=True)
        order, current, windows = [], None, {}
        for line in result.stdout.decode().splitlines():
            fields = line.split()
            if fields[0] == "desktop":
                order.append(fields[3])
                current = fields[3] if fields[2] == "1" else current
            elif fields[0] == "window":
                windows[bytes.fromhex(fields[4].strip("-"))] = (
                    tuple(sorted(fields[5].split(","))) if fields[5] != "-" else (),
                    bool(int(fields[2]) & KDE_ON_ALL_DESKTOPS))
        return order, current, windows

    def move(self, title, desktop):
        """Puts the windows so titled on that desktop alone, or with None on
        every desktop, through our probe."""
        subprocess.run([wayland_test.ARGS.probe, "move", title.hex(), desktop or "-"], env=self.env, check=True)

    def switch(self, desktop):
        subprocess.run([wayland_test.ARGS.probe, "switch", desktop], env=self.env, check=True)

    def probe(self):
        """[(state, app id, title)] from the top of the stacking order down;
        None when KWin dropped the probe."""
        listing = self.listing()
        return listing and listing[0]

    def focused(self):
        for state, app_id, title in self.probe() or []:
            if state & KDE_ACTIVE:
                return title, app_id
        return None

    def windows(self):
        rows = self.probe()
        if rows is None:
            return [None]
        return [(title, app_id) for _, app_id, title in rows]

    def states(self):
        return {title: (bool(state & KDE_ACTIVE), bool(state & KDE_MINIMIZED), bool(state & KDE_MAXIMIZED))
                for state, _, title in self.probe()}

    def set_state(self, title, flags, state):
        subprocess.run([wayland_test.ARGS.probe, "set", title.hex(), str(flags), str(state)], env=self.env,
                       check=True)


class KwinCases(Cases, unittest.TestCase):
    """KWin: tested against the window states it reports to our probe."""

    COMPOSITOR = Kwin

    # KWin sends a window's texts only when asked, after the listing, so a
    # window that has closed reads as gone and the next match wins.
    FRONT_AFTER_CLOSE = (b"Closing too", b"org.frontly.other")

    def test_tie_goes_to_the_top_of_the_stacking_order(self):
        self.desktop([Window("Twin A", "org.frontly.a"), Window("Twin B", "org.frontly.b"),
                      Window("Twin C", "org.frontly.c")])
        self.assert_front(self.run_frontly("Twin"), b"Twin C", b"org.frontly.c")
        self.assert_front(self.run_frontly("-C", "org.frontly.a"), b"Twin A", b"org.frontly.a")
        self.assert_front(self.run_frontly("-C", "org.frontly.keeper"), b"Keeper", b"org.frontly.keeper")
        # Stacking now, top first: Keeper, Twin A, Twin C, Twin B.
        self.assertEqual([t for t, _ in self.compositor.windows()][:2], [b"Keeper", b"Twin A"])
        self.assert_front(self.run_frontly("Twin"), b"Twin A", b"org.frontly.a")

    def test_minimized_restored(self):
        """A minimised window comes back, and active; one maximised before it
        was minimised comes back maximised."""
        self.desktop([Window("Plain", "org.frontly.plain"), Window("Big", "org.frontly.big", fixed=False, maximized=True)])
        wait_for(lambda: self.compositor.states()[b"Big"][2], what="Big maximised")
        for title in (b"Plain", b"Big"):
            self.compositor.set_state(title, KDE_MINIMIZED, KDE_MINIMIZED)
        wait_for(lambda: all(self.compositor.states()[t][1] for t in (b"Plain", b"Big")), what="both minimised")
        self.assert_keeper_front()

        self.assert_front(self.run_frontly("Plain"), b"Plain", b"org.frontly.plain")
        self.assertEqual(self.compositor.states()[b"Plain"], (True, False, False))
        self.assert_front(self.run_frontly("-C", "org.frontly.big"), b"Big", b"org.frontly.big")
        self.assertEqual(self.compositor.states()[b"Big"], (True, False, True))

    def test_many_long_texts(self):
        """KWin drops a client that leaves too much unread: frontly asks for
        1,000 windows whose titles and app ids are near 4 KiB each as set, no more at a time than KWin holds. (KWin cuts titles and app ids
        to 1,265 characters; our probe sees no more than 1,021 windows on KWin
        5.27.)"""
        windows = [Window("Long %04d " % i + "\u20ac" * 1300, "org.frontly.long%04d." % i + "a" * 4000)
                   for i in range(1000)]
        with self.own_compositor():
            # Our client too would overflow its socket, mapping them at once.
            for start in range(0, len(windows), 10):
                self.client.map(windows[start:start + 10])
            self.desktop([])
            shown = dict((title[:9], (title, app_id)) for title, app_id in self.compositor.windows())
            for i in (0, 500, 999):
                self.assert_front(self.run_frontly("Long %04d" % i), *shown[b"Long %04d" % i])
            self.assertEqual(len(self.listed("Long")), len(windows))

    def test_beyond_the_stacking_array(self):
        """Past 1,021 windows the stacking order that KWin 5.27 sends no
        longer fits in a message, and KWin drops a client of version 11 or
        more as it binds: frontly lists the windows in the order KWin
        announces them (the oldest first) from the active one on. KWin 6
        sends it one window a message: frontly lists them from the top down.
        It finds and activates its window either way."""
        titles = ["Window %04d" % i for i in range(1, 1031)]
        ids = self.client.map([Window(title, "org.frontly.many") for title in titles])
        listing = self.compositor.listing()
        if self.compositor.version < 17:
            self.assertIsNone(listing, "KWin sent the whole stacking order")
            # The newest window is the active one.
            expected = titles[-1:] + titles[:-1]
        else:
            self.assertEqual(listing[1], len(titles))
            expected = titles[::-1]
        listed = self.run_frontly("--list", "--json")
        self.assertEqual([o["title"] for o in json.loads(listed.stdout)], expected)
        result = self.run_frontly("Window 0005")
        self.assertEqual(result.returncode, 1, result.stderr)
        states = self.client.sync()
        self.assertEqual([i for i in ids if states[i][0]], [ids[4]])

    def test_kwin_survives_what_follows_a_reading(self):
        """KWin 6 answered frontly's old way of reading a window with the
        window and then an empty placeholder, and crashed at the next
        minimise or close of a window so read. Now frontly reads each
        window whole, and KWin stays up."""
        ids = self.desktop([Window("Survivor", "org.frontly.survivor"), Window("Leaving", "org.frontly.leaving")])
        self.assert_front(self.run_frontly("Survivor"), b"Survivor", b"org.frontly.survivor")
        self.client.minimize(ids[0])
        wait_for(lambda: self.compositor.states()[b"Survivor"][1], what="Survivor minimised")
        self.client.close(ids[1])
        wait_for(lambda: b"Leaving" not in self.compositor.states(), what="Leaving to close")
        self.assertTrue(self.compositor.alive() and self.compositor.probe_status() == 0, "KWin fell over")
        self.assert_front(self.run_frontly("Survivor"), b"Survivor", b"org.frontly.survivor")
        self.assertEqual(self.compositor.states()[b"Survivor"], (True, False, False))

    def where(self):
        """(the current desktop's number, {title: the number of its desktop,
        a tuple of them for several, None for every desktop}) as KWin tells
        our probe, the numbers from 1 in the order KWin's configuration
        gives."""
        order, current, windows = self.compositor.desktops()
        self.assertEqual(order, DESKTOPS)
        placed = {}
        for title, (ids, sticky) in windows.items():
            numbers = tuple(DESKTOPS.index(i) + 1 for i in ids)
            placed[title] = None if sticky or not numbers else numbers[0] if len(numbers) == 1 else numbers
        return DESKTOPS.index(current) + 1, placed

    def keeper_to_front(self, current):
        """Activates the keeper, on every desktop, and waits for it in front
        on desktop current."""
        self.compositor.set_state(b"Keeper", KDE_ACTIVE, KDE_ACTIVE)
        wait_for(lambda: self.where()[0] == current and self.compositor.focused() == (b"Keeper", b"org.frontly.keeper"),
                 what="the keeper in front on desktop %d" % current)

    def place(self, desktops, current):
        """Maps a window of each title and the keeper, puts each window on
        its desktop (a number from 1, None for every desktop) and the keeper
        on every one, then goes to desktop current, with the keeper in
        front there. Returns {title: app id}."""
        app_ids = {title.encode(): b"org.frontly.placed%d" % i for i, title in enumerate(desktops)}
        self.desktop([Window(title, app_ids[title]) for title in app_ids])
        self.addCleanup(self.compositor.switch, DESKTOPS[0])
        for title, number in list(desktops.items()) + [("Keeper", None)]:
            self.compositor.move(title.encode(), number and DESKTOPS[number - 1])
        self.compositor.switch(DESKTOPS[current - 1])
        self.keeper_to_front(current)
        placed = {title.encode(): number for title, number in desktops.items()}
        self.assertEqual(self.where(), (current, {**placed, b"Keeper": None}))
        return app_ids

    def assert_listed_where(self):
        """--list --json tells of every window the desktop and whether it is
        here as KWin does."""
        current, placed = self.where()
        listed = json.loads(self.run_frontly("--list", "--json").stdout)
        self.assertEqual(sorted((o["title"].encode(), o["workspace"], o["here"]) for o in listed),
                         sorted((title, number, number in (None, current)) for title, number in placed.items()))

    def test_here(self):
        """--here brings a window from another desktop to the current one,
        active, and the user stays there; a window on every desktop stays
        so; a minimised one on another desktop comes back here."""
        app_ids = self.place({"Away": 3, "Stuck": None, "Hidden away": 4, "Here": 2}, current=2)
        self.compositor.set_state(b"Hidden away", KDE_MINIMIZED, KDE_MINIMIZED)
        wait_for(lambda: self.compositor.states()[b"Hidden away"][1], what="Hidden away minimised")
        self.assert_listed_where()
        rows = [("Away", 2), ("Stuck", None), ("Hidden away", 2), ("Here", 2)]
        for title, after in rows:
            with self.subTest(title=title):
                self.keeper_to_front(2)
                self.assert_front(self.run_frontly("--here", title), title.encode(), app_ids[title.encode()])
                current, placed = self.where()
                self.assertEqual((current, placed[title.encode()]), (2, after))
                self.assertEqual(self.compositor.states()[title.encode()], (True, False, False))
        self.assertEqual(self.where()[1], {b"Away": 2, b"Stuck": None, b"Hidden away": 2, b"Here": 2, b"Keeper": None})
        self.assert_listed_where()

    def test_this_workspace(self):
        """--this-workspace: a match on another desktop is left alone, as if
        it were not there, and the command starts; of two that tie, the one
        here wins though the other is higher; one on every desktop matches.
        The user stays on the current desktop."""
        app_ids = self.place({"Twin near": 2, "Twin afar": 3, "Elsewhere": 1, "Sticky": None}, current=2)
        # Activated last but for the keeper, Twin afar is above Twin near,
        # and the tie (titles of one length) goes to it.
        self.compositor.set_state(b"Twin afar", KDE_ACTIVE, KDE_ACTIVE)
        wait_for(lambda: self.where()[0] == 3, what="desktop 3, with Twin afar")
        self.compositor.switch(DESKTOPS[1])
        self.keeper_to_front(2)
        before = self.where()
        self.assertEqual([(mark, title) for mark, _, _, title in self.listed("Twin")],
                         [("*", b"Twin afar"), ("-", b"Twin near")])
        self.assertEqual([(mark, title) for mark, _, _, title in self.listed("--this-workspace", "Twin")],
                         [("*", b"Twin near")])

        result = self.run_frontly("--this-workspace", "Elsewhere", wayland_test.ARGS.target, "started")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertTrue(result.stdout.startswith(b"Run: "), result.stdout)
        self.assertEqual(self.record.wait()["argv"], [wayland_test.ARGS.target.encode(), b"started"])
        self.assert_keeper_front()
        self.assertEqual(self.where(), before)
        for query, title in ((["Twin"], b"Twin near"), (["-C", app_ids[b"Sticky"]], b"Sticky")):
            with self.subTest(query=query):
                self.assert_front(self.run_frontly("--this-workspace", *query), title, app_ids[title])
                self.assertEqual(self.where(), before)


class KwinEntry(unittest.TestCase):
    """frontly's desktop entry, which is what lets it manage KWin's windows:
    as cmake --install and the package write it, and what a frontly that it
    does not name is told."""

    def check_entry(self, path, program):
        entry = desktop_entry(path)
        self.assertEqual(entry["Exec"], program)
        self.assertEqual((entry["Type"], entry["Name"], entry["NoDisplay"]), ("Application", "frontly", "true"))
        self.assertEqual(entry["X-KDE-Wayland-Interfaces"].split(","),
                         ["org_kde_plasma_window_management", "org_kde_plasma_virtual_desktop_management"])

    def test_entry_names_the_installed_frontly(self):
        with tempfile.TemporaryDirectory(prefix="frontly-entry-") as work:
            prefix, stage = Path(work) / "prefix", Path(work) / "stage"
            install(prefix)
            self.check_entry(prefix / "share/applications/frontly.desktop", str(prefix / "bin/frontly"))
            install("/opt/frontly", destdir=stage)
            self.check_entry(stage / "opt/frontly/share/applications/frontly.desktop", "/opt/frontly/bin/frontly")
            subprocess.run(["cpack", "--config", str(cmake_build() / "CPackConfig.cmake"), "-B", work], check=True,
                           stdout=subprocess.DEVNULL)
            (deb,) = Path(work).glob("*.deb")
            files = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], stdout=subprocess.PIPE,
                                   check=True).stdout
            entry = subprocess.run(["tar", "-xO", "./usr/share/applications/frontly.desktop"], input=files,
                                   stdout=subprocess.PIPE, check=True).stdout
            (Path(work) / "packaged.desktop").write_bytes(entry)
            self.check_entry(Path(work) / "packaged.desktop", "/usr/bin/frontly")

    def test_installs_at_the_same_time(self):
        """The suites install one build into prefixes of their own at the
        same time: each entry names its own prefix's frontly."""
        with tempfile.TemporaryDirectory(prefix="frontly-entry-") as work:
            prefixes = [Path(work) / ("prefix%d" % i) for i in range(8)]
            installs = [subprocess.Popen(["cmake", "--install", str(cmake_build()), "--prefix", str(prefix)],
                                         stdout=subprocess.DEVNULL) for prefix in prefixes]
            self.assertEqual([p.wait() for p in installs], [0] * len(prefixes))
            for prefix in prefixes:
                with self.subTest(prefix=prefix.name):
                    self.check_entry(prefix / "share/applications/frontly.desktop", str(prefix / "bin/frontly"))

    def test_only_the_installed_frontly_manages_windows(self):
        """KWin gives the installed frontly its windows, and none to the
        build tree's or to a copy of the installed one: those end with
        status 3 and say what to do, and never turn to XWayland's windows
        unless FRONTLY_DESKTOP says x11."""
        def run(program, query, env):
            return subprocess.run([str(program), query], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=60)

        with tempfile.TemporaryDirectory(prefix="frontly-entry-") as work:
            kwin = Kwin(work)
            try:
                kwin.start()
                client = Client(kwin.env)
                xvfb, display = processes.start_xvfb()
                try:
                    client.map([Window("Managed", "org.frontly.managed"), Window("Keeper", "org.frontly.keeper")])
                    wait_for(lambda: kwin.focused() == (b"Keeper", b"org.frontly.keeper"), what="the keeper in front")
                    installed = run(kwin.frontly, "Managed", kwin.env)
                    self.assertEqual((installed.returncode, installed.stderr), (1, b""))
                    wait_for(lambda: kwin.focused() == (b"Managed", b"org.frontly.managed"), what="Managed in front")

                    copy = Path(work) / "elsewhere" / "frontly"
                    copy.parent.mkdir()
                    shutil.copy(kwin.frontly, copy)
                    for program in (BUILD_FRONTLY, str(copy)):
                        for env in (kwin.env, dict(kwin.env, DISPLAY=display), dict(kwin.env, FRONTLY_DESKTOP="wayland")):
                            with self.subTest(program=program, env=sorted(set(env) - set(kwin.env))):
                                result = run(program, "Keeper", env)
                                self.assertEqual((result.returncode, result.stdout), (3, b""))
                                self.assertRegex(result.stderr.decode(),
                                                 r"^frontly: KWin lets only the installed frontly manage windows"
                                                 r"[^\n]*\(%s\)[^\n]*cmake --install[^\n]*\n$" %
                                                 re.escape(os.path.realpath(program)))
                        x11 = run(program, "Nothing here", dict(kwin.env, DISPLAY=display, FRONTLY_DESKTOP="x11"))
                        self.assertEqual((x11.returncode, x11.stderr), (0, b""))
                    self.assertEqual(kwin.focused(), (b"Managed", b"org.frontly.managed"))
                finally:
                    processes.stop(xvfb)
                    client.stop()
            finally:
                kwin.stop()


def main():
    global PREFIX, BUILD_FRONTLY
    parser = argparse.ArgumentParser()
    for option in ("--build", "--frontly", "--target", "--client", "--probe"):
        parser.add_argument(option, required=True)
    parser.add_argument("suite")
    parser.add_argument("tests", nargs="*", help="only these of the suite's cases (e.g. test_cycle)")
    wayland_test.ARGS = args = parser.parse_args()
    BUILD_FRONTLY = args.frontly
    suites = {"Kwin": KwinCases, "KwinEntry": KwinEntry}
    with tempfile.TemporaryDirectory(prefix="frontly-installed-") as prefix:
        # The cases every compositor gets run the installed frontly.
        PREFIX = Path(prefix)
        install(PREFIX)
        args.frontly = str(PREFIX / "bin" / "frontly")
        passed = wayland_test.run_suite(suites[args.suite], args.tests)
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
