"""Shows Frontly's main job on a virtual display under Wine: the first run
starts Notepad, the second brings the same window back instead of starting
another, and after the window is minimised a third run restores it."""

import sys
import time
from pathlib import Path

from wine_env import WineDesktop, windows_path

TITLE = "Untitled - Notepad"


def notepads(desktop):
    return [handle for handle, title in desktop.find_windows(TITLE) if title == TITLE]


def wait_for(condition, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def main(build, source):
    desktop = WineDesktop(Path(build) / "demo", build)
    frontly = '"%s" "%s" notepad.exe' % (windows_path(Path(source) / "Source" / "Release" / "Frontly.exe"), TITLE)
    screenshot = Path(source) / "build" / "frontly-demo.png"
    failures = 0

    def step(what, expected_status, check):
        nonlocal failures
        status, out = desktop.run(frontly)
        ok = status == expected_status and check()
        failures += not ok
        print("%-58s exit status %d%s %s" % (what, status, "," if out else "",
                                               out.decode().strip()))
        print("    %s" % ("ok" if ok else "NOT AS EXPECTED"))

    print("Starting a virtual display and a Wine prefix (the first time takes a few seconds)...")
    desktop.start()
    try:
        print("Command: Frontly \"%s\" notepad.exe\n" % TITLE)
        step("1. No Notepad yet: Frontly starts one.", 2, lambda: len(wait_for(lambda: notepads(desktop))) == 1)
        window = notepads(desktop)[0] if notepads(desktop) else "0"
        step("2. Notepad is running: Frontly brings it back.", 1,
             lambda: desktop.probe("state", "2000", window)[1].startswith("foreground %s\n" % window)
             and notepads(desktop) == [window])
        desktop.probe("minimize", window)
        wait_for(lambda: "min" in desktop.probe("state", "0", "0", window)[1])
        step("3. Notepad minimised: Frontly restores it.", 1,
             lambda: wait_for(lambda: desktop.probe("state", "2000", window, window)[1] ==
                              "foreground %s\n%s normal\n" % (window, window), 5))
        desktop.screenshot(screenshot)
        print("\nScreenshot of the virtual display: %s" % screenshot)
        desktop.probe("close", window)
    finally:
        desktop.stop()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
