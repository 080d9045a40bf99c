"""frontly on GNOME, end to end: a real headless GNOME Shell with the
Frontly extension, windows of our own Wayland client, and what the user
sees read through the Shell's Eval; the desktop's choice without a Shell;
and the extension's two formats and its installed layout.

    gnome_test.py --frontly F --target T --client C --extensions DIR --installed DIR
                  --shell-extension DIR --build DIR SUITE

--extensions holds the extension in both formats, --installed is the one
that cmake --install installs, and --shell-extension the one that the
Shell runs. SUITE is one of the TestCase classes below.
"""

import argparse
import ast
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "linux"))
import processes  # noqa: E402
import shell as gnome  # noqa: E402
from bus_proxy import BusProxy  # noqa: E402
from processes import TargetRecord  # noqa: E402

ARGS = None

ENABLE = "'gnome-extensions enable frontly@frontly.invalid'"
NOT_ENABLED = f"frontly: the Frontly GNOME Shell extension is not enabled; enable it with {ENABLE}\n"
NO_SHELL = "frontly: GNOME Shell is not on the session bus, through which frontly reaches it\n"
AWKWARD_ARGUMENTS = ["a b", '"double"', "'single'", "", "$HOME", "*", "~", "tab\there", "caf\u00e9"]


def shell_version():
    """The version of the gnome-shell here, as "48.7"."""
    version = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True).stdout
    return re.search(r"(\d+\.\S+)", version).group(1)


def run_frontly(args, env, cwd=None):
    """Runs frontly; returns (status, stdout, stderr)."""
    result = subprocess.run([ARGS.frontly, *args], env=env, cwd=cwd, capture_output=True, timeout=30)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def parse_list(reply):
    """The extension's List reply, as gdbus prints it, as a list of tuples."""
    text = re.sub(r"\b(uint64|uint32|@a\(tssbbiu\)) ", "", reply)
    text = re.sub(r"\btrue\b", "True", re.sub(r"\bfalse\b", "False", text))
    return ast.literal_eval(text)[0]


class Extension(unittest.TestCase):
    """The extension in both formats, as built: metadata, syntax, and the
    module format loaded and enabled by node with the Shell's modules stood
    in for, whichever format the Shell here runs."""

    def folder(self, format):
        return Path(ARGS.extensions) / format / gnome.UUID

    def test_metadata(self):
        for format, versions in (("legacy", ["43", "44"]), ("module", [str(v) for v in range(45, 52)])):
            with self.subTest(format=format):
                metadata = json.loads((self.folder(format) / "metadata.json").read_text())
                self.assertEqual(metadata["uuid"], gnome.UUID)
                self.assertEqual(metadata["shell-version"], versions)
                self.assertEqual(sorted(p.name for p in self.folder(format).iterdir()),
                                 ["extension.js", "metadata.json", "windows.js"])

    def test_syntax(self):
        # node reads a .cjs file as a script and a .mjs file as an ES module.
        with tempfile.TemporaryDirectory() as folder:
            for format, suffix in (("legacy", ".cjs"), ("module", ".mjs")):
                for script in ("extension.js", "windows.js"):
                    with self.subTest(format=format, script=script):
                        copy = Path(folder) / (format + "-" + script + suffix)
                        copy.write_bytes((self.folder(format) / script).read_bytes())
                        check = subprocess.run(["node", "--check", str(copy)], capture_output=True, text=True)
                        self.assertEqual(check.returncode, 0, check.stderr)

    def test_module_format_enables_and_disables(self):
        entry = (self.folder("module") / "extension.js").as_uri()
        script = f"""
            import FrontlyExtension from '{entry}';
            import {{Extension}} from 'resource:///org/gnome/shell/extensions/extension.js';
            const handlers = new Set();
            globalThis.global = {{display: {{list_all_windows: () => [],
                connect(name) {{ handlers.add(name); return name; }}, disconnect(id) {{ handlers.delete(id); }}}}}};
            const extension = new FrontlyExtension({{uuid: '{gnome.UUID}'}});
            extension.enable();
            const {{xml, service, bus, path}} = globalThis.exported;
            const watched = [...handlers];
            extension.disable();
            console.log(JSON.stringify({{subclass: extension instanceof Extension, xml, bus, path, watched,
                methods: Object.keys(service), pathAfterDisable: globalThis.exported.path,
                watchedAfterDisable: handlers.size}}));
        """
        loaded = subprocess.run(["node", "--no-warnings", "--experimental-loader", str(HERE / "shell_modules.mjs"),
                                 "--input-type=module", "-e", script], capture_output=True, text=True)
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        result = json.loads(loaded.stdout)
        self.assertTrue(result["subclass"])
        self.assertEqual((result["bus"], result["path"]), ("session bus", gnome.WINDOWS[0]))
        self.assertIn(f'<interface name="{gnome.WINDOWS[1]}">', result["xml"])
        self.assertEqual(result["methods"],
                         ["List", "Snapshot", "ActivateAsync", "ActivateHereAsync", "MinimizeAsync", "ActiveWindow",
                          "WaitForChangeAsync"])
        self.assertIsNone(result["pathAfterDisable"])
        self.assertEqual((result["watched"], result["watchedAfterDisable"]), (["window-created"], 0))


class Install(unittest.TestCase):
    """cmake --install lays the extension out where GNOME Shell looks."""

    def test_install_layout(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", ARGS.build, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            installed = Path(prefix) / "share/gnome-shell/extensions" / gnome.UUID
            built = Path(ARGS.installed)
            self.assertEqual(sorted(p.name for p in installed.iterdir()),
                             ["extension.js", "metadata.json", "windows.js"])
            for file in installed.iterdir():
                self.assertEqual(file.read_bytes(), (built / file.name).read_bytes(), file.name)
                self.assertEqual(file.stat().st_mode & 0o777, 0o644, file.name)


class Detection(unittest.TestCase):
    """Which desktop frontly takes when GNOME Shell does not answer: an
    error on GNOME on Wayland, never X11 there; and no word of GNOME in
    --help or --version."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.log = open(Path(cls.folder.name) / "detection.log", "w")
        cls.bus, cls.address = gnome.start_bus(cls.folder.name, "session", cls.log)
        cls.addClassCleanup(cls.folder.cleanup)
        cls.addClassCleanup(cls.log.close)
        cls.addClassCleanup(processes.stop, cls.bus)
        # An X server with nothing on it: a run that fell back to X11 would
        # find no window and start the command.
        cls.xvfb, cls.display = processes.start_xvfb(log=cls.log)
        cls.addClassCleanup(processes.stop, cls.xvfb)
        cls.runtime = Path(cls.folder.name) / "run"
        cls.runtime.mkdir(mode=0o700)
        cls.record = TargetRecord(Path(cls.folder.name) / "target.log")

    def env(self, **changes):
        """A GNOME on Wayland session's environment, but with no Shell."""
        return gnome.changed_env({"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
                                  "DBUS_SESSION_BUS_ADDRESS": self.address, "WAYLAND_DISPLAY": "wayland-frontly-none",
                                  "XDG_CURRENT_DESKTOP": "ubuntu:GNOME", "XDG_SESSION_TYPE": "wayland",
                                  "FRONTLY_TARGET_LOG": str(self.record.path)}, changes)

    def test_gnome_on_wayland_without_the_extension(self):
        cases = [
            ("session bus without a Shell", {}, NO_SHELL),
            ("and an X display", {"DISPLAY": self.display}, NO_SHELL),
            ("GNOME in any case", {"XDG_CURRENT_DESKTOP": "gnome"}, NO_SHELL),
            ("no session bus", {"DBUS_SESSION_BUS_ADDRESS": None, "DISPLAY": self.display},
             "frontly: cannot connect to the session bus, through which frontly reaches GNOME Shell\n"),
        ]
        for name, changes, message in cases:
            with self.subTest(name):
                self.record.clear()
                self.assertEqual(run_frontly(["Mail", ARGS.target], self.env(**changes)), (3, "", message))
                self.assertIsNone(self.record.wait(0.5), "a command was started")

    def test_user_bus_in_the_runtime_directory(self):
        user_bus = self.runtime / "bus"
        user_bus.symlink_to(self.address.split("unix:path=", 1)[1].split(",", 1)[0])
        self.addCleanup(user_bus.unlink)
        self.assertEqual(run_frontly(["Mail"], self.env(DBUS_SESSION_BUS_ADDRESS=None)), (3, "", NO_SHELL))

    def test_other_sessions_are_not_gnome(self):
        cases = [
            ("GNOME on X11", {"XDG_SESSION_TYPE": "x11", "WAYLAND_DISPLAY": None, "DISPLAY": self.display}),
            ("another Wayland desktop", {"XDG_CURRENT_DESKTOP": "sway", "DISPLAY": self.display}),
            ("GNOME-like name", {"XDG_CURRENT_DESKTOP": "GNOMEish", "DISPLAY": self.display}),
        ]
        for name, changes in cases:
            with self.subTest(name):
                self.record.clear()
                status, out, err = run_frontly(["Mail", ARGS.target], self.env(**changes))
                self.assertEqual((status, err), (2, ""), "X11 was not used")
                self.assertEqual(self.record.wait()["argv"], [ARGS.target.encode()])

    def test_help_and_version_say_nothing_of_gnome(self):
        for option in ("--help", "--version"):
            with self.subTest(option):
                status, out, err = run_frontly([option], self.env())
                self.assertEqual((status, err), (0, ""))
                self.assertNotIn("gnome", out.lower())


class ShellCase(unittest.TestCase):
    """A GNOME Shell for the suite; each case starts from no windows, out of
    the overview, on the first workspace, with a client of its own."""

    SETTINGS = ()  # more settings of the suite's Shell, as gnome.Shell takes them
    DISPLAYS = 1

    @classmethod
    def setUpClass(cls):
        cls.shell = gnome.Shell(ARGS.shell_extension, f"gnome-{cls.__name__}.log", settings=cls.SETTINGS,
                                displays=cls.DISPLAYS)
        cls.addClassCleanup(cls.shell.stop)
        cls.shell.start()
        gnome.wait_until(cls.shell.extension_answers, "the Frontly extension to answer")

    def setUp(self):
        self.client = None
        self.begin()
        self.addCleanup(lambda: self.client.stop())
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.record = TargetRecord(self.folder / "target.log")

    def begin(self):
        """Starts the case, or a part of it, afresh."""
        if self.client:
            self.client.stop()
        self.shell.reset()
        self.client = gnome.Client(self.shell, ARGS.client)

    def frontly(self, *args, cwd=None, **env):
        return run_frontly(args, self.shell.env(FRONTLY_TARGET_LOG=str(self.record.path), **env), cwd)

    def map(self, *windows):
        """Maps (title, app id) windows in order; returns their ids."""
        return [self.client.map(title, app_id) for title, app_id in windows]

    def activate(self, *window_ids):
        """Activates windows as a user's clicks would, the last one on top."""
        for window_id in window_ids:
            self.shell.on_window(window_id, "w.activate(global.get_current_time())")
            gnome.wait_until(lambda: self.shell.state()["focus"] == window_id, "the focus")

    def window(self, state, window_id):
        return next(w for w in state["windows"] if w["id"] == window_id)

    def assert_focus(self, window_id):
        """Waits until window_id has the focus, out of the overview; returns
        the state."""
        return gnome.wait_until(
            lambda: (lambda s: s if s["focus"] == window_id and not s["overview"] else None)(self.shell.state()),
            f"window {window_id} to have the focus")

    def assert_no_launch(self):
        self.assertIsNone(self.record.wait(0.5), "a command was started")

    def listed_as_the_shell_shows(self, query_class):
        """What --list --json must give for the Shell's windows now: each
        window, topmost first, or those of query_class, the topmost of them
        chosen."""
        state = self.shell.state()
        shown = [w for w in state["windows"] if not query_class or w["wmClass"] == query_class]
        chosen = shown[0]["id"] if query_class else None
        return [{"chosen": w["id"] == chosen, "active": w["id"] == state["focus"], "minimised": w["minimized"],
                 "maximised": w["maximized"], "hidden": False, **where_the_shell_shows(state, w),
                 "classes": [w["wmClass"] or ""], "title": w["title"] or ""} for w in shown]

    @staticmethod
    def states(window):
        """The states field of a --list line for a window as JSON gives it."""
        marks = (("a", "active"), ("m", "minimised"), ("M", "maximised"), ("h", "hidden"))
        return "".join(mark for mark, key in marks if window[key]) + ("o" if window["here"] is False else "") or "-"


class Search(ShellCase):
    """Which window frontly brings to the front, by title and class."""

    def test_prefix_class_and_both(self):
        inbox, editor, settings, terminal = self.map(
            ("Mail - Inbox", "org.example.Mail"), ("Editor - notes.txt", "org.example.Editor"),
            ("Mailbox settings", "org.example.Settings"), ("Terminal", "org.example.Terminal"))
        cases = [
            (["Mail - In"], inbox),
            (["mAIL - in"], inbox),
            (["Mailb"], settings),
            (["Mail"], inbox),  # the shorter title
            (["-C", "org.example.editor"], editor),
            (["-C", "ORG.EXAMPLE.SETTINGS"], settings),
            (["-C", "org.example.Settings", "-T", "Mail"], settings),
            (["-T", "Edit", "-C", "org.example.Editor"], editor),
            (["-C", "org.example"], None),  # the class is compared whole
            (["-C", "org.example.Mail", "-T", "Editor"], None),
            (["Inbox"], None),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.activate(terminal)
                before = self.shell.state()
                status, out, err = self.frontly(*args)
                self.assertEqual((status, err), (1 if expected else 0, ""))
                after = self.assert_focus(expected or terminal)
                self.assertEqual([w for w in after["windows"] if w["id"] != expected],
                                 [w for w in before["windows"] if w["id"] != expected])

    def test_shortest_title_then_the_one_on_top(self):
        first, second, longer, other = self.map(
            ("Notes", "org.example.First"), ("Notes", "org.example.Second"),
            ("Notes - draft", "org.example.Longer"), ("Other", "org.example.Other"))
        # The stacking, topmost first, before each run: the tie goes to the
        # "Notes" higher up, whichever was mapped first.
        for stacking, expected in (([other, second, longer, first], second), ([other, first, second, longer], first)):
            with self.subTest(stacking=stacking):
                self.activate(*reversed(stacking))
                self.assertEqual([w["id"] for w in self.shell.state()["windows"]], stacking)
                self.assertEqual(self.frontly("Notes")[0], 1)
                self.assertEqual(self.assert_focus(expected)["windows"][0]["id"], expected)

    def test_long_and_utf8_titles(self):
        long_title = "Report " + "x" * 3000
        cafe, report, latin1, other = self.map(
            ("Caf\u00e9 \u2014 na\u00efve \u65e5\u672c\u8a9e", "org.example.Cafe"), (long_title, "org.example.Report"),
            (b"Caf\xe9 in Latin-1", "org.example.Latin1"), ("Other", "org.example.Other"))
        # Mutter drops a title that is not UTF-8; the window is still found
        # by its class.
        self.assertEqual(self.window(self.shell.state(), latin1)["title"], "")
        cases = [
            (["Caf\u00e9 \u2014"], cafe),
            (["CAF\u00e9"], cafe),  # ASCII letters fold, others do not
            (["caf\u00c9"], None),
            (["Report xxx"], report),
            ([long_title[:126]], report),
            ([long_title[:127]], None),  # longer than frontly reads of a title
            (["-C", "org.example.latin1"], latin1),
        ]
        for args, expected in cases:
            with self.subTest(args=args[0][:20]):
                self.activate(other)
                self.assertEqual(self.frontly(*args)[0], 1 if expected else 0)
                self.assert_focus(expected or other)

    def test_a_hundred_windows(self):
        *ids, other = self.map(*[(f"Window {n:03}", f"org.example.W{n:03}") for n in range(100)],
                               ("Other", "org.example.Other"))
        self.assertEqual(len(parse_list(self.shell.windows_call("List"))), 101)
        # "Window" ties all hundred: the highest of them wins, the last one
        # mapped at first, and then the last one that frontly activated.
        for args, expected in ((["Window"], 99), (["Window 042"], 42), (["-C", "org.example.w007"], 7),
                               (["Window"], 7)):
            with self.subTest(args=args):
                self.activate(other)
                self.assertEqual(self.frontly(*args)[0], 1)
                self.assert_focus(ids[expected])

    def test_launch_with_awkward_arguments_when_nothing_matches(self):
        (editor,) = self.map(("Editor", "org.example.Editor"))
        directory = self.folder / "a folder with 'quotes' and spaces"
        directory.mkdir()
        before = self.shell.state()
        status, out, err = self.frontly("No such window", ARGS.target, *AWKWARD_ARGUMENTS, cwd=directory)
        self.assertEqual((status, err), (2, ""))
        self.assertTrue(out.startswith("Run: "), out)
        record = self.record.wait()
        self.assertEqual(record["argv"], [ARGS.target.encode()] + [a.encode() for a in AWKWARD_ARGUMENTS])
        self.assertEqual(record["directory"], str(directory))
        self.assertTrue(record["session"])
        self.assertEqual(self.shell.state(), before)


class States(ShellCase):
    """Minimised, maximised, on another workspace, and the overview."""

    def test_list_shows_what_the_shell_shows(self):
        windows = self.map(("Plain", "org.example.Plain"), ("Small", "org.example.Small"), ("Big", "org.example.Big"),
                           ("Away", "org.example.Away"), ("Everywhere", "org.example.Everywhere"))
        plain, small, big, away, everywhere = windows
        self.shell.on_window(big, gnome.MAXIMIZE)
        self.shell.on_window(small, "w.minimize()")
        self.shell.on_window(away, "w.change_workspace_by_index(1, false)")
        self.shell.on_window(everywhere, "w.stick()")
        self.activate(plain)
        state = gnome.wait_until(
            lambda: (lambda s: s if self.window(s, big)["maximized"]
                     and self.window(s, small)["minimized"] and self.window(s, away)["workspace"] == 1
                     and self.window(s, everywhere)["onAllWorkspaces"] else None)(self.shell.state()),
            "the states to be set")
        expected = [(w["id"], w["title"], w["wmClass"], w["minimized"], w["maximized"],
                     -1 if w["onAllWorkspaces"] else w["workspace"], place) for place, w in enumerate(state["windows"])]
        self.assertEqual(parse_list(self.shell.windows_call("List")), expected)
        self.assertEqual(sorted(w[0] for w in expected), sorted(windows))
        self.assertEqual(expected[0][0], plain)

    def test_minimised_window_restored(self):
        cases = [("plain", ""), ("maximised", gnome.MAXIMIZE)]
        for name, setup in cases:
            with self.subTest(name):
                self.begin()
                mail, other = self.map((f"Mail {name}", f"org.example.{name}"), (f"Other {name}", "org.example.Other"))
                if setup:
                    self.shell.on_window(mail, setup)
                self.shell.on_window(mail, "w.minimize()")
                gnome.wait_until(lambda: self.window(self.shell.state(), mail)["minimized"], "the minimise")
                self.assertEqual(self.frontly(f"Mail {name}")[0], 1)
                window = self.window(self.assert_focus(mail), mail)
                self.assertFalse(window["minimized"])
                self.assertEqual(window["maximized"], bool(setup))

    def test_window_on_another_workspace(self):
        for minimised in (False, True):
            with self.subTest(minimised=minimised):
                self.begin()
                mail, other = self.map((f"Mail {minimised}", "org.example.Mail"), ("Other", "org.example.Other"))
                self.shell.on_window(mail, "w.change_workspace_by_index(1, false)")
                if minimised:
                    self.shell.on_window(mail, "w.minimize()")
                self.activate(other)
                self.assertEqual(self.shell.state()["workspace"], 0)
                self.assertEqual(self.frontly("Mail")[0], 1)
                state = self.assert_focus(mail)
                self.assertEqual((state["workspace"], self.window(state, mail)["workspace"]), (1, 1))
                self.assertFalse(self.window(state, mail)["minimized"])
                self.assertEqual(self.window(state, other)["workspace"], 0)

    def test_activation_in_the_overview(self):
        # A window mapped while the overview is open takes the focus when the
        # overview closes; frontly's window must have it in the end. Without
        # a GPU the Shell does not animate, as real sessions do.
        self.addCleanup(self.shell.animations, False)
        for animations in (False, True):
            with self.subTest(animations=animations):
                self.begin()
                self.shell.animations(animations)
                mail, other = self.map(("Mail", "org.example.Mail"), ("Other", "org.example.Other"))
                self.shell.eval("Main.overview.show()")
                gnome.wait_until(lambda: self.shell.state()["overview"], "the overview to open")
                (new,) = self.map(("New", "org.example.New"))
                self.assertEqual(self.frontly("Mail")[0], 1)
                state = self.assert_focus(mail)
                self.assertEqual(state["windows"][0]["id"], mail)


def where_the_shell_shows(state, window):
    """The list's workspace (from 1; None on every workspace) and here of a
    window of the Shell's state."""
    if window["onAllWorkspaces"]:
        return {"workspace": None, "here": True}
    return {"workspace": window["workspace"] + 1, "here": window["workspace"] == state["workspace"]}


def unescape(text):
    """A field of a --list line as the text it stands for."""
    return re.sub(r"\\(t|n|\\|x[0-9A-F]{2})",
                  lambda m: {"t": "\t", "n": "\n", "\\": "\\"}.get(m.group(1)) or chr(int(m.group(1)[1:], 16)), text)


class Modes(ShellCase):
    """--cycle, --toggle, --list and --wait, by what the user sees."""

    CYCLE = [(f"Cycle {n}", "org.example.Cycle") for n in (1, 2, 3)]

    def press(self, *args):
        """Runs frontly as a key bound to it would, expecting status 1;
        returns the focus once it has moved off the window that had it, out
        of the overview."""
        before = self.shell.state()["focus"]
        self.assertEqual(self.frontly(*args), (1, "", ""))
        return gnome.wait_until(
            lambda: (lambda s: s["focus"] if s["focus"] not in (before, None) and not s["overview"] else None)(
                self.shell.state()), "the focus to move")

    def test_cycle_visits_each_once_and_comes_back(self):
        # The first press from another window brings the usual match; from
        # then on, each press goes on to one not visited yet.
        for start in ("one of them", "another window"):
            with self.subTest(start=start):
                self.begin()
                other, *cycle = self.map(("Other", "org.example.Other"), *self.CYCLE)
                visited = [] if start == "another window" else [cycle[-1]]
                if start == "another window":
                    self.activate(other)
                while len(visited) < 4:
                    focus = self.press("--cycle", "-C", "org.example.Cycle")
                    self.assertEqual(self.shell.state()["windows"][0]["id"], focus)
                    visited.append(focus)
                self.assertEqual(sorted(visited[:3]), sorted(cycle))
                self.assertEqual(visited[3], visited[0])
                self.assertFalse(any(w["minimized"] for w in self.shell.state()["windows"]))

    def test_cycle_and_toggle_ask_for_the_focus_with_the_list(self):
        # The snapshot that lists the windows tells the focus too: a press
        # is the list and the one call that changes the desktop.
        other, first, second = self.map(("Other", "org.example.Other"), *self.CYCLE[:2])
        cases = [(["--cycle", "-C", "org.example.Cycle"], "Activate", first, first),
                 (["--toggle", "Cycle 1"], "Minimize", second, second),
                 (["--toggle", "Cycle 1"], "Activate", first, first)]
        for args, method, focus, top in cases:
            with self.subTest(args=args, method=method):
                proxy = BusProxy(self.folder, self.shell.session_address)
                try:
                    status, out, err = self.frontly(*args, DBUS_SESSION_BUS_ADDRESS=proxy.address)
                finally:
                    proxy.close()
                self.assertEqual((status, out, err), (1, "", ""))
                self.assertEqual(proxy.calls, ["Hello", "Snapshot", method])
                state = self.assert_focus(focus)
                self.assertEqual(self.window(state, first)["minimized"], method == "Minimize")
                self.assertEqual([w["id"] for w in state["windows"] if not w["minimized"]][0], top)

    def test_cycle_with_one_match_leaves_it(self):
        other, mail = self.map(("Other", "org.example.Other"), ("Mail", "org.example.Mail"))
        before = self.shell.state()
        self.assertEqual(self.frontly("--cycle", "Mail"), (1, "", ""))
        self.assertEqual(self.shell.state(), before)

    def test_toggle_minimises_and_the_next_press_restores(self):
        cases = [("plain", ""), ("maximised", gnome.MAXIMIZE)]
        for name, setup in cases:
            with self.subTest(name):
                self.begin()
                mail, other = self.map((f"Mail {name}", "org.example.Mail"), ("Other", "org.example.Other"))
                if setup:
                    self.shell.on_window(mail, setup)
                    gnome.wait_until(lambda: self.window(self.shell.state(), mail)["maximized"], "the maximise")
                self.activate(mail, other)
                # Not active: brought forward. Active: minimised, and the
                # focus goes to the window below. Then restored.
                for expected, minimized in ((mail, False), (other, True), (mail, False)):
                    self.assertEqual(self.press("--toggle", f"Mail {name}"), expected)
                    window = self.window(self.shell.state(), mail)
                    self.assertEqual((window["minimized"], window["maximized"]), (minimized, bool(setup)))
                self.assert_no_launch()

    def test_list_reads_back_as_what_the_shell_shows(self):
        hostile = ["Tab\there", "Line\nbreak", 'Back\\slash "quoted"', "\x01\x02\x1b[31mred\x7f", "",
                   "Caf\u00e9 \u2014 \u65e5\u672c\u8a9e \U0001f600", "Long " + "y" * 3995]
        plain, big, small, away, *rest = self.map(
            ("Plain", "org.example.Plain"), ("Big", "org.example.Big"), ("Small", "org.example.Small"),
            ("Away", "org.example.Away"), *[(title, "org.example.Hostile") for title in hostile],
            (b"Latin-1 caf\xe9", "org.example.Hostile"), ("No class", None))
        self.shell.on_window(big, gnome.MAXIMIZE)
        self.shell.on_window(small, gnome.MAXIMIZE)
        self.shell.on_window(small, "w.minimize()")
        self.shell.on_window(away, "w.change_workspace_by_index(1, false)")
        self.activate(plain)
        state = gnome.wait_until(
            lambda: (lambda s: s if self.window(s, big)["maximized"] and self.window(s, small)["minimized"]
                     and self.window(s, away)["workspace"] == 1 else None)(self.shell.state()), "the states")
        self.assertEqual([self.window(state, w)["title"] for w in rest[:len(hostile)]], hostile)
        for query in ([], ["-C", "org.example.Hostile"]):
            expected = self.listed_as_the_shell_shows(query[1] if query else None)
            with self.subTest(query=query, json=True):
                status, out, err = self.frontly("--list", "--json", *query)
                self.assertEqual((status, err), (1, ""))
                self.assertEqual(json.loads(out), expected)
                self.assertEqual(len(out.splitlines()), len(expected) + 2)
            with self.subTest(query=query, json=False):
                status, out, err = self.frontly("--list", *query)
                self.assertEqual((status, err), (1, ""))
                lines = out.split("\n")
                self.assertEqual(lines.pop(), "")
                # GNOME gives one class name, so the classes are one field.
                self.assertEqual([(mark, states, unescape(classes), unescape(title))
                                  for mark, states, classes, title in (line.split("\t") for line in lines)],
                                 [("*" if w["chosen"] else "-", self.states(w), ".".join(w["classes"]), w["title"])
                                  for w in expected])

    def test_wait_for_a_window_that_maps_late(self):
        # In the overview the Shell gives a new window no focus: only
        # frontly's activation does.
        cases = [
            ("Late window", "on the desktop", 2),
            ("Late window", "in the overview", 2),
            ("Another program", "on the desktop", 3),
            (None, "on the desktop", 3),  # the target: it never maps a window
        ]
        for number, (title, where, expected) in enumerate(cases):
            with self.subTest(title=title, where=where):
                self.begin()
                (other,) = self.map(("Other", "org.example.Other"))
                if where == "in the overview":
                    self.shell.eval("Main.overview.show()")
                    gnome.wait_until(lambda: self.shell.state()["overview"], "the overview to open")
                pid_path = self.folder / f"late-{number}.pid"
                command = [sys.executable, HERE / "late_window.py", pid_path, "1", ARGS.client, title,
                           "org.example.Late"] if title else [ARGS.target]
                status, out, err = self.frontly("--wait=3", "-T", "Late", *map(str, command))
                try:
                    self.assertEqual(status, expected, err)
                    self.assertTrue(out.startswith("Run: "), out)
                    if expected == 2:
                        self.assertEqual(err, "")
                        late = next(w["id"] for w in self.shell.state()["windows"] if w["title"] == title)
                        self.assertEqual(self.assert_focus(late)["windows"][0]["id"], late)
                    else:
                        self.assertEqual(err, "frontly: the command started, but no window that matches "
                                              "appeared within 3 s\n")
                    if not title:
                        self.assertEqual(self.record.wait()["argv"], [ARGS.target.encode()])
                        self.assert_focus(other)
                finally:
                    # Before the next case, which starts with no windows.
                    if title:
                        processes.stop(int(gnome.wait_until(lambda: pid_path.exists() and pid_path.read_text(),
                                                            "the late window's process id")))


# Where the workspace cases put a window: what does it to the window w of
# an Eval, and what the Shell then shows of it.
def on_workspace(number):
    return (f"w.change_workspace_by_index({number}, false)",
            lambda w: (w["workspace"], w["onAllWorkspaces"]) == (number, False))


STICK = ("w.stick()", lambda w: w["onAllWorkspaces"])
ON_THE_OTHER_DISPLAY = ("w.move_to_monitor(1)", lambda w: w["display"] == 1 and w["onAllWorkspaces"])
MINIMISE = ("w.minimize()", lambda w: w["minimized"])


class Workspaces(ShellCase):
    """--here, --this-workspace and the list's workspaces, by where the Shell
    shows each window, on three static workspaces and two displays: GNOME
    gives the second display no workspaces of its own, so a window there is
    on every workspace."""

    SETTINGS = (("org.gnome.mutter", "dynamic-workspaces", "false"),
                ("org.gnome.desktop.wm.preferences", "num-workspaces", "3"),
                ("org.gnome.mutter", "workspaces-only-on-primary", "true"))
    DISPLAYS = 2

    def go_to(self, workspace):
        self.shell.eval(f"global.workspace_manager.get_workspace_by_index({workspace})"
                        ".activate(global.get_current_time())")
        gnome.wait_until(lambda: self.shell.state()["workspace"] == workspace, f"workspace {workspace}")

    def arrange(self, current, actions):
        """Starts a case on workspace current with Mail and Other mapped
        there, Mail then put elsewhere by actions, and Other focused;
        returns (mail, other, the state)."""
        self.begin()
        self.go_to(current)
        mail, other = self.map(("Mail", "org.example.Mail"), ("Other", "org.example.Other"))
        self.place(mail, actions)
        self.activate(other)
        return mail, other, self.shell.state()

    def place(self, window_id, actions):
        """Does actions to the window, then waits until the Shell shows the
        last one done."""
        for action, shown in actions:
            self.shell.on_window(window_id, action)
        if actions:
            gnome.wait_until(lambda: actions[-1][1](self.window(self.shell.state(), window_id)), "the window placed")

    def test_here_brings_the_window_to_this_workspace(self):
        # (case, the workspace the user is on, where Mail is put): Mail is
        # then on the user's workspace and active, the user stays there,
        # and a window on every workspace stays so.
        cases = [
            ("on another workspace", 0, [on_workspace(1)]),
            ("minimised on another workspace", 0, [on_workspace(2), MINIMISE]),
            ("on the last workspace, the user on the second", 1, [on_workspace(2)]),
            ("on a workspace before the user's", 2, [on_workspace(0)]),
            ("here already", 1, []),
            ("minimised here", 1, [MINIMISE]),
            ("on every workspace", 0, [on_workspace(1), STICK]),
            ("on the other display", 1, [ON_THE_OTHER_DISPLAY]),
        ]
        for name, current, actions in cases:
            with self.subTest(name):
                mail, other, before = self.arrange(current, actions)
                proxy = BusProxy(self.folder, self.shell.session_address)
                try:
                    status, out, err = self.frontly("--here", "Mail", ARGS.target,
                                                    DBUS_SESSION_BUS_ADDRESS=proxy.address)
                finally:
                    proxy.close()
                self.assertEqual((status, out, err), (1, "", ""))
                self.assertEqual(proxy.calls, ["Hello", "Snapshot", "ActivateHere"])
                state = self.assert_focus(mail)
                self.assertEqual(state["workspace"], current)
                was, now = self.window(before, mail), self.window(state, mail)
                self.assertEqual((now["workspace"], now["minimized"]), (current, False))
                self.assertEqual((now["onAllWorkspaces"], now["display"]), (was["onAllWorkspaces"], was["display"]))
                self.assertEqual(self.window(state, other), dict(self.window(before, other), workspace=current))
                self.assert_no_launch()

    def test_this_workspace_leaves_the_others_out(self):
        # (case, where Mail is put, whether it may match): one that may is
        # activated; otherwise the command starts, and nothing is changed.
        cases = [
            ("on another workspace", [on_workspace(2)], False),
            ("minimised on another workspace", [on_workspace(0), MINIMISE], False),
            ("here", [], True),
            ("minimised here", [MINIMISE], True),
            ("on every workspace", [on_workspace(2), STICK], True),
            ("on the other display", [ON_THE_OTHER_DISPLAY], True),
        ]
        for name, actions, matches in cases:
            with self.subTest(name):
                mail, other, before = self.arrange(1, actions)
                self.record.clear()
                status, out, err = self.frontly("--this-workspace", "Mail", ARGS.target)
                self.assertEqual((status, err), (1 if matches else 2, ""))
                if matches:
                    state = self.assert_focus(mail)
                    self.assertEqual(state["workspace"], 1)
                    self.assertFalse(self.window(state, mail)["minimized"])
                    self.assert_no_launch()
                else:
                    self.assertEqual(self.record.wait()["argv"], [ARGS.target.encode()])
                    self.assertEqual(self.shell.state(), before)

    def test_this_workspace_takes_a_match_here_over_a_better_one_elsewhere(self):
        self.go_to(1)
        mail, inbox, other = self.map(("Mail", "org.example.Mail"), ("Mail - Inbox", "org.example.Mail"),
                                      ("Other", "org.example.Other"))
        self.place(mail, [on_workspace(0)])
        self.activate(other)
        for args, expected in ((["--this-workspace", "Mail"], inbox), (["--this-workspace", "-C", "org.example.Mail"],
                                                                        inbox), (["Mail"], mail)):
            with self.subTest(args=args):
                self.go_to(1)
                self.activate(other)
                self.assertEqual(self.frontly(*args)[0], 1)
                state = self.assert_focus(expected)
                self.assertEqual((state["workspace"], self.window(state, mail)["workspace"]),
                                 (0 if expected == mail else 1, 0))

    def test_list_tells_each_window_s_workspace(self):
        self.go_to(1)
        titles = ["First", "Second", "Third", "Everywhere", "Other display", "Minimised away"]
        first, second, third, everywhere, display, away = self.map(*[(t, "org.example.W") for t in titles])
        for window, actions in ((first, [on_workspace(0)]), (third, [on_workspace(2)]),
                                (everywhere, [STICK]), (display, [ON_THE_OTHER_DISPLAY]),
                                (away, [on_workspace(2), MINIMISE])):
            self.place(window, actions)
        self.activate(second)
        expected = self.listed_as_the_shell_shows(None)
        self.assertEqual({w["title"]: (w["workspace"], w["here"]) for w in expected},
                         {"First": (1, False), "Second": (2, True), "Third": (3, False), "Everywhere": (None, True),
                          "Other display": (None, True), "Minimised away": (3, False)})
        status, out, err = self.frontly("--list", "--json")
        self.assertEqual((status, err), (1, ""))
        self.assertEqual(json.loads(out), expected)
        status, out, err = self.frontly("--list")
        self.assertEqual([line.split("\t")[1] for line in out.splitlines()], [self.states(w) for w in expected])

    def test_a_window_that_moves_or_closes_before_it_comes_here(self):
        # The proxy holds frontly's ActivateHere until Mail has changed: it
        # is brought from where it is then, or left on every workspace, and
        # a Mail gone is never another window activated.
        cases = [
            ("moved to another workspace", on_workspace(2), True),
            ("moved here", on_workspace(1), True),
            ("put on every workspace", STICK, True),
            ("closed", None, False),
        ]
        for name, action, stays in cases:
            with self.subTest(name):
                mail, other, before = self.arrange(1, [on_workspace(0)])
                change = (lambda: self.client.close(mail)) if action is None else (
                    lambda: self.place(mail, [action]))
                proxy = BusProxy(self.folder, self.shell.session_address, "ActivateHere", change)
                try:
                    status, out, err = self.frontly("--here", "Mail", ARGS.target,
                                                    DBUS_SESSION_BUS_ADDRESS=proxy.address)
                finally:
                    proxy.close()
                self.assertTrue(proxy.held.is_set())
                self.assertIsNone(proxy.failure)
                self.assertEqual((status, out, err), (1, "", ""))
                state = self.assert_focus(mail if stays else other)
                self.assertEqual(state["workspace"], 1)
                if stays:
                    self.assertEqual((self.window(state, mail)["workspace"], self.window(state, mail)["onAllWorkspaces"]),
                                     (1, action == STICK))
                else:
                    self.assertEqual([w["id"] for w in state["windows"]], [other])
                self.assert_no_launch()


class Faults(ShellCase):
    """Windows that go while frontly runs, and a Shell without the extension."""

    def test_window_that_closes_mid_run(self):
        # The proxy holds frontly's call on "Mail" until it has closed: the
        # activation, or with --toggle, Mail being active, the minimise.
        for method, args in (("Activate", ["Mail"]), ("Minimize", ["--toggle", "Mail"])):
            with self.subTest(method):
                self.begin()
                mail, inbox, other = self.map(("Mail", "org.example.Mail"), ("Mail - Inbox", "org.example.Inbox"),
                                              ("Other", "org.example.Other"))
                if method == "Minimize":
                    self.activate(mail)
                proxy = BusProxy(self.folder, self.shell.session_address, method, lambda: self.client.close(mail))
                try:
                    status, out, err = self.frontly(*args, ARGS.target, DBUS_SESSION_BUS_ADDRESS=proxy.address)
                finally:
                    proxy.close()
                self.assertTrue(proxy.held.is_set())
                self.assertIsNone(proxy.failure)
                self.assertEqual((status, out, err), (1, "", ""))
                state = self.assert_focus(other)
                self.assertEqual([(w["id"], w["minimized"]) for w in state["windows"]],
                                 [(other, False), (inbox, False)])
                self.assert_no_launch()

    def test_a_call_the_shell_loses_is_made_again(self):
        # GNOME Shell 43 drops, unanswered, a call that comes while its
        # garbage collector sweeps: the proxy drops one, and frontly makes
        # it again, once, and does its job.
        cases = [(["Mail"], "Snapshot", ["Hello", "Snapshot", "Snapshot", "Activate"]),
                 (["Mail"], "Activate", ["Hello", "Snapshot", "Activate", "Activate"]),
                 (["--here", "Mail"], "ActivateHere", ["Hello", "Snapshot", "ActivateHere", "ActivateHere"]),
                 (["--toggle", "Mail"], "Minimize", ["Hello", "Snapshot", "Minimize", "Minimize"])]
        for args, method, calls in cases:
            with self.subTest(method):
                self.begin()
                mail, other = self.map(("Mail", "org.example.Mail"), ("Other", "org.example.Other"))
                if method == "Minimize":
                    self.activate(mail)
                proxy = BusProxy(self.folder, self.shell.session_address, method, drop=True)
                try:
                    status, out, err = self.frontly(*args, ARGS.target, DBUS_SESSION_BUS_ADDRESS=proxy.address)
                finally:
                    proxy.close()
                self.assertEqual((status, out, err), (1, "", ""))
                self.assertEqual(proxy.calls, calls)
                state = self.assert_focus(other if method == "Minimize" else mail)
                self.assertEqual(self.window(state, mail)["minimized"], method == "Minimize")
                self.assert_no_launch()

    def test_calls_the_shell_loses_for_seconds_are_made_again(self):
        # While GNOME Shell 43's garbage collector sweeps it drops every
        # call, seen for up to 6.2 s: frontly goes on making the call
        # until the Shell answers, and does its job.
        self.begin()
        mail, _ = self.map(("Mail", "org.example.Mail"), ("Other", "org.example.Other"))
        proxy = BusProxy(self.folder, self.shell.session_address, "Snapshot", drop_for=6.5)
        try:
            status, out, err = self.frontly("Mail", ARGS.target, DBUS_SESSION_BUS_ADDRESS=proxy.address)
        finally:
            proxy.close()
        self.assertEqual((status, out, err), (1, "", ""))
        snapshots = proxy.calls.count("Snapshot")
        self.assertEqual(proxy.calls, ["Hello"] + ["Snapshot"] * snapshots + ["Activate"])
        self.assertGreaterEqual(snapshots, 7)
        self.assert_focus(mail)
        self.assert_no_launch()

    def test_an_id_that_is_not_listed(self):
        mail, inbox, other = self.map(("Mail", "org.example.Mail"), ("Mail - Inbox", "org.example.Inbox"),
                                      ("Other", "org.example.Other"))
        listed = [w[0] for w in parse_list(self.shell.windows_call("List"))]
        self.assertEqual(listed, [other, inbox, mail])
        self.client.close(mail)
        for method in ("Activate", "Minimize"):
            for window_id in (mail, 0, 2**64 - 1):
                with self.subTest(method=method, window_id=window_id):
                    with self.assertRaises(gnome.DBusError) as error:
                        self.shell.windows_call(method, str(window_id))
                    self.assertEqual(error.exception.name, gnome.NO_SUCH_WINDOW)
                    state = self.assert_focus(other)
                    self.assertEqual([(w["id"], w["minimized"]) for w in state["windows"]],
                                     [(other, False), (inbox, False)])

    def test_the_extension_releases_what_it_held(self):
        # At rest the extension holds one handler for new windows and five
        # for each window, and no wait or source; each run gives back what
        # it took, a frontly stopped in its wait too.
        def at_rest(windows):
            return {"signals": 1 + 5 * windows, "waits": 0, "sources": 0}

        def settles(expected, what):
            gnome.wait_until(lambda: self.shell.extension_counts() == expected, what)

        def waiting(windows):
            return {"signals": 1 + 5 * windows + 1, "waits": 1, "sources": 1}

        # With no window there, nothing but the watch of the caller can end
        # the wait: mutter sets a new window's class again a few seconds on,
        # which would answer it.
        self.assertEqual(self.shell.extension_counts(), at_rest(0))
        stopped = processes.start([ARGS.frontly, "--wait=60", "-T", "Late", ARGS.target],
                                  env=self.shell.env(FRONTLY_TARGET_LOG=str(self.record.path)))
        settles(waiting(0), "frontly to wait")
        processes.stop(stopped)
        settles(at_rest(0), "the stopped frontly's wait to end")

        mail, other = self.map(("Mail", "org.example.Mail"), ("Other", "org.example.Other"))
        self.assertEqual(self.shell.extension_counts(), at_rest(2))
        answered = processes.start([ARGS.frontly, "--wait=60", "-T", "Late", ARGS.target],
                                   env=self.shell.env(FRONTLY_TARGET_LOG=str(self.record.path)))
        try:
            settles(waiting(2), "frontly to wait")
            (late,) = self.map(("Late", "org.example.Late"))
            self.assertEqual(answered.wait(30), 2)
        finally:
            processes.stop(answered)
        self.assertEqual(self.shell.extension_counts(), at_rest(3))

        self.shell.eval("Main.overview.show()")
        gnome.wait_until(lambda: self.shell.state()["overview"], "the overview to open")
        self.assertEqual(self.frontly("Mail")[0], 1)
        self.assert_focus(mail)
        settles(at_rest(3), "the activation from the overview to let go")

        self.client.close(late)
        self.assertEqual(self.shell.extension_counts(), at_rest(2))
        self.shell.set_extension_enabled(False)
        self.addCleanup(self.shell.set_extension_enabled, True)
        self.assertEqual(self.shell.extension_counts(), {"signals": 0, "waits": 0, "sources": 0})
        self.shell.set_extension_enabled(True)
        self.assertEqual(self.shell.extension_counts(), at_rest(2))

    def test_missing_extension(self):
        mail, other = self.map(("Mail", "org.example.Mail"), ("Other", "org.example.Other"))
        self.shell.set_extension_enabled(False)
        self.addCleanup(self.shell.set_extension_enabled, True)
        # Whether the session says it is GNOME or not, the Shell owns its
        # bus name, so frontly neither starts the command nor turns to X11.
        for name, env in (("GNOME session", {}), ("no session variables",
                                                  {"XDG_CURRENT_DESKTOP": None, "XDG_SESSION_TYPE": None})):
            with self.subTest(name):
                before = self.shell.state()
                self.assertEqual(self.frontly("Mail", ARGS.target, **env), (3, "", NOT_ENABLED))
                self.assert_no_launch()
                self.assertEqual(self.shell.state(), before)
        self.shell.set_extension_enabled(True)
        self.assertEqual(self.frontly("Mail")[0], 1)
        self.assert_focus(mail)


class Messages(unittest.TestCase):
    """What frontly says when GNOME Shell runs no Frontly extension, in the
    Shell's words: a Shell started for each case, as a login starts it,
    with the extension as the case leaves it."""

    def extension(self, change):
        """A copy of the extension that the Shell runs, changed by
        change(folder)."""
        folder = Path(tempfile.mkdtemp(prefix="frontly-extension-")) / gnome.UUID
        self.addCleanup(shutil.rmtree, folder.parent)
        shutil.copytree(ARGS.shell_extension, folder)
        change(folder)
        return folder

    @staticmethod
    def out_of_date(folder):
        metadata = json.loads((folder / "metadata.json").read_text())
        metadata["shell-version"] = ["40"]
        (folder / "metadata.json").write_text(json.dumps(metadata))

    @staticmethod
    def failing(folder):
        script = folder / "windows.js"
        script.write_text(script.read_text().replace(
            "function exportWindows(Gio, GLib, Meta, Main) {",
            "function exportWindows(Gio, GLib, Meta, Main) {\n    throw new Error('no windows for this test');", 1))

    @staticmethod
    def older(folder):
        """The extension as it was before it took snapshots, minimised, told
        the focus and waited: its interface has List and Activate alone."""
        script = folder / "windows.js"
        text, count = re.subn(r'\n *<!--(?:(?!-->).)*-->\n *<method name="(Snapshot|ActivateHere|Minimize|ActiveWindow|'
                              r'WaitForChange)">.*?</method>', "", script.read_text(), flags=re.S)
        assert count == 5, "the interface has changed"
        script.write_text(text)

    def test_an_older_extension(self):
        # A run that needs nothing new works; one that does says what to do,
        # and changes nothing. The Shell starts in the overview, which hands
        # the focus to a window mapped in it as it closes, after frontly's
        # activation: the windows are mapped outside it, as the other suites
        # map them, so that the focus the case checks is the one it settles on.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        shell = gnome.Shell(self.extension(self.older), Path(folder.name) / "shell.log")
        self.addCleanup(shell.stop)
        shell.start()
        gnome.wait_until(shell.extension_answers, "the Frontly extension to answer")
        shell.reset()
        client = gnome.Client(shell, ARGS.client)
        self.addCleanup(client.stop)
        mail, other = client.map("Mail", "org.example.Mail"), client.map("Other", "org.example.Other")
        self.assertEqual(run_frontly(["Mail"], shell.env()), (1, "", ""))
        gnome.wait_until(lambda: (lambda s: s["focus"] == mail and not s["overview"])(shell.state()), "the focus")
        before = shell.state()
        older = ("frontly: {}the Frontly GNOME Shell extension that GNOME Shell runs is older than this frontly (it "
                 "has no {}); log out and in again to load the one installed with it\n")
        for args, message in ((["--toggle", "Mail"], older.format("", "ActiveWindow")),
                              (["--here", "Other"], older.format("--here cannot work on this desktop: ", "Snapshot")),
                              (["--this-workspace", "Other"],
                               older.format("--this-workspace cannot work on this desktop: ", "Snapshot"))):
            with self.subTest(args=args):
                self.assertEqual(run_frontly(args, shell.env()), (3, "", message))
                self.assertEqual(shell.state(), before)

    def test_the_extension_as_the_shell_tells_it(self):
        # The state the Shell gives each (its ExtensionState), then what
        # frontly says; {error} is the error as the Shell gives it.
        cases = [
            ("not installed", {"extension": None}, 0,
             "the Frontly GNOME Shell extension is not installed; install it (frontly's package does), log out and "
             f"in again, then enable it with {ENABLE}"),
            ("disabled", {"enabled": False}, 6, f"the Frontly GNOME Shell extension is not enabled; enable it with "
                                                f"{ENABLE}"),
            ("extensions turned off", {"settings": [("org.gnome.shell", "disable-user-extensions", "true")]}, 6,
             "the Frontly GNOME Shell extension is not enabled, and GNOME Shell lets no extension be enabled now: "
             f"turn extensions on in the Extensions app, then enable it with {ENABLE}"),
            ("out of date", {"extension": self.out_of_date}, 4,
             f"the Frontly GNOME Shell extension is out of date: GNOME Shell {shell_version()} is not among the "
             "versions it was made for; install a frontly made for this GNOME Shell, then log out and in again"),
            ("failed", {"extension": self.failing}, 3,
             "the Frontly GNOME Shell extension failed in GNOME Shell: {error}; install the frontly made for this "
             "GNOME Shell, then log out and in again"),
        ]
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        record = TargetRecord(Path(folder.name) / "target.log")
        for name, arrangement, state, message in cases:
            with self.subTest(name):
                extension = arrangement.get("extension", ARGS.shell_extension)
                shell = gnome.Shell(self.extension(extension) if callable(extension) else extension,
                                    Path(folder.name) / f"shell-{name}.log", enabled=arrangement.get("enabled", True),
                                    settings=arrangement.get("settings", ()))
                try:
                    shell.start()
                    # From GNOME 45 the Shell loads extensions after its start,
                    # in the ERROR state until each is loaded.
                    info = gnome.wait_until(lambda: (lambda i: i if i["state"] == state else None)(shell.eval(
                        f"(() => {{ const e = Main.extensionManager.lookup('{gnome.UUID}');"
                        " return e ? {state: e.state, error: e.error} : {state: 0}; })()")),
                        f"the extension to be in state {state}")
                    if state == 3:
                        self.assertIn("no windows for this test", info["error"])
                    record.clear()
                    self.assertEqual(run_frontly(["Mail", ARGS.target], shell.env(FRONTLY_TARGET_LOG=str(record.path))),
                                     (3, "", "frontly: " + message.format(error=info.get("error")) + "\n"))
                    self.assertIsNone(record.wait(0.5), "a command was started")
                finally:
                    shell.stop()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("frontly", "target", "client", "extensions", "installed", "shell-extension", "build"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("suite")
    ARGS = parser.parse_args()
    unittest.main(argv=[sys.argv[0], ARGS.suite], verbosity=2)
