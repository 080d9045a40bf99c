"""End-to-end tests of frontly on real headless Wayland compositors.

    wayland_test.py --build DIR --frontly PATH --target PATH --client PATH --probe PATH SUITE

SUITE is Sway or Phoc (one compositor, started once for all its cases,
each case mapping its own windows with our test client), or Fallback
(compositors that let no client manage windows). Every case checks what the
compositor shows afterwards: sway's tree through swaymsg, or the activated
state the compositor gives our client's windows. KWin's suites, which run
the same cases, are in kwin_test.py.
"""

import argparse
import json
import os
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


class Window:
    """A window for the test client to map."""

    def __init__(self, title, app_id=b"", fixed=True, maximized=False, size=(160, 100)):
        self.title = title if isinstance(title, bytes) else title.encode()
        self.app_id = app_id if isinstance(app_id, bytes) else app_id.encode()
        self.flags = ("f" if fixed else "") + ("m" if maximized else "") or "-"
        self.size = size


class Client:
    """Our xdg-shell test client (client.cpp) on one compositor."""

    def __init__(self, env):
        self.process = processes.start([ARGS.client], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=None, env=env)
        self.ids = 0
        self.windows = {}  # id: (title, app id) of the windows open

    def send(self, lines):
        self.process.stdin.write("".join(line + "\n" for line in lines).encode())
        self.process.stdin.flush()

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
        self.process.stdin.close()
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
    """One headless compositor; subclasses start it and read what it shows."""

    name = None

    def __init__(self, work):
        self.work = Path(work)
        self.runtime = self.work / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.log = open(self.work / "compositor.log", "wb")
        self.process = None
        self.socket_name = None

    @property
    def env(self):
        """The environment of a client of this compositor."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
               "WAYLAND_DISPLAY": self.socket_name, "HOME": str(self.work)}
        return env

    def stop(self):
        if self.process:
            processes.stop(self.process)
        self.log.close()

    def focused(self):
        """(title, app id) of the window the compositor shows as active."""
        raise NotImplementedError

    def windows(self):
        """[(title, app id)] of the windows the compositor lists."""
        raise NotImplementedError

    def states(self):
        """{title: (active, minimized, maximized)}, where the compositor tells them."""
        raise NotImplementedError


class Sway(Compositor):
    name = "sway"

    def start(self):
        self.work.chmod(0o711)  # for sway's user to reach its runtime folder
        os.chown(self.runtime, NOBODY, NOBODY)
        config = self.runtime / "config"
        config.write_text('xwayland disable\n'
                          'exec echo "$WAYLAND_DISPLAY $SWAYSOCK" > "$XDG_RUNTIME_DIR/ready"\n')
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
               "HOME": str(self.runtime), "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.process = processes.start(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                                        "sway", "-c", config], log=self.log, env=env)
        ready = self.runtime / "ready"
        line = wait_for(lambda: ready.exists() and ready.read_text().strip(), what="sway's ready file")
        self.socket_name, self.ipc = line.split()

    def tree(self):
        result = subprocess.run(["swaymsg", "-s", self.ipc, "-t", "get_tree", "-r"], stdout=subprocess.PIPE,
                                check=True)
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

    def states(self):
        return {}


class Phoc(Compositor):
    """phoc has no IPC: what it shows is read from the activated state it
    gives the windows of the case's client."""

    name = "phoc"
    client = None  # the running case's client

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
        self.socket_name = "wayland-0"
        wait_for(lambda: (self.runtime / self.socket_name).exists(), what="phoc's socket")
        # Headless, phoc has no seat, and so activates nothing, until it has
        # an input device: a virtual pointer makes one.
        self.pointer = Client(self.env)
        self.pointer.send(["pointer"])
        self.pointer.sync()

    def stop(self):
        if getattr(self, "pointer", None):
            self.pointer.stop()
        super().stop()

    def focused(self):
        states = self.client.sync()
        active = [self.client.windows[i] for i, (activated, _) in states.items() if activated]
        return active[0] if len(active) == 1 else None

    def windows(self):
        return list(self.client.windows.values())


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
        self.compositor.client = self.client
        self.env = dict(self.compositor.env, FRONTLY_TARGET_LOG=str(Path(self.temp.name) / "target.log"))
        self.record = processes.TargetRecord(self.env["FRONTLY_TARGET_LOG"])

    def tearDown(self):
        self.client.stop()
        wait_for(lambda: not self.compositor.windows(), what="the windows to close")

    def desktop(self, windows):
        """Maps the windows, then a keeper window, which the compositor makes
        active as it maps it; returns the windows' ids."""
        ids = self.client.map(windows + [Window("Keeper", "org.frontly.keeper")])
        wait_for(lambda: self.compositor.focused() == (b"Keeper", b"org.frontly.keeper"), what="the keeper in front")
        return ids[:-1]

    def run_frontly(self, *args, cwd=None):
        return frontly([a if isinstance(a, bytes) else a.encode() for a in args], self.env, cwd)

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
            self.assertTrue(result.stdout.startswith(b"Run: '"), result.stdout)
            record = self.record.wait()
            self.assertIsNotNone(record, "the target did not start")
            self.assertEqual(record["argv"], [a.encode() for a in argv])
            self.assertEqual(record["directory"], os.path.realpath(directory))
            self.assertTrue(record["session"])
        self.assert_keeper_front()

    def test_shortest_title_wins(self):
        self.desktop([Window("Notes - a long name", "a"), Window("Notes - b", "b"), Window("Notes - cc", "c")])
        self.assert_front(self.run_frontly("Notes"), b"Notes - b", b"b")

    def test_hostile_titles(self):
        """Long titles, bytes that are not UTF-8, control characters: frontly
        matches the title as the compositor reports it, up to its read limit
        of 126 bytes."""
        titles = [b"L" * 3000 + b" end", "Caf\u00e9 cr\u00e8me \U0001F600".encode(), b"Latin-1 caf\xe9 \xff\xfe",
                  b"Tab\there, bell\x07, escape\x1b[31m red, line\nfeed", b"\x7f\x01 starts with controls"]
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
        windows = [Window("Window %04d" % i, "org.frontly.many") for i in range(1, 1001)]
        self.desktop(windows)
        self.assert_front(self.run_frontly("Window 0500"), b"Window 0500", b"org.frontly.many")
        self.assert_front(self.run_frontly("Window 0001"), b"Window 0001", b"org.frontly.many")
        self.assert_front(self.run_frontly("-C", "org.frontly.keeper"), b"Keeper", b"org.frontly.keeper")


class WlrootsCases(Cases):
    """What every wlroots compositor gets beyond the table."""

    def test_tie_goes_to_active_then_newest(self):
        """The protocol has no stacking order: of equal matches the active
        window wins, then the newest."""
        self.desktop([Window("Twin A", "org.frontly.a"), Window("Twin B", "org.frontly.b"),
                      Window("Twin C", "org.frontly.c")])
        self.assert_front(self.run_frontly("Twin"), b"Twin C", b"org.frontly.c")
        self.assert_front(self.run_frontly("-C", "org.frontly.a"), b"Twin A", b"org.frontly.a")
        self.assert_front(self.run_frontly("Twin"), b"Twin A", b"org.frontly.a")
        self.assert_front(self.run_frontly("-C", "org.frontly.keeper"), b"Keeper", b"org.frontly.keeper")
        self.assert_front(self.run_frontly("Twin"), b"Twin C", b"org.frontly.c")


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


class PhocCases(WlrootsCases, unittest.TestCase):
    """phoc: a second wlroots compositor, tested against the activated state
    it gives our client's windows."""

    COMPOSITOR = Phoc


class Fallback(unittest.TestCase):
    """Compositors that let no client manage windows: frontly turns to X11,
    or reports that there is no desktop."""

    def test_no_compositor(self):
        with tempfile.TemporaryDirectory() as runtime:
            env = {"PATH": os.environ["PATH"], "XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "wayland-none"}
            result = frontly(["Anything"], env)
            self.assertEqual(result.returncode, 3)
            self.assertRegex(result.stderr.decode(), r"^frontly: [^\n]*\n$")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--build", "--frontly", "--target", "--client", "--probe"):
        parser.add_argument(option, required=True)
    parser.add_argument("suite")
    ARGS = parser.parse_args()
    suites = {"Sway": SwayCases, "Phoc": PhocCases, "Fallback": Fallback}
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(suites[ARGS.suite])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
