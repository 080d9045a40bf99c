"""wlroots: frontly on a headless sway, through
wlr-foreign-toplevel-management, against a floor of ours that lists the
windows by that protocol (bench/floor_wayland.cpp wlroots), and against
swaymsg, which has sway match the title itself."""

import re
import subprocess

from . import report
from .measuring import option_cases, Case, frontly_cases, measure_compositor, start_cases, wayland_floor_cases, wayland_tests

COUNTS = (10, 100, 1000)
SWAYMSG = 'swaymsg \'[title="^TITLE"] focus\''
PANEL = ("sway", ["frontly, last window", "frontly, no match", "floor: list", SWAYMSG])


def cases(sway, title):
    return frontly_cases(title) + option_cases() + start_cases() + wayland_floor_cases("wlroots") + [
        Case(SWAYMSG, ["swaymsg", "-s", sway.ipc, '[title="^%s"] focus' % re.escape(title)], activates=True)]


def focus_keeper(sway):
    subprocess.run(["swaymsg", "-s", sway.ipc, '[app_id="org.frontly.keeper"] focus'], stdout=subprocess.DEVNULL,
                   check=True)
    wayland_tests().wait_for(lambda: sway.focused() == (b"Keeper", b"org.frontly.keeper"), 10, "the keeper in front")


def measure():
    return measure_compositor(wayland_tests().Sway, "wlroots", COUNTS, cases, focus_keeper)


def section(result):
    note = ("`swaymsg '[title=\"^TITLE\"] focus'` matches inside sway, with a regular expression, so its work is "
            "not frontly's: it sends one command over sway's IPC socket and sway searches its own tree; no window "
            "list crosses the socket.")
    return report.compositor_section("sway", result, "zwlr_foreign_toplevel_manager_v1", [note])


def goals(result):
    timings = result["timings"]
    return report.compositor_goals("sway", result) + [
        "- sway, `%s` against frontly, as it stands: %s" % (SWAYMSG, ", ".join(
            "%.2f x at N = %d" % (report.ratio(t, SWAYMSG, "frontly, last window"), n) for n, t in timings.items()))]
