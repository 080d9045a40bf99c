"""KDE: frontly on a headless KWin, started as the Wayland tests start it,
through org_kde_plasma_window_management, against a floor of ours that
lists the windows by that protocol (bench/floor_wayland.cpp plasma)."""


from . import report
from .measuring import option_cases, BENCH, FRONTLY, STRIPPED, Case, frontly_cases, measure_compositor, start_cases, \
    wayland_floor_cases, wayland_tests

COUNTS = (10, 100)
PANEL = ("KWin", ["frontly, last window", "frontly, no match", "floor: list"])


def cases(kwin, title):
    return frontly_cases(title) + option_cases() + start_cases() + wayland_floor_cases("plasma") + [
        # KWin reads the whole executable of every client that connects.
        Case("frontly, last window, stripped as the package installs it", [STRIPPED, title], 1),
        Case("floor: list, in frontly's batches", [BENCH / "floor_wayland", "plasma-batched"])]


def kwin_tests():
    """tests/wayland/kwin_test.py, whose KWin the Wayland tests' arguments set up."""
    wayland_tests()
    import kwin_test
    return kwin_test


def focus_keeper(kwin):
    kt = kwin_tests()
    kwin.set_state(b"Keeper", kt.KDE_ACTIVE, kt.KDE_ACTIVE)
    kt.wait_for(lambda: kwin.focused() == (b"Keeper", b"org.frontly.keeper"), 10, "the keeper in front")


def measure():
    # KWin lets a program manage windows only when a desktop entry names it:
    # the programs timed here get entries of their own, as the installed
    # frontly has.
    def start_kwin(work):
        return kwin_tests().Kwin(work, trusted=[FRONTLY, STRIPPED, BENCH / "floor_wayland"])

    return measure_compositor(start_kwin, "plasma", COUNTS, cases, focus_keeper)


def section(result):
    t = result["timings"][max(result["timings"])]
    batches = ("| of which asking for the windows in frontly's batches (`floor_wayland plasma-batched` - "
               "`floor_wayland plasma`) | %.3f |" % (t.median["floor: list, in frontly's batches"]
                                                    - t.median["floor: list"]))
    return report.compositor_section("KWin", result, "org_kde_plasma_window_management (version 16 on KWin 5.27)",
                                     breakdown=[batches])


def goals(result):
    return report.compositor_goals("KWin", result)
