"""End-to-end tests of frontly on X11: under Xvfb, with a window manager of
Debian's or none, against windows of our test client, checked with our
probe for what the user sees.

    e2e_test.py --build DIR --frontly FILE --target FILE --wm NAME|none GROUP

Each run starts its own display and window manager, runs one group of
cases (a class below), and stops everything it started.
"""

import argparse
import json
import os
import shlex
import subprocess
import sys
import unittest
from pathlib import Path

from x11_env import Desktop, processes, wait_until

ARGS = None
DESKTOP = None

# The requests a client sends the window manager through the root.
REQUESTS = {"_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP", "_NET_WM_STATE", "WM_CHANGE_STATE", "_NET_WM_DESKTOP",
            "_NET_RESTACK_WINDOW", "_NET_CLOSE_WINDOW", "_NET_MOVERESIZE_WINDOW"}
HIDDEN = "_NET_WM_STATE_HIDDEN"
MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
NORMAL_STATE, ICONIC_STATE = 1, 3
VIEWABLE = 2
ALL_DESKTOPS = 0xFFFFFFFF


class Case(unittest.TestCase):
    """A case with its own test client and windows: `windows` maps a name to
    the client's window description, mapped in that order; those named in
    `kept_above` (docks, keep-above windows) stay above the one in front."""

    windows = {}
    kept_above = ()

    def setUp(self):
        self.client = DESKTOP.client()
        self.made = []
        if DESKTOP.wm and DESKTOP.probe()["current_desktop"] != 0:
            self.client.desktop(0)
        self.w = {}
        for name, description in self.windows.items():
            self.w[name] = self.make(**description)
        self.record = processes.TargetRecord(DESKTOP.folder / "target.log")
        self.front_keeper()

    def tearDown(self):
        self.client.close()
        # The next case must not meet these windows in the client list.
        gone = wait_until(lambda: not self.lingering(), 20)
        self.assertTrue(gone, "windows left behind: %s" % self.lingering())

    def lingering(self):
        facts = DESKTOP.probe(*self.made)
        listed = set(facts["client_list"] or [])
        return [w for w in self.made if facts["windows"][w]["exists"] or w in listed]

    def make(self, **description):
        window = self.client.window(**description)
        self.made.append(window)
        return window

    # Running frontly.

    def env(self, **extra):
        return DESKTOP.env(FRONTLY_TARGET_LOG=str(self.record.path), **extra)

    def frontly(self, *args, cwd=None, env=None):
        return DESKTOP.frontly(*args, cwd=cwd, env=env or self.env())

    def assert_found(self, args, window, maximized=None):
        """With the keeper in front, frontly finds the window and brings it
        to the front, silently."""
        self.front_keeper()
        status, out, err = self.frontly(*args)
        self.assertEqual((status, out, err), (1, b"", b""), args)
        self.assert_front(window, maximized)

    def assert_not_found(self, args):
        self.front_keeper()
        status, out, err = self.frontly(*args)
        self.assertEqual((status, out, err), (0, b"", b""), args)
        self.assert_untouched()

    def assert_launched(self, status, out, err, argv, cwd=None):
        """frontly said it runs the target with argv, and the target ran so."""
        self.assertEqual((status, err), (2, b""))
        self.assertEqual(notice_words(out), [os.fsdecode(a) for a in argv])
        record = self.record.wait()
        self.assertIsNotNone(record, "the target did not run")
        self.assertEqual(record["argv"], [os.fsencode(a) for a in argv])
        self.assertEqual(record["directory"], str(cwd or DESKTOP.folder))
        self.assertTrue(record["session"], "the target does not lead a session of its own")
        self.assertTrue(record["stdin_null"], "the target's standard input is not /dev/null")
        self.record.clear()

    def assert_nothing_launched(self):
        self.assertIsNone(self.record.wait(0.3), "something was launched")

    # What the user sees.

    def front_keeper(self):
        """Brings the keeper to the front, as a user's click would."""
        DESKTOP.keeper_client.activate(DESKTOP.keeper)
        facts = wait_until(lambda: self.front_problems(DESKTOP.probe(*self.ours()), DESKTOP.keeper) == [], 10)
        self.assertTrue(facts, "the keeper did not come to the front")
        self.client.messages()

    def ours(self):
        return [DESKTOP.keeper] + self.made

    def front_problems(self, facts, window, maximized=None, desktop_written=False):
        """What keeps window from being the one in front, as a list. With
        desktop_written, its _NET_WM_DESKTOP is its client's, not where its
        window manager shows it."""
        problems = []
        mine = facts["windows"][window]
        if not mine["exists"]:
            return ["the window is gone"]
        if mine["map_state"] != VIEWABLE:
            problems.append("not viewable (map state %d)" % mine["map_state"])
        if facts["focus"] != window:
            problems.append("the focus is on 0x%x" % facts["focus"])
        if DESKTOP.wm:
            if facts["active"] != window:
                problems.append("the active window is 0x%x" % (facts["active"] or 0))
            if mine["wm_state"] != NORMAL_STATE:
                problems.append("WM_STATE is %s" % mine["wm_state"])
            if HIDDEN in (mine["net_wm_state"] or []):
                problems.append("still _NET_WM_STATE_HIDDEN")
            if mine["desktop"] not in (facts["current_desktop"], ALL_DESKTOPS) and not desktop_written:
                problems.append("on desktop %s while %s is shown" % (mine["desktop"], facts["current_desktop"]))
        if maximized is not None and MAXIMIZED.issubset(mine["net_wm_state"] or []) != maximized:
            problems.append("maximised" if not maximized else "not maximised: %s" % mine["net_wm_state"])
        # The stacking order that the user sees is the root's children's;
        # menus and tooltips (override-redirect) stay above any frame.
        children = {child: i for i, child in enumerate(facts["root_children"])}
        position = {w: children[f["frame"]] for w, f in facts["windows"].items()
                    if f["exists"] and not f["override_redirect"] and f["frame_map_state"] == VIEWABLE
                    and f["frame"] in children}
        exempt = {self.w[name] for name in self.kept_above}
        above = [w for w in position if w != window and w not in exempt and position[w] > position.get(window, -1)]
        if above:
            problems.append("below %s" % ", ".join("0x%x" % w for w in above))
        return problems

    def assert_front(self, window, maximized=None, desktop_written=False):
        """The window comes to the front; under a window manager, frontly
        asked for it as a pager does, with source indication 2. Returns the
        requests that frontly sent the window manager."""
        last = []

        def settled():
            last[:] = self.front_problems(DESKTOP.probe(*self.ours()), window, maximized, desktop_written)
            return not last

        self.assertTrue(wait_until(settled, 10), "0x%x is not in front: %s" % (window, "; ".join(last)))
        requests = self.requests()
        if DESKTOP.wm:
            activations = [m for m in requests if m[0] == "_NET_ACTIVE_WINDOW"]
            self.assertEqual([(m[1], m[2]) for m in activations], [(window, 2)])
        return requests

    def requests(self):
        return [m for m in self.client.messages() if m[0] in REQUESTS]

    def assert_untouched(self):
        """frontly asked nothing of the window manager, and the keeper is
        still in front."""
        self.assertEqual(self.requests(), [])
        facts = DESKTOP.probe(*self.ours())
        self.assertEqual(self.front_problems(facts, DESKTOP.keeper), [])
        return facts

    def state(self, window):
        return DESKTOP.probe(window)["windows"][window]

    def stacking(self, windows, facts=None):
        """The windows that the user sees, topmost first, by the order of
        their frames under the root; minimised and hidden ones are left out."""
        facts = facts or DESKTOP.probe(*windows)
        children = {child: i for i, child in enumerate(facts["root_children"])}
        shown = [w for w in windows if facts["windows"][w]["exists"] and facts["windows"][w]["map_state"] == VIEWABLE
                 and facts["windows"][w]["frame"] in children]
        return sorted(shown, key=lambda w: -children[facts["windows"][w]["frame"]])

    def front_after(self, args, candidates):
        """Runs frontly, which must find a window, and returns the one of
        the candidates that it brought to the front."""
        status, out, err = self.frontly(*args)
        self.assertEqual((status, out, err), (1, b"", b""), args)
        found = wait_until(lambda: [w for w in candidates if not self.front_problems(DESKTOP.probe(*self.ours()), w)])
        self.assertTrue(found, "none of %s came to the front" % candidates)
        self.assert_front(found[0])
        return found[0]

    def churn(self, title, args, expect):
        """Runs frontly with args again and again while another client maps
        windows titled title and destroys them, one every few milliseconds;
        expect() checks each run."""
        churner = DESKTOP.client()
        try:
            churner.churn(title)
            for run in range(15):
                with self.subTest(run=run):
                    # A window manager is busy with the churn: what frontly
                    # asked of it is checked, and not what it did yet.
                    if DESKTOP.wm:
                        self.client.messages()
                    else:
                        self.front_keeper()
                    status, out, err = self.frontly(*args)
                    self.assertEqual((status, out, err), (1, b"", b""))
                    expect()
            churner.churn(None)
        finally:
            churner.close()

    def minimised(self, window):
        """Whether the window shows as minimised: iconified by the window
        manager, or without one unmapped in IconicState."""
        facts = self.state(window)
        if facts["map_state"] == VIEWABLE or facts["wm_state"] != ICONIC_STATE:
            return False
        return not DESKTOP.wm or HIDDEN in (facts["net_wm_state"] or [])


def notice_words(out):
    """The words of the launch notice, as a shell reads them back."""
    text = os.fsdecode(out)
    if not (text.startswith("Run: ") and text.endswith("\n")):
        raise AssertionError("not a launch notice: %r" % out)
    return shlex.split(text[len("Run: "):-1])


def target():
    return str(ARGS.target)


USAGE_START = b"frontly 1.1 - switch to a program's window, or start the program\n\nUsage: frontly "


class Outcomes(Case):
    """What frontly does, by what it finds and what it is given."""

    windows = {"normal": dict(net="Outcome normal", cls=("outcome", "Outcome"))}

    def test_found_and_activated(self):
        self.assert_found(["Outcome normal", target(), "x"], self.w["normal"])
        self.assert_nothing_launched()

    def test_no_match_with_a_command(self):
        status, out, err = self.frontly("Outcome absent", target(), "x")
        self.assert_launched(status, out, err, [target(), "x"])
        self.assert_untouched()

    def test_no_match_without_a_command(self):
        self.assert_not_found(["Outcome absent"])
        self.assert_not_found(["-C", "outcome-absent"])

    def test_empty_title_launches_at_once(self):
        status, out, err = self.frontly("", target(), "y")
        self.assert_launched(status, out, err, [target(), "y"])
        self.assert_untouched()

    def test_usage(self):
        for args in [[], ["-h"], ["--help"], ["-?"], ["/?"], ["-H"], ["/h"], ["-T", "Outcome", "-h", target()],
                     ["-C", "outcome", "--help"]]:
            with self.subTest(args=args):
                status, out, err = self.frontly(*args)
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(out.startswith(USAGE_START), out)
        self.assert_untouched()
        self.assert_nothing_launched()

    def test_version(self):
        self.assertEqual(self.frontly("--version"), (0, b"frontly 1.1\n", b""))

    def test_option_forms(self):
        for args in [["-T", "Outcome n"], ["-TOutcome n"], ["-T=Outcome"], ["-T:outcome"], ["/T", "outcome"],
                     ["-t", "OUTCOME NORMAL"], ["-C", "Outcome"], ["-c=outcome"], ["/C:OUTCOME"],
                     ["-C", "outcome", "-T", "Outcome"], ["-T", "nothing", "-T", "Outcome"]]:
            with self.subTest(args=args):
                self.assert_found(args, self.w["normal"])
        self.assert_nothing_launched()


class Hidden(Case):
    """A hidden window is never brought forward; a visible match beats a
    hidden one. Without a window manager, a hidden window is one under the
    root that carries WM_STATE but is not mapped. A window manager forgets
    a window that its client withdraws."""

    windows = {
        "visible": dict(net="Hidden twin visible"),
        "twin": dict(net="Hidden twin", state="unmapped", wmstate="normal"),
        "hidden": dict(net="Hidden alone", state="unmapped", wmstate="normal"),
        "stale": dict(net="Hidden stale", state="withdrawn", wmstate="withdrawn"),
        "never": dict(net="Hidden never", state="withdrawn"),
        "popup": dict(net="Hidden popup menu", override=True),
    }

    def test_hidden_window_is_not_brought_forward(self):
        # Found without a window manager, where it is still under the root;
        # not known to one that forgot it.
        expected = 0 if DESKTOP.wm else 1
        for title in ["Hidden alone", "Hidden stale"]:
            with self.subTest(title=title):
                self.assertEqual(self.frontly(title), (expected, b"", b""))
                self.assert_untouched()
        for name in ("hidden", "stale"):
            self.assertNotEqual(self.state(self.w[name])["map_state"], VIEWABLE)

    def test_hidden_match_launches_its_command(self):
        status, out, err = self.frontly("Hidden alone", target(), "again")
        self.assert_launched(status, out, err, [target(), "again"])
        self.assert_untouched()
        self.assertNotEqual(self.state(self.w["hidden"])["map_state"], VIEWABLE)

    def test_visible_match_beats_a_shorter_hidden_one(self):
        self.assert_found(["Hidden twin"], self.w["visible"])

    def test_windows_that_are_no_ones_main_window(self):
        # Never mapped, or override-redirect (a menu, a tooltip).
        self.assert_not_found(["Hidden never"])
        self.assert_not_found(["Hidden popup"])


class Search(Case):
    """The shortest title wins, then the window on top; titles are compared
    by their first 126 bytes, with only the ASCII letters folded."""

    long_title = "Search long " + "a" * 191
    windows = {
        "notes": dict(net="Search Editor - notes.txt", cls=("edit", "Editor")),
        "editor": dict(net="SEARCH EDITOR", cls=("edit", "Editor")),
        "tie_a": dict(net="Search tie A"),
        "tie_b": dict(net="Search tie B"),
        "cafe": dict(net="Search [café]"),
        "long": dict(net=long_title),
        # Both past the read limit: they tie, and the one on top wins though
        # its whole title is the longer.
        "cut_short": dict(net="Search cut " + "b" * 192),
        "cut_long": dict(net="Search cut " + "b" * 292),
        "both": dict(net="Search net title", name="Search legacy title"),
        "legacy": dict(name="Search plain WM_NAME"),
    }

    def test_shortest_title_wins(self):
        self.assert_found(["search edit"], self.w["editor"])
        self.assert_found(["Search Editor -"], self.w["notes"])

    def test_tie_goes_to_the_window_on_top(self):
        self.assert_found(["search tie"], self.w["tie_b"])
        # The user brings the other one up: now it is on top.
        self.client.activate(self.w["tie_a"])
        self.assert_found(["search tie"], self.w["tie_a"])
        self.assert_found(["search tie"], self.w["tie_a"])

    def test_titles_past_the_read_limit_tie(self):
        self.assert_found(["search cut"], self.w["cut_long"])

    def test_read_limit(self):
        self.assert_found([self.long_title[:126].upper()], self.w["long"])
        self.assert_not_found([self.long_title[:127]])

    def test_only_ascii_letters_fold(self):
        self.assert_found(["SEARCH [CAFé"], self.w["cafe"])
        for prefix in ["Search [CAFÉ", "Search {caf", "Search [cafe"]:
            with self.subTest(prefix=prefix):
                self.assert_not_found([prefix])

    def test_net_wm_name_comes_before_wm_name(self):
        self.assert_found(["Search net"], self.w["both"])
        self.assert_not_found(["Search legacy"])
        self.assert_found(["Search plain"], self.w["legacy"])

    def test_no_match(self):
        for args in [["Search Ed "], ["Search tie C"], ["earch"]]:
            with self.subTest(args=args):
                self.assert_not_found(args)


class Classes(Case):
    """-C matches the WM_CLASS instance or class, whole, with the ASCII
    letters folded; with -T, the title must match too."""

    windows = {
        "xterm_one": dict(net="Class terminal one", cls=("xterm", "XTerm")),
        "xterm_two": dict(net="Class terminal two", cls=("xterm", "XTerm")),
        "firefox": dict(net="Class Mozilla Firefox", cls=("Navigator", "firefox")),
        "editor": dict(net="Class Editor wide", cls=("editor", "Editor")),
        "other": dict(net="Class Ed", cls=("other", "Other")),
        "none": dict(net="Class without a class"),
    }

    def test_instance_and_class_name(self):
        cases = [(["-C", "xterm"], "xterm_two"), (["-C", "XTerm"], "xterm_two"), (["-C", "XTERM"], "xterm_two"),
                 (["-C", "navigator"], "firefox"), (["-C", "Firefox"], "firefox"), (["-C", "FIREFOX"], "firefox")]
        for args, name in cases:
            with self.subTest(args=args):
                self.assert_found(args, self.w[name])

    def test_class_ties_go_to_the_window_on_top(self):
        self.client.activate(self.w["xterm_one"])
        self.assert_found(["-C", "xterm"], self.w["xterm_one"])

    def test_class_and_title_together(self):
        self.assert_found(["-C", "editor", "-T", "Class Ed"], self.w["editor"])
        self.assert_found(["-T", "class ed", "-C", "OTHER"], self.w["other"])
        self.assert_found(["-C", "xterm", "-T", "Class terminal o"], self.w["xterm_one"])
        self.assert_not_found(["-C", "xterm", "-T", "Class Ed"])

    def test_class_is_compared_whole(self):
        for value in ["term", "xterm1", "xter", "Navigator firefox", "Class without a class"]:
            with self.subTest(value=value):
                self.assert_not_found(["-C", value])

    def test_window_without_a_class(self):
        self.assert_found(["Class without"], self.w["none"])

    def test_first_visible_window_of_the_class_wins(self):
        # A class alone is read from the top down and stops at its first
        # visible window: hidden ones above it and windows of other classes
        # do not stop it. It must pick what the list, which reads every
        # window, marks; a minimised window goes where its window manager
        # stacks it.
        early = ("early", "Early")
        lower = self.make(net="Class early lower", cls=early)
        upper = self.make(net="Class early upper", cls=early)
        self.make(net="Class early hidden", cls=early, state="unmapped", wmstate="normal")
        for i in range(6):
            self.make(net="Class early other %d" % i, cls=("other", "Other"))
        self.assert_found(["-C", "early"], upper)
        self.assert_found(["-C", "early", "-T", "Class early lower"], lower)
        iconic = self.make(net="Class early iconic", cls=early, state="iconic")
        titles = {b"Class early iconic": iconic, b"Class early upper": upper, b"Class early lower": lower}
        for minimised in (iconic, lower):
            if minimised == lower:
                self.client.activate(lower)
                self.client.iconify(lower)
            self.front_keeper()
            status, out, err = self.frontly("--list", "-C", "early")
            marked = [row[3] for row in parse_list(out) if row[0] == "*"]
            self.assertEqual((status, len(marked)), (1, 1), out)
            self.assert_found(["-C", "early"], titles[marked[0]])


class States(Case):
    """A minimised window is restored, maximised if it was; a maximised one
    stays maximised."""

    windows = {
        "iconic": dict(net="State iconic", state="iconic"),
        "max_iconic": dict(net="State maximised iconic", state="maximized-iconic"),
        "maximized": dict(net="State maximised", state="maximized"),
        "normal": dict(net="State normal"),
    }

    def test_iconified_window_is_restored(self):
        before = self.state(self.w["iconic"])
        self.assertNotEqual(before["map_state"], VIEWABLE)
        if DESKTOP.wm:
            self.assertEqual(before["wm_state"], ICONIC_STATE)
            self.assertIn(HIDDEN, before["net_wm_state"])
        self.assert_found(["State iconic", target()], self.w["iconic"], maximized=False)
        self.assert_nothing_launched()

    def test_maximised_then_iconified_comes_back_maximised(self):
        before = self.state(self.w["max_iconic"])
        self.assertNotEqual(before["map_state"], VIEWABLE)
        self.assertTrue(MAXIMIZED.issubset(before["net_wm_state"]))
        self.assert_found(["State maximised i"], self.w["max_iconic"], maximized=True)

    def test_maximised_window_stays_maximised(self):
        self.assert_found(["State maximised"], self.w["maximized"], maximized=True)

    def test_normal_window_stays_normal(self):
        self.assert_found(["State normal"], self.w["normal"], maximized=False)

    def test_window_iconified_by_the_user_is_restored(self):
        self.client.iconify(self.w["normal"])
        self.assert_found(["State normal"], self.w["normal"], maximized=False)


class Cycling(Case):
    """--cycle: while a window of the query is active, each press brings
    the lowest of them forward, so that presses visit each once and come
    back; a first press from elsewhere takes the usual choice."""

    windows = {
        "a": dict(net="Cycle a", cls=("cycler", "Cycler")),
        "b": dict(net="Cycle b", cls=("cycler", "Cycler")),
        "c": dict(net="Cycle c", cls=("cycler", "Cycler")),
        "other": dict(net="Cycle other", cls=("other", "Other")),
    }

    def presses(self, count):
        """Presses --cycle count times; each must bring forward the window
        the rule names by the stacking order the user sees."""
        cycled = [self.w[name] for name in ("a", "b", "c")]
        visited = []
        for press in range(count):
            facts = DESKTOP.probe(*self.ours())
            order = self.stacking(cycled, facts)
            active = facts["active"] if DESKTOP.wm else facts["focus"]
            expected = order[-1] if active in cycled else order[0]
            found = self.front_after(["--cycle", "-C", "cycler"], cycled)
            self.assertEqual(found, expected, "press %d" % press)
            visited.append(found)
        return visited

    def test_presses_visit_each_window_once_and_come_back(self):
        for start in (None, "b"):
            with self.subTest(start=start):
                self.front_keeper()
                if start:
                    self.client.activate(self.w[start])
                    self.client.messages()
                visited = self.presses(4)
                self.assertEqual(len(set(visited[:3])), 3, visited)
                self.assertEqual(visited[3], visited[0])
                if start:
                    self.assertNotEqual(visited[0], self.w[start])

    def test_the_only_match_stays_active(self):
        self.client.activate(self.w["other"])
        self.client.messages()
        self.assertEqual(self.frontly("--cycle", "-C", "other"), (1, b"", b""))
        self.assertEqual(self.requests(), [])
        self.assertEqual(self.front_problems(DESKTOP.probe(*self.ours()), self.w["other"]), [])


class Toggling(Case):
    """--toggle: the window frontly would bring forward is minimised when
    it is already active, and the next press restores it as it was."""

    windows = {
        "plain": dict(net="Toggle plain", cls=("toggler", "Toggler")),
        "maximized": dict(net="Toggle maximised", state="maximized"),
    }

    def test_toggle_minimises_and_the_next_press_restores(self):
        for name, maximized in [("plain", False), ("maximized", True)]:
            with self.subTest(window=name):
                window = self.w[name]
                title = self.windows[name]["net"]
                self.client.activate(window)
                self.client.messages()
                self.assertEqual(self.frontly("--toggle", title), (1, b"", b""))
                self.assertTrue(wait_until(lambda: self.minimised(window)), self.state(window))
                asked = [m[:3] for m in self.requests()]
                self.assertEqual(asked, [("WM_CHANGE_STATE", window, ICONIC_STATE)] if DESKTOP.wm else [])
                self.assertEqual(self.frontly("--toggle", title), (1, b"", b""))
                self.assert_front(window, maximized)
                self.assertEqual(self.state(window)["wm_state"], NORMAL_STATE)

    def test_toggle_of_a_window_not_active_activates_it(self):
        self.assert_found(["--toggle", "-C", "toggler"], self.w["plain"])
        self.assertFalse(self.minimised(self.w["plain"]))


def unescape_line(field):
    r"""A field of a --list line as bytes: \t, \n, \\ and \xHH undone."""
    out, i = bytearray(), 0
    while i < len(field):
        if field[i:i + 1] != b"\\":
            out += field[i:i + 1]
            i += 1
        elif field[i + 1:i + 2] == b"x":
            out.append(int(field[i + 2:i + 4], 16))
            i += 4
        else:
            out += {b"t": b"\t", b"n": b"\n", b"\\": b"\\"}[field[i + 1:i + 2]]
            i += 2
    return bytes(out)


def parse_list(out):
    """--list output as (mark, states, classes, title bytes), one a line;
    every line must have its four fields."""
    rows = []
    for line in out.split(b"\n")[:-1]:
        fields = line.split(b"\t")
        if len(fields) != 4 or fields[0] not in (b"*", b"-"):
            raise AssertionError("not a line of the list: %r" % line[:200])
        rows.append((fields[0].decode(), fields[1].decode(), [unescape_line(n) for n in fields[2].split(b".")]
                     if fields[2] else [], unescape_line(fields[3])))
    if not out.endswith(b"\n") and out:
        raise AssertionError("the list does not end a line")
    return rows


class Listing(Case):
    """--list and --list --json give what the desktop shows: each window's
    title, classes and states, in the search's order (visible first, then
    the stacking order), the one the query would activate marked; any
    title stays one line and one valid JSON string."""

    windows = {
        "iconic": dict(net="List minimised", cls=("lister", "Lister"), state="iconic"),
        "hidden": dict(net="List hidden", cls=("lister", "Lister"), state="unmapped", wmstate="normal"),
        "controls": dict(net=b"List\ttab\nline\\back\x01\x1b\x7f end", cls=("lister", "Lister")),
        "invalid": dict(net=b"List bad \xff\xfe\xc3 utf-8", cls=("lister", "Lister")),
        "nul": dict(net=b"List nul\x00after", cls=("lister", "Lister")),
        "latin1": dict(name=b"List caf\xe9 latin", type="STRING", cls=("lister", "Lister")),
        "long": dict(net="List long " + "y" * 300, cls=("lister", "Lister")),
        "maximized": dict(net="List maximised", cls=("lister", "Lister"), state="maximized"),
        "front": dict(net="List front", cls=("lister", "Lister")),
    }
    titles = {"latin1": "List café latin".encode()}

    def expected(self, names, chosen):
        """The rows the desktop shows for the windows named, in the list's
        order; the minimised window's place is not compared (see below)."""
        facts = DESKTOP.probe(*self.ours())
        active = facts["active"] if DESKTOP.wm else facts["focus"]
        rows = {}
        for name in names:
            window, description, mine = self.w[name], self.windows.get(name, {}), facts["windows"][self.w[name]]
            if not mine["exists"] or (DESKTOP.wm and window not in (facts["client_list"] or [])):
                continue
            minimised = self.minimised(window)
            hidden = not DESKTOP.wm and mine["map_state"] != VIEWABLE and mine["wm_state"] != ICONIC_STATE
            maximised = DESKTOP.wm and MAXIMIZED.issubset(mine["net_wm_state"] or [])
            states = "".join(s for s, on in [("a", window == active), ("m", minimised), ("M", maximised),
                                             ("h", hidden)] if on) or "-"
            title = self.titles.get(name, description.get("net"))
            title = title.encode() if isinstance(title, str) else title
            classes = [c.encode() for c in description["cls"]] if "cls" in description else []
            rows[window] = ("*" if name == chosen else "-", states, classes, title)
        return rows, facts

    def assert_listed(self, rows, expected, facts, lengths=None):
        """rows hold what expected holds, in the search's order: the windows
        on screen by their compared lengths (lengths; none: all the same),
        then the stacking order the user sees; the hidden ones last. Where a
        minimised window goes among them is the window manager's."""
        by_title = {row[3]: row for row in rows}
        self.assertEqual(len(by_title), len(rows), "a title listed twice")
        for window, row in expected.items():
            self.assertEqual(by_title.get(row[3]), row)
        self.assertEqual(len(rows), len(expected))
        shown = self.stacking(list(expected), facts)
        if lengths:
            shown.sort(key=lambda w: lengths[w])
        listed = [w for row in rows for w in expected if expected[w] == row and w in shown]
        self.assertEqual(listed, shown)
        hidden = [i for i, row in enumerate(rows) if "h" in row[1]]
        self.assertEqual(hidden, list(range(len(rows) - len(hidden), len(rows))))

    def test_list_shows_the_desktop(self):
        self.client.activate(self.w["front"])
        for args, chosen in [(["--list", "-C", "lister"], "front"), (["--list", "List"], "nul"),
                             (["--list", "List nul"], "nul"), (["--list", "-T", "List long"], "long")]:
            with self.subTest(args=args):
                status, out, err = self.frontly(*args)
                self.assertEqual((status, err), (1, b""))
                rows = parse_list(out)
                names = [n for n in self.windows if self.matches(n, args)]
                expected, facts = self.expected(names, chosen)
                # The search compares the first 126 bytes of a title, to a NUL.
                lengths = None if "-C" in args else {w: len(row[3][:126].split(b"\0")[0])
                                                      for w, row in expected.items()}
                self.assert_listed(rows, expected, facts, lengths)

    def matches(self, name, args):
        description = self.windows[name]
        if "-C" in args:
            return "lister" in description.get("cls", ())
        title = self.titles.get(name, description.get("net") or description.get("name"))
        title = title.encode() if isinstance(title, str) else title
        return title.lower().startswith(args[-1].encode().lower())

    def test_json_says_the_same(self):
        self.client.activate(self.w["front"])
        for args in [["-C", "lister"], ["List"], []]:
            with self.subTest(args=args):
                status, text, err = self.frontly("--list", *args)
                status_json, out, err_json = self.frontly("--list", "--json", *args)
                self.assertEqual((status, err, status_json, err_json), (1, b"", 1, b""))
                rows = parse_list(text)
                objects = json.loads(out.decode("utf-8"))
                self.assertEqual(len(objects), len(rows))
                # The list gives each byte that is no part of a character as
                # U+FFFD; for the bad bytes here, so does Python.
                for row, item in zip(rows, objects):
                    mark, states, classes, title = row
                    self.assertEqual(item["title"], title.decode("utf-8", "replace"))
                    self.assertEqual(item["classes"], [c.decode("utf-8", "replace") for c in classes or [b""]])
                    self.assertEqual((item["chosen"], item["active"], item["minimised"], item["maximised"],
                                      item["hidden"]), (mark == "*", "a" in states, "m" in states,
                                                        "M" in states, "h" in states))

    def test_every_window_without_a_query(self):
        status, out, err = self.frontly("--list")
        self.assertEqual((status, err), (1, b""))
        rows = parse_list(out)
        self.assertNotIn("*", [row[0] for row in rows])
        expected, facts = self.expected(list(self.windows), None)
        keeper = DESKTOP.keeper
        expected[keeper] = ("-", "a", [b"keeper", b"Keeper"], b"Keeper")
        self.assert_listed([row for row in rows if row[3].startswith((b"List", b"Keeper"))], expected, facts)
        if DESKTOP.wm:
            self.assertEqual(len(rows), len(facts["client_list"]))


class Waiting(Case):
    """--wait: with no window to bring forward, frontly starts the command
    and waits for a new window of the query, which it brings forward;
    status 2. None in time: status 3, once the time is up."""

    windows = {}

    def late_program(self, title, retitled):
        """The command of a program that maps its window a second after it
        starts, and the file where it says its process and window."""
        said = DESKTOP.folder / ("late-%d" % len(self.made))
        self.late.append(said)
        command = [str((DESKTOP.build / "x11_testclient").resolve()), "--late", "1000", title.encode().hex(), str(said)]
        return command + (["retitled"] if retitled else []), said

    def setUp(self):
        self.late = []
        super().setUp()

    def tearDown(self):
        self.stop_late()
        super().tearDown()

    def stop_late(self):
        for said in self.late:
            lines = said.read_text().split() if said.exists() else []
            if lines:
                processes.stop(int(lines[0]))
        self.late = []
        self.assertTrue(wait_until(lambda: not self.lingering(), 20))

    def test_late_window_is_brought_forward(self):
        for query, retitled in [(["-T", "Late window"], False), (["-T", "Late window"], True), (["-C", "late"], False)]:
            with self.subTest(query=query, retitled=retitled):
                self.front_keeper()
                command, said = self.late_program("Late window %d" % len(self.made), retitled)
                try:
                    status, out, err = self.frontly("--wait=30", *query, *command)
                    self.assertEqual((status, err), (2, b""))
                    self.assertEqual(notice_words(out), command)
                    lines = wait_until(lambda: said.read_text().split()[1:])
                    window = int(lines[0], 16)
                    self.made.append(window)
                    self.assert_front(window)
                finally:
                    self.stop_late()

    def test_no_window_in_time(self):
        status, out, err = self.frontly("--wait=2", "-T", "Never shown", target(), "x")
        self.assertEqual(status, 3)
        self.assertTrue(err.startswith(b"frontly: ") and err.count(b"\n") == 1, err)
        self.assertEqual(notice_words(out), [target(), "x"])
        self.assertIsNotNone(self.record.wait())
        self.assert_untouched()


class Layers(Case):
    """A desktop with a panel and a window kept above the others: the
    search still takes the window on top of the others, and the list gives
    the stacking order the user sees, whether the window manager's own
    stacking list holds (openbox, xfwm4) or goes stale (icewm, fluxbox)."""

    windows = {
        "dock": dict(net="Layer dock", cls=("layerdock", "LayerDock"), kind="dock"),
        "above": dict(net="Layer above", cls=("layerabove", "LayerAbove"), layer="above"),
        "a": dict(net="Layer a", cls=("layered", "Layered")),
        "b": dict(net="Layer b", cls=("layered", "Layered")),
        "c": dict(net="Layer c", cls=("layered", "Layered")),
    }
    kept_above = ("dock", "above")

    def test_window_on_top_wins(self):
        for name in ("a", "c", "b", "a"):
            with self.subTest(window=name):
                self.client.activate(self.w[name])
                self.assert_found(["-C", "layered"], self.w[name])
                self.assert_found(["Layer "], self.w[name])

    def test_list_gives_the_stacking_order(self):
        everything = [self.w[name] for name in self.windows] + [DESKTOP.keeper]
        for name in ("b", "a"):
            self.client.activate(self.w[name])
            for args, windows in [(["-C", "layered"], [self.w[n] for n in "abc"]), ([], everything)]:
                with self.subTest(window=name, args=args):
                    status, out, err = self.frontly("--list", *args)
                    self.assertEqual((status, err), (1, b""))
                    titles = {self.windows[n]["net"].encode(): self.w[n] for n in self.windows}
                    titles[b"Keeper"] = DESKTOP.keeper
                    listed = [titles[row[3]] for row in parse_list(out) if row[3] in titles]
                    self.assertEqual(listed, self.stacking(windows))


class Desktops(Case):
    """A window on another desktop is activated there: the desktop
    switches to it."""

    windows = {
        "other": dict(net="Desktop other", state="desktop:1"),
        "here": dict(net="Desktop here"),
        "far": dict(net="Desktop far", state="desktop:2"),
    }

    def test_switches_to_the_windows_desktop(self):
        for name, title, desktop in [("other", "Desktop other", 1), ("far", "Desktop far", 2)]:
            with self.subTest(title=title):
                self.client.desktop(0)
                self.front_keeper()
                status, out, err = self.frontly(title)
                self.assertEqual((status, out, err), (1, b"", b""))
                self.assert_front(self.w[name])
                facts = DESKTOP.probe(self.w[name])
                self.assertEqual((facts["current_desktop"], facts["windows"][self.w[name]]["desktop"]),
                                 (desktop, desktop))

    def test_window_on_this_desktop_stays(self):
        self.assert_found(["Desktop here"], self.w["here"])
        self.assertEqual(DESKTOP.probe()["current_desktop"], 0)

    def test_iconified_on_another_desktop(self):
        self.client.desktop(1)
        self.client.iconify(self.w["other"])
        self.client.desktop(0)
        self.assert_found(["Desktop other"], self.w["other"], maximized=False)
        self.assertEqual(DESKTOP.probe()["current_desktop"], 1)


class Workspaces(Case):
    """--here brings the window from another desktop to the current one and
    activates it there, the user staying on the current desktop; a window
    on every desktop stays so. --this-workspace leaves out the windows of
    other desktops, as if they were not there. The list tells each window's
    desktop as the window manager shows it, a number past the last desktop,
    which a client may write on its own window, as none. Without a window
    manager every window is here, whatever its _NET_WM_DESKTOP says."""

    titles = {"far": "Work far", "here": "Work here", "sticky": "Work sticky", "iconic": "Work iconic",
              "hostile": "Work hostile"}

    @property
    def windows(self):
        def on(desktop):
            return dict(state="desktop:%s" % desktop) if DESKTOP.wm else {}
        return {"far": dict(net=self.titles["far"], **on(2)), "here": dict(net=self.titles["here"]),
                "sticky": dict(net=self.titles["sticky"], **on("all")),
                "iconic": dict(net=self.titles["iconic"], **on(1)), "hostile": dict(net=self.titles["hostile"])}

    def setUp(self):
        super().setUp()
        if not DESKTOP.wm:
            self.client.write_desktop(self.w["far"], 2)
        self.client.write_desktop(self.w["hostile"], 77)

    def desktops(self):
        """Each window's desktop, and the current one, as the probe reads them."""
        facts = DESKTOP.probe(*self.made)
        return {name: facts["windows"][w]["desktop"] for name, w in self.w.items()}, facts["current_desktop"]

    def test_here_brings_the_window_here(self):
        if DESKTOP.wm:
            self.client.desktop(1)
            self.client.iconify(self.w["iconic"])
            self.client.desktop(0)
        else:
            self.client.iconify(self.w["iconic"])
        # (window, the desktop --here must ask for; None: no move asked). The
        # window of a desktop past the last is on the current one to its
        # window manager, which may leave the number as its client wrote it.
        cases = [("far", 0), ("iconic", 0), ("sticky", None), ("here", None), ("hostile", 0)]
        for name, moved_to in cases:
            with self.subTest(window=name):
                before, _ = self.desktops()
                self.front_keeper()
                status, out, err = self.frontly("--here", self.titles[name])
                self.assertEqual((status, out, err), (1, b"", b""))
                requests = self.assert_front(self.w[name], maximized=False, desktop_written=name == "hostile")
                desktops, current = self.desktops()
                if not DESKTOP.wm:
                    self.assertEqual(requests, [])
                    continue
                self.assertEqual(current, 0, "the user was taken to another desktop")
                if name != "hostile":
                    self.assertEqual(desktops[name], before[name] if moved_to is None else moved_to)
                moves = [m[1:4] for m in requests if m[0] == "_NET_WM_DESKTOP"]
                self.assertEqual(moves, [] if moved_to is None else [(self.w[name], moved_to, 2)])
                self.assertNotIn("_NET_CURRENT_DESKTOP", [m[0] for m in requests])

    def test_here_while_windows_come_and_go(self):
        # A churning window, whose title is the shortest, may win and be
        # gone before it is moved or activated; without one, the window of
        # another desktop wins. frontly asks nothing for any other window,
        # and the user stays on the current desktop.
        others = set(self.ours()) - {self.w["far"]}

        def expect():
            facts = DESKTOP.probe(*self.ours())
            if DESKTOP.wm:
                asked = [m[1] for m in self.requests() if m[0] in ("_NET_WM_DESKTOP", "_NET_ACTIVE_WINDOW")]
                self.assertFalse(set(asked) & others, "asked for one of the other windows")
                self.assertEqual(facts["current_desktop"], 0)
            self.assertNotIn(facts["focus"], others - {DESKTOP.keeper})

        self.churn("Work c", ["--here", "Work"], expect)

    def test_this_workspace_leaves_out_windows_elsewhere(self):
        # Under a window manager the windows on another desktop, or on one
        # past the last, are left out, and the command starts.
        for name in ("far", "hostile"):
            with self.subTest(window=name):
                if not DESKTOP.wm:
                    self.assert_found(["--this-workspace", self.titles[name]], self.w[name])
                    continue
                self.front_keeper()
                status, out, err = self.frontly("--this-workspace", self.titles[name], target())
                self.assert_launched(status, out, err, [target()])
                self.assert_untouched()
                desktops, current = self.desktops()
                self.assertEqual((desktops["far"], current), (2, 0))
        for name in ("sticky", "here"):
            with self.subTest(window=name):
                self.assert_found(["--this-workspace", self.titles[name]], self.w[name])
        # The shortest title is that of the window on another desktop.
        self.assert_found(["--this-workspace", "Work"], self.w["here"] if DESKTOP.wm else self.w["far"])
        self.assert_found(["Work"], self.w["far"])

    def test_list_gives_each_windows_desktop(self):
        desktops, current = self.desktops()
        count = DESKTOP.probe()["desktops"]
        if DESKTOP.wm:
            self.assertEqual(desktops["hostile"], 77, "the window manager took back the hostile desktop")
        expected = {}
        for name, desktop in desktops.items():
            if not DESKTOP.wm:
                expected[name] = (None, True)
            elif desktop == ALL_DESKTOPS:
                expected[name] = (None, True)
            elif desktop is None:
                expected[name] = (None, None)
            elif count is not None and desktop >= count:
                expected[name] = (None, False)
            else:
                expected[name] = (desktop + 1, desktop == current)
        status, out, err = self.frontly("--list", "--json", "Work")
        self.assertEqual((status, err), (1, b""))
        listed = {item["title"]: (item["workspace"], item["here"]) for item in json.loads(out.decode())}
        self.assertEqual(listed, {self.titles[name]: where for name, where in expected.items()})
        status, out, err = self.frontly("--list", "Work")
        self.assertEqual((status, err), (1, b""))
        elsewhere = {row[3].decode(): "o" in row[1] for row in parse_list(out)}
        self.assertEqual(elsewhere, {self.titles[name]: where[1] is False for name, where in expected.items()})


class Launch(Case):
    """The command runs exactly as given: in the current directory, in a
    session of its own, its input from /dev/null."""

    windows = {"dash": dict(net="-Launch dash title")}

    awkward = ["two words", "it's", 'say "hi"', "", "$HOME", "~", "*", "ünï©ødé 日本", "-x", "--", "tab\there",
               "back\\slash", "semi;colon", "=equals", ":colon", "/T", "-T", "new\nline"]

    def test_awkward_arguments(self):
        directory = DESKTOP.folder / "launch dir ü"
        directory.mkdir(exist_ok=True)
        args = [target()] + self.awkward
        status, out, err = self.frontly("-T", "Launch absent", *args, cwd=str(directory))
        self.assert_launched(status, out, err, args, cwd=directory)
        self.assert_untouched()

    def test_leading_dash_after_double_dash(self):
        status, out, err = self.frontly("--", "-Launch absent", target(), "-T", "x")
        self.assert_launched(status, out, err, [target(), "-T", "x"])
        self.assert_found(["--", "-launch dash", target()], self.w["dash"])
        self.assert_nothing_launched()

    def test_program_found_on_path(self):
        env = self.env(PATH="%s:%s" % (Path(target()).parent, os.environ.get("PATH", "/usr/bin:/bin")))
        status, out, err = self.frontly("Launch absent", Path(target()).name, "a b", env=env)
        self.assert_launched(status, out, err, [Path(target()).name, "a b"])

    def test_bytes_that_are_not_utf8(self):
        args = [target(), b"latin-1 caf\xe9", b"\xff\xfe"]
        status, out, err = self.frontly("Launch absent", *args)
        self.assertEqual((status, err), (2, b""))
        record = self.record.wait()
        self.assertIsNotNone(record)
        self.assertEqual(record["argv"], [os.fsencode(a) for a in args])

    def test_argument_that_cannot_be_carried(self):
        # No quoting carries an argument with both quotes and a space; it is
        # refused, never run as something else.
        status, out, err = self.frontly("Launch absent", target(), "it's \"both\"")
        self.assertEqual((status, out), (3, b""))
        self.assert_one_error_line(err)
        self.assert_nothing_launched()

    def test_command_that_cannot_start(self):
        missing = str(DESKTOP.folder / "no such program")
        not_executable = DESKTOP.folder / "plain file"
        not_executable.write_text("text\n")
        for command, words in [([missing, "x"], [missing]), (["frontly-no-such-command"], ["frontly-no-such-command"]),
                               ([str(not_executable), "arg"], [str(not_executable)])]:
            with self.subTest(command=command):
                status, out, err = self.frontly("Launch absent", *command)
                self.assertEqual(status, 3)
                line = self.assert_one_error_line(err)
                for word in words:
                    self.assertIn(word.encode(), line)
        self.assert_nothing_launched()
        self.assert_untouched()

    def assert_one_error_line(self, err):
        self.assertTrue(err.startswith(b"frontly: ") and err.endswith(b"\n") and err.count(b"\n") == 1, err)
        return err


class Documents(Case):
    """A document or a URL opens with its default application, through
    xdg-open: here the target, made the default in a private XDG data
    directory."""

    windows = {}

    def setUp(self):
        super().setUp()
        data = DESKTOP.folder / "data"
        applications = data / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "frontly-test-viewer.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Frontly test viewer\nExec=%s %%u\n"
            "MimeType=text/plain;x-scheme-handler/https;\n" % target())
        DESKTOP.config.mkdir(parents=True, exist_ok=True)
        (DESKTOP.config / "mimeapps.list").write_text(
            "[Default Applications]\ntext/plain=frontly-test-viewer.desktop\n"
            "x-scheme-handler/https=frontly-test-viewer.desktop\n")
        self.data = data
        self.documents = DESKTOP.folder / "documents"
        self.documents.mkdir(exist_ok=True)

    def env(self, **extra):
        # Only our viewer: no desktop environment of the user's, no browser.
        return super().env(XDG_DATA_HOME=str(self.data), XDG_DATA_DIRS=str(self.data), BROWSER="", **extra)

    def opened(self):
        record = self.record.wait(20)
        self.assertIsNotNone(record, "the default application did not run")
        self.record.clear()
        return record

    def test_document_opens_with_its_default_application(self):
        for name in ["notes.txt", "notes with spaces ü.txt"]:
            with self.subTest(name=name):
                (self.documents / name).write_text("Opened by frontly.\n")
                status, out, err = self.frontly("Document absent", name, cwd=str(self.documents))
                self.assertEqual((status, err), (2, b""))
                self.assertEqual(notice_words(out), [name])
                record = self.opened()
                self.assertEqual(len(record["argv"]), 2, record["argv"])
                opened = Path(os.fsdecode(record["argv"][1]))
                self.assertEqual((self.documents / opened).resolve(), (self.documents / name).resolve())
                self.assertEqual(record["directory"], str(self.documents))
        self.assert_untouched()

    def test_url_opens_with_its_default_application(self):
        url = "https://example.invalid/page?q=frontly&x=1"
        status, out, err = self.frontly("Document absent", url)
        self.assertEqual((status, err), (2, b""))
        self.assertEqual(notice_words(out), [url])
        self.assertEqual(self.opened()["argv"][1:], [url.encode()])

    def test_document_takes_no_arguments(self):
        (self.documents / "notes.txt").write_text("Opened by frontly.\n")
        status, out, err = self.frontly("Document absent", "notes.txt", "extra", cwd=str(self.documents))
        self.assertEqual(status, 3)
        self.assertTrue(err.startswith(b"frontly: ") and err.count(b"\n") == 1, err)
        self.assert_nothing_launched()


class Vanishing(Case):
    """Windows that come and go while frontly reads them: never a crash, a
    hang, an error message or a wrong activation."""

    windows = {"stable": dict(net="Vanish stable"), "bystander": dict(net="Vanish bystander")}

    def test_other_windows_vanish(self):
        def expect():
            if DESKTOP.wm:
                asked = [(m[1], m[2]) for m in self.requests() if m[0] == "_NET_ACTIVE_WINDOW"]
                self.assertEqual(asked, [(self.w["stable"], 2)])
            else:
                self.assert_front(self.w["stable"])

        self.churn("Churning window", ["Vanish stable"], expect)

    def test_matching_windows_vanish(self):
        # A churning window may win and be gone before it is activated; the
        # bystander and the keeper must never be.
        def expect():
            facts = DESKTOP.probe(*self.ours())
            if DESKTOP.wm:
                asked = [m[1] for m in self.requests() if m[0] == "_NET_ACTIVE_WINDOW"]
                self.assertLessEqual(len(asked), 1)
                self.assertNotIn(self.w["bystander"], asked)
                self.assertNotIn(DESKTOP.keeper, asked)
            self.assertNotEqual(facts["focus"], self.w["bystander"])

        self.churn("Vanish", ["Vanish"], expect)

    def test_window_destroyed_before_the_run(self):
        window = self.make(net="Vanish gone soon")
        self.client.destroy(window)
        self.assert_not_found(["Vanish gone"])


class FakeWindowManager(Case):
    """Without a real window manager, the test client poses as one whose
    client list names windows that are gone: each gone window fails its
    own reads only."""

    windows = {"a": dict(net="Fake window A", wmstate="normal"), "b": dict(net="Fake window B", wmstate="normal"),
               "longer": dict(net="Fake window longer", wmstate="normal")}

    def setUp(self):
        super().setUp()
        self.dead = [self.make(net="Fake window"), self.make(net="Fake dead")]
        for window in self.dead:
            self.client.destroy(window)

    def tearDown(self):
        self.client.command("fakewm", "off")
        super().tearDown()

    def activations(self):
        return [(m[1], m[2]) for m in self.client.messages() if m[0] == "_NET_ACTIVE_WINDOW"]

    def test_gone_windows_in_the_list(self):
        # Bottom to top: the gone windows sit on top, and one would win.
        self.client.fake_wm([self.w["longer"], self.w["a"], self.dead[0], self.w["b"], self.dead[1]])
        self.client.messages()
        self.assertEqual(self.frontly("Fake window"), (1, b"", b""))
        self.assertEqual(self.activations(), [(self.w["b"], 2)])

    def test_only_gone_windows_match(self):
        self.client.fake_wm([self.w["a"], self.dead[0], self.dead[1]])
        self.client.messages()
        status, out, err = self.frontly("Fake dead", target())
        self.assert_launched(status, out, err, [target()])
        self.assertEqual(self.activations(), [])

    def test_list_of_a_window_manager_that_has_quit(self):
        # Its check window is gone and its properties stay on the root: the
        # windows under the root are what the user has.
        self.client.fake_wm([self.dead[0]])
        self.client.command("fakewm", "gone")
        self.client.messages()
        self.assert_found(["Fake window B"], self.w["b"])
        self.assertEqual(self.activations(), [])


class Names(Case):
    """Titles as clients really set them: Latin-1 and compound text in
    WM_NAME, invalid UTF-8, embedded NULs, no class at all."""

    windows = {
        "latin1": dict(name=b"Name caf\xe9 latin", type="STRING"),
        "ctext": dict(name=b"Name ctext caf\xe9", type="COMPOUND_TEXT"),
        "ctext_latin1": dict(name=b"Name ctext \x1b-A\xe9t\xe9", type="COMPOUND_TEXT"),
        "ctext_latin2": dict(name=b"Name ctext \x1b-B\xa3\xf3d\xbc", type="COMPOUND_TEXT"),
        "ctext_utf8": dict(name=b"Name ctext \x1b%G\xe6\x97\xa5\xe6\x9c\xac\x1b%@!", type="COMPOUND_TEXT"),
        # Cyrillic (ISO 8859-5), then JIS X 0208 on the right half, back to Latin-1.
        "ctext_mixed": dict(name=b"Name ctext \x1b-L\xb6\xe3\xda \x1b$)B\xb4\xc1\xbb\xfa\x1b-A \xe9", type="COMPOUND_TEXT"),
        # A set frontly does not know ends the title where it begins.
        "ctext_unknown": dict(name=b"Name ctext unknown \x1b$)Dxy", type="COMPOUND_TEXT"),
        "utf8_name": dict(name="Name utf8 ünï", type="UTF8_STRING"),
        "invalid": dict(net=b"Name bad \xff\xfe\xc3 utf-8"),
        "nul": dict(net=b"Name nul\x00after"),
        "classless": dict(net="Name classless"),
    }

    def test_names_as_utf8(self):
        cases = [
            ("Name café", "latin1"),
            ("NAME CAFé L", "latin1"),
            ("Name ctext café", "ctext"),
            ("Name ctext été", "ctext_latin1"),
            ("Name ctext Łódź", "ctext_latin2"),
            ("Name ctext 日本!", "ctext_utf8"),
            ("Name ctext Жук 漢字 é", "ctext_mixed"),
            ("Name ctext unknown", "ctext_unknown"),
            ("Name utf8 ünï", "utf8_name"),
        ]
        for title, name in cases:
            with self.subTest(title=title):
                self.assert_found([title], self.w[name])

    def test_hostile_bytes(self):
        self.assert_not_found(["Name ctext unknown x"])
        self.assert_found(["Name bad "], self.w["invalid"])
        self.assert_found(["Name nul"], self.w["nul"])
        self.assert_not_found(["Name nulafter"])

    def test_missing_class(self):
        self.assert_found(["Name classless"], self.w["classless"])
        self.assert_not_found(["-C", "Name classless"])


class HugeTitles(Case):
    """Titles of megabytes are read only as far as they are compared."""

    windows = {
        "huge": dict(net="Huge " + "x" * (2 << 20)),
        "huge_legacy": dict(name=b"Huge legacy " + b"\xe9" * (1 << 20), type="STRING"),
        "tiny": dict(net="Huge tiny"),
    }

    def test_megabyte_titles(self):
        self.assert_found(["Huge "], self.w["tiny"])
        self.assert_found(["Huge xxxx"], self.w["huge"])
        self.assert_found(["Huge legacy éé"], self.w["huge_legacy"])
        self.assert_not_found(["Huge " + "x" * 122])

    def test_the_list_gives_them_whole(self):
        titles = {b"Huge " + b"x" * (2 << 20), "Huge legacy ".encode() + "é".encode() * (1 << 20), b"Huge tiny"}
        status, out, err = self.frontly("--list", "Huge")
        self.assertEqual((status, err), (1, b""))
        self.assertEqual({row[3] for row in parse_list(out)}, titles)
        status, out, err = self.frontly("--list", "--json", "Huge")
        self.assertEqual((status, err), (1, b""))
        self.assertEqual({item["title"].encode() for item in json.loads(out)}, titles)


class ManyWindows(Case):
    """Ten thousand windows on the bare server."""

    windows = {"last": dict(net="Many last")}

    def test_ten_thousand_windows(self):
        many = self.client.windows(10000, "Many ")
        self.made.extend(many)
        self.assert_found(["Many 9999"], many[9999])
        self.assert_found(["Many 5"], many[5])
        self.assert_found(["-C", "many", "-T", "Many 1234"], many[1234])
        self.assert_found(["Many l"], self.w["last"])
        status, out, err = self.frontly("Many absent", target())
        self.assert_launched(status, out, err, [target()])


class NoDisplay(unittest.TestCase):
    """Without a display: one line on standard error and status 3; the
    usage and the version still work."""

    def run_frontly(self, args, **env):
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "FRONTLY_DESKTOP")}
        base.update(env)
        result = subprocess.run([ARGS.frontly] + args, env=base, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        return result.returncode, result.stdout, result.stderr

    def free_display(self):
        number = 99
        while Path("/tmp/.X11-unix/X%d" % number).exists() or Path("/tmp/.X%d-lock" % number).exists():
            number += 1
        return ":%d" % number

    def test_failures(self):
        cases = [({}, b"DISPLAY"), ({"DISPLAY": self.free_display()}, self.free_display().encode()),
                 ({"DISPLAY": "nonsense"}, b"nonsense"), ({"DISPLAY": ""}, b"DISPLAY"),
                 ({"FRONTLY_DESKTOP": "x11"}, b"x11")]
        for env, named in cases:
            for args in [["Some window"], ["-C", "xterm", "xterm"]]:
                with self.subTest(env=env, args=args):
                    status, out, err = self.run_frontly(args, **env)
                    self.assertEqual((status, out), (3, b""))
                    self.assertTrue(err.startswith(b"frontly: ") and err.count(b"\n") == 1 and err.endswith(b"\n"),
                                    err)
                    self.assertIn(named, err)

    def test_usage_and_version(self):
        for args in [[], ["--help"], ["-h"], ["-T", "x", "-?"]]:
            with self.subTest(args=args):
                status, out, err = self.run_frontly(args)
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(out.startswith(USAGE_START), out)
        self.assertEqual(self.run_frontly(["--version"]), (0, b"frontly 1.1\n", b""))


def main():
    global ARGS, DESKTOP
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the folder of the test client and the probe")
    parser.add_argument("--frontly", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--wm", default="none")
    parser.add_argument("group")
    ARGS = parser.parse_args()
    ARGS.frontly, ARGS.target = str(Path(ARGS.frontly).resolve()), str(Path(ARGS.target).resolve())
    suite = unittest.defaultTestLoader.loadTestsFromName(ARGS.group, sys.modules[__name__])
    if ARGS.group != "NoDisplay":
        DESKTOP = Desktop(None if ARGS.wm == "none" else ARGS.wm, ARGS.build, ARGS.frontly)
    try:
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        if DESKTOP:
            DESKTOP.close()
    return 0 if result.wasSuccessful() and result.testsRun else 1


if __name__ == "__main__":
    sys.exit(main())
