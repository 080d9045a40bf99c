"""Shows frontly's main job on X11: on a virtual display with openbox, the
first run starts an xterm, the second brings the same window back from
behind another instead of starting a second one, and after the window is
iconified a third run restores it.

    demo_x11.py FRONTLY SCREENSHOT
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from processes import start, start_xvfb, stop  # noqa: E402

TITLE = "Frontly demo terminal"


def prop(display, window, name):
    out = subprocess.run(["xprop", "-display", display, "-id" if window else "-root"] + ([window] if window else [])
                         + [name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return out.strip()


def terminals(display):
    """The clients titled TITLE, from the window manager's list."""
    clients = prop(display, None, "_NET_CLIENT_LIST").split("#")[-1].replace(",", " ").split()
    return [w for w in clients if TITLE in prop(display, w, "WM_NAME")]


def wait_for(condition, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def main(frontly, screenshot):
    failures = 0
    with tempfile.TemporaryDirectory() as home:
        log = open(Path(home) / "servers.log", "wb")
        xvfb, display = start_xvfb(log)
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home)
        env.pop("WAYLAND_DISPLAY", None)
        wm = start(["openbox"], log=log, env=env)
        started = []
        try:
            wait_for(lambda: "window id" in prop(display, None, "_NET_SUPPORTING_WM_CHECK"))
            command = [frontly, "-C", "XTerm", "-T", TITLE, "xterm", "-T", TITLE]

            def step(what, expected, check):
                nonlocal failures
                run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                ok = run.returncode == expected and check()
                failures += not ok
                print("%-52s exit status %d%s %s" % (what, run.returncode, "," if run.stdout else "",
                                                       run.stdout.strip()))
                print("    %s" % ("ok" if ok else "NOT AS EXPECTED"))

            print("Command: frontly -C XTerm -T \"%s\" xterm -T \"%s\"\n" % (TITLE, TITLE))
            step("1. No terminal yet: frontly starts one.", 2, lambda: len(wait_for(lambda: terminals(display))) == 1)
            window = (terminals(display) or ["0"])[0]
            pid = prop(display, window, "_NET_WM_PID").split("=")[-1].strip()
            if pid.isdigit():
                started.append(int(pid))
            active = lambda: prop(display, None, "_NET_ACTIVE_WINDOW").endswith(window)  # noqa: E731
            wait_for(active)

            other = start(["xterm", "-T", "Another terminal"], log=log, env=env)
            started.append(other.pid)
            wait_for(lambda: not active())
            step("2. Another window is in front: frontly brings it back.", 1,
                 lambda: wait_for(active) and terminals(display) == [window])

            subprocess.run(["xdotool", "windowminimize", window], env=env)
            hidden = lambda: "_NET_WM_STATE_HIDDEN" in prop(display, window, "_NET_WM_STATE")  # noqa: E731
            wait_for(hidden)
            step("3. The terminal is iconified: frontly restores it.", 1,
                 lambda: wait_for(lambda: not hidden() and active()) and terminals(display) == [window])
            subprocess.run(["import", "-display", display, "-window", "root", str(screenshot)], check=True)
            print("\nScreenshot of the virtual display: %s" % screenshot)
        finally:
            for pid in started:
                stop(pid)
            stop(wm)
            stop(xvfb)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
