"""End-to-end tests of frontly on real headless Wayland compositors.

    wayland_test.py --build DIR --frontly PATH --target PATH --client PATH --probe PATH SUITE [CASE...]

SUITE is Sway, Phoc, Labwc or Wayfire (one compositor, started once for
all its cases, each case mapping its own windows with our test client), or
Fallback (compositors that let no client manage windows). Every case checks
what the compositor shows afterwards: sway's tree through swaymsg, or the
list of windows that the other compositors give a taskbar, read by our
client. KWin's suites, which run the same cases, are in kwin_test.py.
"""

import argparse
import contextlib
import json
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "linux"))
import processes  # noqa: E402

ARGS = None
NOBODY = 65534  # sway refuses to run as root
# The app id of the window that --wait's case maps late. Compositors that can
# be told to are told not to focus it, so that only frontly brings it forward.
LATE_APP_ID = "org.frontly.later"


def wait_for(condition, seconds=10.0, what="a condition"):
    """Polls condition until it returns something true; returns that."""
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def parse_list(output):
    """frontly --list's lines as (mark, states, classes, title), the texts
    unescaped; fails unless each line has its four fields."""
    def unescape(text):
        return re.sub(rb"\\(x[0-9A-F]{2}|[tn\\])", lambda m: {b"t": b"\t", b"n": b"\n", b"\\": b"\\"}.get(
            m.group(1)) or bytes.fromhex(m.group(1)[1:].decode()), text)

    assert output.endswith(b"\n") or not output, output
    rows = []
    for line in output.split(b"\n")[:-1]:
        mark, states, classes, title = line.split(b"\t")
        rows.append((mark.decode(), states.decode(), unescape(classes), unescape(title)))
    return rows


class Window:
    """A window for the test client to map."""

    def __init__(self, title, app_id=b"", fixed=True, maximized=False, size=(160, 100)):
        self.title = title if isinstance(title, bytes) else title.encode()
        self.app_id = app_id if isinstance(app_id, bytes) else app_id.encode()
        self.flags = ("f" if fixed else "") + ("m" if maximized else "") or "-"
        self.size = size


class Client:
    """Our xdg-shell test client (client.cpp) on one compositor."""

    def __init__(self, env, stderr=None):
        self.process = processes.start([ARGS.client], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=stderr, env=env)
        self.ids = 0
        self.windows = {}  # id: (title, app id) of the windows open

    def send(self, lines):
        try:
            self.process.stdin.write("".join(line + "\n" for line in lines).encode())
            self.process.stdin.flush()
        except BrokenPipeError:
            # The compositor may end the client's connection, and the client
            # with it, before the lines are written.
            raise AssertionError("the test client ended") from None

    def map(self, windows):
        """Maps the windows, in order; returns their ids once all are mapped."""
        ids, lines = [], []
        for window in windows:
            self.ids += 1
            ids.append(self.ids)
            self.windows[self.ids] = (window.title, window.app_id)
            lines.append("map %d %s %d %d %s %s" % (self.ids, window.flags, window.size[0], window.size[1],
                                                    window.app_id.hex() or "-", window.title.hex() or "-"))
        self.send(lines)
        self.sync()
        return ids

    def sync(self):
        """{id: (activated, maximized)} as the compositor last configured them."""
        self.send(["sync"])
        states = {}
        while True:
            line = self.process.stdout.readline().decode()
            if not line:
                raise AssertionError("the test client ended")
            if line.strip() == "synced":
                return states
            _, window, activated, maximized = line.split()
            states[int(window)] = (activated == "1", maximized == "1")

    def close(self, window):
        del self.windows[window]
        self.send(["close %d" % window])
        self.sync()

    def minimize(self, window):
        self.send(["minimize %d" % window])
        self.sync()

    def stop(self):
        self.windows = {}
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass  # it has ended already
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            pass
        processes.stop(self.process)
        self.process.stdout.close()


class HoldingProxy:
    """Stands between frontly and the compositor, passing bytes both ways,
    but holds frontly's requests from its first one to an object other than
    wl_display (1) and the registry (2): that is after frontly has listed the
    windows and before it reads or activates one. The test then changes the
    desktop and lets the requests go, or cuts the connection."""

    def __init__(self, upstream, path):
        self.upstream, self.path = str(upstream), str(path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(1)
        self.held = threading.Event()
        self.go = threading.Event()
        self.cut = False
        self.sockets = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        client, _ = self.listener.accept()
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.connect(self.upstream)
        self.sockets = [client, server]
        threading.Thread(target=self._pass, args=(server, client), daemon=True).start()
        self._requests(client, server)

    def _pass(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        self._close()

    def _requests(self, client, server):
        pending = b""
        holding = False
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                pending += data
                while len(pending) >= 8:
                    target, size_opcode = struct.unpack("<II", pending[:8])
                    size = size_opcode >> 16
                    if len(pending) < size:
                        break
                    if not holding and target not in (1, 2):
                        holding = True
                        self.held.set()
                        self.go.wait(30)
                        if self.cut:
                            self._close()
                            return
                    server.sendall(pending[:size])
                    pending = pending[size:]
        except OSError:
            pass
        self._close()

    def _close(self):
        for s in self.sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def release(self, cut=False):
        self.cut = cut
        self.go.set()

    def stop(self):
        self.release(cut=True)
        self.listener.close()
        for s in self.sockets:
            s.close()
        os.unlink(self.path)


class Compositor:
    """One headless compositor; subclasses start it and read what it shows,
    by default from the list of windows it gives a taskbar (the wlroots
    toplevel list, through our client)."""

    name = None
    # Whether it minimises a window when a taskbar asks (set_minimized).
    minimizes = True

    def __init__(self, work):
        self.work = Path(work)
        self.runtime = self.work / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.log = open(self.work / "compositor.log", "wb")
        self.process = None
        self.socket_name = None
        self.pointer = None
        self._takes_invalid_utf8 = None

    @property
    def env(self):
        """The environment of a client of this compositor."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
               "WAYLAND_DISPLAY": self.socket_name, "HOME": str(self.work)}
        return env

    def stop(self):
        if self.pointer:
            self.pointer.stop()
        if self.process:
            processes.stop(self.process)
        self.log.close()

    def wait_for_socket(self):
        """Waits for the compositor's socket in its runtime folder; returns its name."""
        def socket_name():
            names = [p.name for p in self.runtime.glob("wayland-*") if p.is_socket()]
            return names[0] if len(names) == 1 else None

        self.socket_name = wait_for(socket_name, what="%s's socket" % self.name)
        return self.socket_name

    def add_pointer(self):
        """Headless, phoc and labwc have no seat, and so activate nothing,
        until they have an input device: a virtual pointer makes one."""
        self.pointer = Client(self.env)
        self.pointer.send(["pointer"])
        self.pointer.sync()

    def toplevels(self):
        """[(states, app id, title)] of the compositor's toplevel list, in the
        order it announces them; states holds a (active), m (minimised) and
        M (maximised)."""
        result = subprocess.run([ARGS.client, "toplevels"], env=self.env, stdout=subprocess.PIPE, check=True)
        rows = []
        for line in result.stdout.decode().splitlines():
            _, states, app_id, title = line.split(" ")
            rows.append((states.strip("-"), bytes.fromhex(app_id.strip("-")), bytes.fromhex(title.strip("-"))))
        return rows

    def focused(self):
        """(title, app id) of the window the compositor shows as active."""
        active = [(title, app_id) for states, app_id, title in self.toplevels() if "a" in states]
        return active[0] if len(active) == 1 else None

    def windows(self):
        """[(title, app id)] of the windows the compositor lists."""
        return [(title, app_id) for _, app_id, title in self.toplevels()]

    def states(self):
        """{title: (active, minimized, maximized)}, where the compositor tells them."""
        return {title: ("a" in states, "m" in states, "M" in states) for states, _, title in self.toplevels()}

    def takes_invalid_utf8(self):
        """Whether a window may have a title that is not UTF-8: compositors on
        wlroots 0.18 and later end the connection of a client that sets one."""
        if self._takes_invalid_utf8 is None:
            client = Client(self.env, stderr=subprocess.DEVNULL)
            try:
                client.map([Window(b"Latin-1 caf\xe9", "org.frontly.probe")])
                self._takes_invalid_utf8 = True
            except AssertionError:
                self._takes_invalid_utf8 = False
            finally:
                client.stop()
            wait_for(lambda: b"org.frontly.probe" not in [a for _, a in self.windows()], what="the probe to close")
        return self._takes_invalid_utf8


class Sway(Compositor):
    name = "sway"
    minimizes = False

    def start(self):
        self.work.chmod(0o711)  # for sway's user to reach its runtime folder
        os.chown(self.runtime, NOBODY, NOBODY)
        config = self.runtime / "config"
        config.write_text('xwayland disable\n'
                          'no_focus [app_id="%s"]\n'
                          'exec echo "$WAYLAND_DISPLAY $SWAYSOCK" > "$XDG_RUNTIME_DIR/ready"\n' % LATE_APP_ID)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
               "HOME": str(self.runtime), "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.process = processes.start(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                                        "sway", "-c", config], log=self.log, env=env)
        ready = self.runtime / "ready"
        line = wait_for(lambda: ready.exists() and ready.read_text().strip(), what="sway's ready file")
        self.socket_name, self.ipc = line.split()

    def tree(self):
        # swaymsg gives up after a few seconds, while sway 1.12 is busy
        # mapping a thousand windows.
        result = wait_for(lambda: (lambda r: r.returncode == 0 and r)(subprocess.run(
            ["swaymsg", "-s", self.ipc, "-t", "get_tree", "-r"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)),
            seconds=120, what="sway's tree")
        views = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                views.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(result.stdout.decode("utf-8", "surrogateescape")))
        return views

    @staticmethod
    def text(value):
        return (value or "").encode("utf-8", "surrogateescape")

    def focused(self):
        for view in self.tree():
            if view.get("focused"):
                return self.text(view.get("name")), self.text(view.get("app_id"))
        return None

    def windows(self):
        return [(self.text(view.get("name")), self.text(view.get("app_id"))) for view in self.tree()]


class Phoc(Compositor):
    name = "phoc"
    minimizes = False

    def start(self):
        # phoc maximises every window unless told not to.
        settings = self.work / "config" / "glib-2.0" / "settings"
        settings.mkdir(parents=True)
        (settings / "keyfile").write_text("[sm/puri/phoc]\nauto-maximize=false\n")
        config = self.work / "phoc.ini"
        config.write_text("[core]\nxwayland=false\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
               "HOME": str(self.work), "XDG_CONFIG_HOME": str(self.work / "config"), "GSETTINGS_BACKEND": "keyfile",
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman"}
        self.process = processes.start(["phoc", "-C", config], log=self.log, env=env)
        self.wait_for_socket()
        self.add_pointer()


class Labwc(Compositor):
    name = "labwc"

    def start(self):
        config = self.work / "config" / "labwc"
        config.mkdir(parents=True)
        (config / "rc.xml").write_text('<?xml version="1.0"?>\n<labwc_config><windowRules>'
                                       '<windowRule identifier="%s"><action name="Unfocus"/></windowRule>'
                                       '</windowRules></labwc_config>\n' % LATE_APP_ID)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
               "HOME": str(self.work), "XDG_CONFIG_HOME": str(self.work / "config"),
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.process = processes.start(["labwc"], log=self.log, env=env)
        self.wait_for_socket()
        self.add_pointer()


class Wayfire(Compositor):
    """wayfire refuses to run as root."""

    name = "wayfire"

    def start(self):
        self.work.chmod(0o711)  # for wayfire's user to reach its runtime folder
        os.chown(self.runtime, NOBODY, NOBODY)
        config = self.runtime / "wayfire.ini"
        config.write_text("[core]\nplugins = foreign-toplevel place\nxwayland = false\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
               "HOME": str(self.runtime), "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman"}
        self.process = processes.start(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                                        "wayfire", "-c", config], log=self.log, env=env)
        self.wait_for_socket()


def frontly(args, env, cwd=None):
    return subprocess.run([ARGS.frontly] + args, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


class Cases:
    """The case table, run on each compositor (a subclass of unittest.TestCase
    and of this, with COMPOSITOR set)."""

    COMPOSITOR = None
    compositor = None

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="frontly-%s-" % cls.COMPOSITOR.name)
        cls.compositor = cls.COMPOSITOR(cls.temp.name)
        try:
            cls.compositor.start()
        except BaseException:
            cls.compositor.stop()
            cls.temp.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.compositor.stop()
        cls.temp.cleanup()

    def setUp(self):
        self.client = Client(self.compositor.env)
        self.env = dict(self.compositor.env, FRONTLY_TARGET_LOG=str(Path(self.temp.name) / "target.log"))
        self.record = processes.TargetRecord(self.env["FRONTLY_TARGET_LOG"])

    def tearDown(self):
        self.client.stop()
        wait_for(lambda: not self.compositor.windows(), what="the windows to close")

    @contextlib.contextmanager
    def own_compositor(self):
        """Runs the case on a compositor of its own, stopped with whatever it
        still shows: sway 1.10 takes minutes to close a thousand windows."""
        shared = self.compositor, self.client, self.env
        with tempfile.TemporaryDirectory(prefix="frontly-%s-own-" % self.COMPOSITOR.name) as work:
            compositor = self.COMPOSITOR(work)
            try:
                compositor.start()
                self.compositor, self.client = compositor, Client(compositor.env)
                self.env = dict(compositor.env, FRONTLY_TARGET_LOG=self.env["FRONTLY_TARGET_LOG"])
                yield
            finally:
                if self.client is not shared[1]:
                    processes.stop(self.client.process)
                compositor.stop()
                self.compositor, self.client, self.env = shared

    def desktop(self, windows):
        """Maps the windows, then a keeper window, which the compositor makes
        active as it maps it; returns the windows' ids."""
        ids = self.client.map(windows + [Window("Keeper", "org.frontly.keeper")])
        wait_for(lambda: self.compositor.focused() == (b"Keeper", b"org.frontly.keeper"), what="the keeper in front")
        return ids[:-1]

    def run_frontly(self, *args, cwd=None, env=None):
        return frontly([a if isinstance(a, bytes) else a.encode() for a in args], env or self.env, cwd)

    def assert_front(self, result, title, app_id):
        """frontly found a window, and the compositor now shows that one active."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        wait_for(lambda: self.compositor.focused() == (title, app_id), what="%r in front" % title)

    def assert_keeper_front(self):
        self.assertEqual(self.compositor.focused(), (b"Keeper", b"org.frontly.keeper"))

    def test_matches(self):
        """Title prefix, app id, both: each row activates the window named."""
        self.desktop([Window("Editor - notes.txt", "org.example.Editor"), Window("Editor - todo.txt", "org.example.Editor"),
                      Window("Terminal", "foot"), Window("Mail", "Thunderbird")])
        rows = [
            (["Editor - n"], b"Editor - notes.txt", b"org.example.Editor"),
            (["terMINAL"], b"Terminal", b"foot"),
            (["-C", "FOOT"], b"Terminal", b"foot"),
            (["-C", "thunderbird", "/usr/bin/false"], b"Mail", b"Thunderbird"),
            (["-C", "org.example.editor", "-T", "Editor - t"], b"Editor - todo.txt", b"org.example.Editor"),
            (["/T=Editor - n", "/C:org.example.Editor"], b"Editor - notes.txt", b"org.example.Editor"),
        ]
        for args, title, app_id in rows:
            with self.subTest(args=args):
                self.assert_front(self.run_frontly(*args), title, app_id)

    def test_no_match(self):
        """No window matches: the app id must match whole, the title from its
        start; nothing is activated, and the command is started."""
        self.desktop([Window("Editor", "org.example.Editor")])
        for args in (["-C", "org.example"], ["-C", "Editor"], ["ditor"], ["-C", "foot", "-T", "Editor"]):
            with self.subTest(args=args):
                result = self.run_frontly(*args)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                self.assert_keeper_front()

        with tempfile.TemporaryDirectory() as directory:
            argv = [ARGS.target, "two words", "", "it's", 'say "hi"', "$HOME", "*", "caf\u00e9"]
            result = self.run_frontly("-T", "Nothing like it", *argv, cwd=directory)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertTrue(result.stdout.startswith(b"Run: "), result.stdout)
            record = self.record.wait()
            self.assertIsNotNone(record, "the target did not start")
            self.assertEqual(record["argv"], [a.encode() for a in argv])
            self.assertEqual(record["directory"], os.path.realpath(directory))
            self.assertTrue(record["session"])
        self.assert_keeper_front()

    def test_shortest_title_wins(self):
        self.desktop([Window("Notes - a long name", "a"), Window("Notes - b", "b"), Window("Notes - cc", "c")])
        self.assert_front(self.run_frontly("Notes"), b"Notes - b", b"b")

    def test_desktop_name_changes_nothing(self):
        """frontly goes by the protocols a compositor offers, never by the
        name the session gives it: Hyprland, which cannot run here, is one
        more wlroots compositor."""
        self.desktop([Window("Named", "org.frontly.named")])
        for name in ("Hyprland", "sway", "KDE", "labwc:wlroots"):
            with self.subTest(name=name):
                env = dict(self.env, XDG_CURRENT_DESKTOP=name, XDG_SESSION_DESKTOP=name, XDG_SESSION_TYPE="wayland")
                self.assert_front(self.run_frontly("Named", env=env), b"Named", b"org.frontly.named")
                self.assert_front(self.run_frontly("-C", "org.frontly.keeper", env=env), b"Keeper", b"org.frontly.keeper")

    def listed(self, *args):
        """frontly --list with args, as lines and as JSON, checked to tell the
        same; returns the lines parsed."""
        lines = self.run_frontly("--list", *args)
        self.assertIn(lines.returncode, (0, 1), lines.stderr)
        rows = parse_list(lines.stdout)
        listed_json = self.run_frontly("--list", "--json", *args)
        self.assertEqual(listed_json.returncode, lines.returncode, listed_json.stderr)
        objects = json.loads(listed_json.stdout.decode("utf-8"))
        self.assertEqual(len(objects), len(rows))
        for (mark, states, classes, title), o in zip(rows, objects):
            self.assertEqual((mark, states), ("*" if o["chosen"] else "-",
                                              "".join(f for f, on in (("a", o["active"]), ("m", o["minimised"]),
                                                                      ("M", o["maximised"]), ("h", o["hidden"]),
                                                                      ("o", o["here"] is False)) if on)
                                              or "-"))
            self.assertEqual(o["classes"], [classes.decode("utf-8", "replace")])
            self.assertEqual(o["title"], title.decode("utf-8", "replace"))
        return rows

    def test_list(self):
        """--list: every window without a query, the matches with one, best
        first and marked; each as the compositor shows it."""
        self.desktop([Window("Editor - notes.txt", "org.example.Editor"), Window("Editor - todo.txt", "org.example.Editor"),
                      Window("Big", "org.frontly.big", fixed=False, maximized=True), Window("Mail", "Thunderbird")])
        states = self.compositor.states()
        shown = sorted((title, app_id, states[title]) for title, app_id in self.compositor.windows())
        every = self.listed()
        self.assertEqual(sorted((title, classes, ("a" in s, "m" in s, "M" in s)) for _, s, classes, title in every),
                         shown)
        self.assertEqual([(mark, title) for mark, _, _, title in every][:1], [("-", b"Keeper")])
        self.assertEqual({mark for mark, _, _, _ in every}, {"-"})

        editors = self.listed("Editor")
        self.assertEqual([(mark, title) for mark, _, _, title in editors],
                         [("*", b"Editor - todo.txt"), ("-", b"Editor - notes.txt")])
        self.assert_front(self.run_frontly("Editor"), b"Editor - todo.txt", b"org.example.Editor")
        self.assertEqual(self.listed("-C", "Thunderbird"), [("*", "-", b"Thunderbird", b"Mail")])
        self.assertEqual(self.listed("Nothing like it"), [])

    def test_hostile_titles(self):
        """Long titles, bytes that are not UTF-8 (where the compositor lets a
        client set them), control characters: frontly matches the title as
        the compositor reports it, up to its read limit of 126 bytes, and
        lists each window as one line and one JSON object."""
        titles = [b"L" * 3000 + b" end", "Caf\u00e9 cr\u00e8me \U0001F600".encode(),
                  b"Tab\there, bell\x07, escape\x1b[31m red, line\nfeed", b"\x7f\x01 starts with controls",
                  b'Quote " and backslash \\ in JSON']
        if self.compositor.takes_invalid_utf8():
            titles.append(b"Latin-1 caf\xe9 \xff\xfe")
        windows = [Window(title, "org.frontly.hostile%d" % i) for i, title in enumerate(titles)]
        self.desktop(windows)
        shown = dict((app_id, title) for title, app_id in self.compositor.windows())
        for window in windows:
            with self.subTest(title=window.title[:40]):
                title = shown[window.app_id]
                self.assertTrue(title, "the compositor shows no title")
                self.assert_front(self.run_frontly(title[:126]), title, window.app_id)
                self.assert_front(self.run_frontly("-C", window.app_id, "-T", title[:20]), title, window.app_id)
        # A prefix past the read limit never matches.
        long_title = shown[b"org.frontly.hostile0"]
        result = self.run_frontly(long_title[:127])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted((classes, title) for _, _, classes, title in self.listed()), sorted(shown.items()))

    def test_cycle(self):
        """--cycle visits each of three windows once and comes back, whether
        the first press finds one of them active or not."""
        self.desktop([Window("Cycle A", "org.frontly.cycle"), Window("Cycle B", "org.frontly.cycle"),
                      Window("Cycle C", "org.frontly.cycle")])
        three = {(b"Cycle " + letter, b"org.frontly.cycle") for letter in (b"A", b"B", b"C")}
        for query, first in ((["Cycle"], "-C org.frontly.keeper"), (["-C", "org.frontly.cycle"], "Cycle B"),
                             (["Cycle"], "Cycle C")):
            with self.subTest(query=query, first=first):
                chosen = self.run_frontly(*first.split(" ", 1))
                self.assertEqual(chosen.returncode, 1, chosen.stderr)
                start = wait_for(lambda: self.compositor.focused(), what="a window in front")
                visited = []
                for _ in range(3 if start in three else 4):
                    result = self.run_frontly("--cycle", *query)
                    self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
                    before = visited[-1] if visited else start
                    visited.append(wait_for(lambda: self.compositor.focused() not in (None, before)
                                            and self.compositor.focused(), what="the next window in front"))
                if start in three:
                    self.assertEqual(set(visited[:2]) | {start}, three)
                    self.assertEqual(visited[2], start)
                else:
                    self.assertEqual(set(visited[:3]), three)
                    self.assertEqual(visited[3], visited[0])

    def test_toggle(self):
        """--toggle on the active window minimises it where the compositor
        lets a client do so, and the next press restores it; elsewhere the
        window is left as it is, with status 1."""
        self.desktop([Window("Toggled", "org.frontly.toggled")])
        self.assert_front(self.run_frontly("--toggle", "Toggled"), b"Toggled", b"org.frontly.toggled")
        result = self.run_frontly("--toggle", "Toggled")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", b""))
        if self.compositor.minimizes:
            wait_for(lambda: self.compositor.states()[b"Toggled"][:2] == (False, True), what="Toggled minimised")
            self.assert_front(self.run_frontly("--toggle", "Toggled"), b"Toggled", b"org.frontly.toggled")
            self.assertEqual(self.compositor.states()[b"Toggled"], (True, False, False))
        else:
            self.assertEqual(self.compositor.focused(), (b"Toggled", b"org.frontly.toggled"))
            self.assertFalse(self.compositor.states()[b"Toggled"][1])

    def test_wait(self):
        """--wait: the window of a program that maps it after a second is
        brought to the front, status 2; a program that never maps one gives
        status 3 once the time is up."""
        self.desktop([])
        pid_file = Path(self.temp.name) / "launched.pid"
        rows = [(["--wait=10"], ["later", pid_file, "1", LATE_APP_ID.encode().hex(), b"Later".hex()], 2),
                (["--wait=2"], ["never", pid_file], 3)]
        for wait, command, status in rows:
            with self.subTest(command=command[0]):
                if pid_file.exists():
                    pid_file.unlink()
                result = self.run_frontly(*wait, "-C", LATE_APP_ID, ARGS.client, *map(str, command))
                try:
                    self.assertEqual(result.returncode, status, result.stderr)
                    if status == 2:
                        self.assertEqual(result.stdout[:5], b"Run: ")
                        wait_for(lambda: self.compositor.focused() == (b"Later", LATE_APP_ID.encode()),
                                 what="the late window in front")
                    else:
                        self.assertRegex(result.stderr.decode(), r"^frontly: [^\n]*appeared[^\n]*\n$")
                        self.assert_keeper_front()
                finally:
                    launched = wait_for(lambda: pid_file.exists() and pid_file.read_text().strip(),
                                        what="the launched program's process id")
                    processes.stop(int(launched))
                wait_for(lambda: b"Later" not in [t for t, _ in self.compositor.windows()], what="the late window to close")

    def run_held(self, args, while_held, cut=False):
        """Runs frontly through a HoldingProxy: calls while_held once frontly
        has listed the windows, then lets its requests through, or cuts the
        connection. Returns frontly's status and standard error."""
        proxy_path = self.compositor.runtime / "frontly-proxy"
        proxy = HoldingProxy(self.compositor.runtime / self.compositor.socket_name, proxy_path)
        run = subprocess.Popen([ARGS.frontly] + args, env=dict(self.env, WAYLAND_DISPLAY=proxy_path.name),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertTrue(proxy.held.wait(10), "frontly sent no request after listing the windows")
            while_held()
            proxy.release(cut)
            _, err = run.communicate(timeout=20)
            return run.returncode, err
        finally:
            processes.stop(run)
            proxy.stop()

    def test_window_closing_mid_run(self):
        """The best match closes after frontly has listed the windows: nothing
        it did not choose is activated, and nothing breaks."""
        self.desktop([Window("Closing", "org.frontly.closing"), Window("Closing too", "org.frontly.other")])

        def close():
            self.client.close(1)
            wait_for(lambda: b"Closing" not in [t for t, _ in self.compositor.windows()], what="the window to close")

        self.assertEqual(self.run_held(["Closing"], close), (1, b""))
        wait_for(lambda: self.compositor.focused() == self.FRONT_AFTER_CLOSE, what="%r in front" % (self.FRONT_AFTER_CLOSE,))

    # Which window is active after the best match closed mid-run. A wlroots
    # compositor has sent every title with the listing, so frontly chose the
    # window that closed, and activating its inert handle does nothing.
    FRONT_AFTER_CLOSE = (b"Keeper", b"org.frontly.keeper")

    def test_connection_cut(self):
        """The compositor drops frontly mid-run: one line on standard error
        and status 3, never a crash."""
        self.desktop([Window("Dropped", "org.frontly.dropped")])
        status, err = self.run_held(["Dropped"], lambda: None, cut=True)
        self.assertEqual(status, 3, err)
        self.assertRegex(err.decode(), r"^frontly: [^\n]*connection[^\n]*\n$")
        self.assert_keeper_front()

    def test_thousand_windows(self):
        with self.own_compositor():
            windows = [Window("Window %04d" % i, "org.frontly.many") for i in range(1, 1001)]
            self.desktop(windows)
            self.assert_front(self.run_frontly("Window 0500"), b"Window 0500", b"org.frontly.many")
            self.assert_front(self.run_frontly("Window 0001"), b"Window 0001", b"org.frontly.many")
            self.assert_front(self.run_frontly("-C", "org.frontly.keeper"), b"Keeper", b"org.frontly.keeper")
            self.assertEqual(len(self.listed("-C", "org.frontly.many")), 1000)


class WlrootsCases(Cases):
    """What every wlroots compositor gets beyond the table."""

    def from_active(self):
        """[(title, app id)] in the order the compositor announces its
        windows, turned round to start at the active one."""
        rows = [(title, app_id, "a" in states) for states, app_id, title in self.compositor.toplevels()]
        first = [active for _, _, active in rows].index(True)
        return [(title, app_id) for title, app_id, _ in rows[first:] + rows[:first]]

    def test_order_starts_at_the_active_window(self):
        """The protocol has no stacking order, and compositors announce their
        windows oldest or newest first: frontly lists them in the
        compositor's order from the active one on; a tie goes to the first
        of them, and --cycle goes on in that order."""
        self.desktop([Window("Twin A", "org.frontly.a"), Window("Twin B", "org.frontly.b"),
                      Window("Twin C", "org.frontly.c")])
        for title, app_id in ((b"Keeper", b"org.frontly.keeper"), (b"Twin B", b"org.frontly.b"),
                              (b"Twin C", b"org.frontly.c")):
            with self.subTest(active=title):
                self.assert_front(self.run_frontly("-C", app_id), title, app_id)
                order = self.from_active()
                self.assertEqual([(title, classes) for _, _, classes, title in self.listed()], order)
                twins = [window for window in order if window[0].startswith(b"Twin")]
                self.assert_front(self.run_frontly("Twin"), *twins[0])
                self.assert_front(self.run_frontly("--cycle", "Twin"), *twins[1])
                self.assert_front(self.run_frontly("--cycle", "Twin"), *twins[2])

    def test_workspaces_refused(self):
        """The protocol cannot say where a window is, nor move it: --here and
        --this-workspace end at once, with a match or without, and nothing is
        activated or started."""
        self.desktop([Window("Away", "org.frontly.away")])
        message = (b"the wlroots window management protocol has no workspaces: sway, labwc, wayfire, phoc and the "
                   b"other compositors that frontly reaches through it cannot say which workspace a window is on, "
                   b"nor move one\n")
        for args in (["--here", "-C", "org.frontly.away", ARGS.target], ["--this-workspace", "Away", ARGS.target],
                     ["--here", "--cycle", "Nothing", ARGS.target], ["--this-workspace", "--list"],
                     ["--here", "--this-workspace", "--wait=1", "Nothing", ARGS.target]):
            with self.subTest(args=args):
                result = self.run_frontly(*args)
                option = b"--here" if "--here" in args else b"--this-workspace"
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (3, b"", b"frontly: " + option + b" cannot work on this desktop: " + message))
                self.assert_keeper_front()
        self.assertIsNone(self.record.wait(0.5), "the command started")


class SwayCases(WlrootsCases, unittest.TestCase):
    """sway: tested against its tree (swaymsg -t get_tree)."""

    COMPOSITOR = Sway

    def swaymsg(self, command):
        subprocess.run(["swaymsg", "-s", self.compositor.ipc, command], stdout=subprocess.DEVNULL, check=True)

    def test_other_workspace_and_scratchpad(self):
        """Windows sway does not show are listed like any other: activating
        one switches to its workspace, or brings it out of the scratchpad."""
        self.desktop([Window("Away", "org.frontly.away"), Window("Stashed", "org.frontly.stashed")])
        self.swaymsg('[app_id="org.frontly.away"] move to workspace 7')
        self.swaymsg('[app_id="org.frontly.stashed"] move scratchpad')
        self.assert_front(self.run_frontly("Away"), b"Away", b"org.frontly.away")
        self.assert_front(self.run_frontly("Stashed"), b"Stashed", b"org.frontly.stashed")
        for view in self.compositor.tree():
            if view.get("app_id") in ("org.frontly.away", "org.frontly.stashed"):
                self.assertTrue(view.get("visible"), view.get("app_id"))


# phoc, labwc and wayfire are tested against the list of windows they give
# a taskbar; labwc and wayfire minimise a window when asked.
class PhocCases(WlrootsCases, unittest.TestCase):
    COMPOSITOR = Phoc


class LabwcCases(WlrootsCases, unittest.TestCase):
    COMPOSITOR = Labwc


class WayfireCases(WlrootsCases, unittest.TestCase):
    COMPOSITOR = Wayfire


class Fallback(unittest.TestCase):
    """Compositors that let no client manage windows: frontly turns to X11,
    or reports that there is no desktop."""

    def test_no_compositor(self):
        with tempfile.TemporaryDirectory() as runtime:
            env = {"PATH": os.environ["PATH"], "XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "wayland-none"}
            result = frontly(["Anything"], env)
            self.assertEqual(result.returncode, 3)
            self.assertRegex(result.stderr.decode(), r"^frontly: [^\n]*\n$")


def run_suite(cases, names):
    """Runs the named cases of a suite, or all of it; true when they pass."""
    if names:
        suite = unittest.TestSuite(cases(name) for name in names)
    else:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(cases)
    return unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--build", "--frontly", "--target", "--client", "--probe"):
        parser.add_argument(option, required=True)
    parser.add_argument("suite")
    parser.add_argument("tests", nargs="*", help="only these of the suite's cases (e.g. test_cycle)")
    ARGS = parser.parse_args()
    suites = {"Sway": SwayCases, "Phoc": PhocCases, "Labwc": LabwcCases, "Wayfire": WayfireCases,
              "Fallback": Fallback}
    sys.exit(0 if run_suite(suites[ARGS.suite], ARGS.tests) else 1)


if __name__ == "__main__":
    main()
