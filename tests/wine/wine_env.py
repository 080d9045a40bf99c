"""A Wine desktop of our own for the end-to-end tests and the demo.

It runs its own Xvfb display, its own 32-bit Wine prefix under the build
tree and one persistent wineserver, and stops exactly the processes it
started, by process id: other Wine servers may be running on the machine.
"""

import json
import os
import signal
import subprocess
import time
from pathlib import Path


def windows_path(path):
    """The Windows name of a Unix path, through Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class WineDesktop:
    def __init__(self, state_dir, helpers_dir):
        self.state_dir = Path(state_dir).resolve()
        self.helpers_dir = Path(helpers_dir).resolve()
        self.prefix = self.state_dir / "prefix"
        self.state_file = self.state_dir / "desktop.json"
        self.work = self.state_dir / "work"

    # --- the desktop's lifetime ------------------------------------------

    def start(self):
        self.stop()
        self.state_dir.mkdir(parents=True, exist_ok=True)
        self.work.mkdir(exist_ok=True)
        log = open(self.state_dir / "desktop.log", "ab")

        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as display_pipe:
            display = display_pipe.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start; see %s" % (self.state_dir / "desktop.log"))
        self.state = {"display": ":" + display, "xvfb": xvfb.pid}
        self._save()

        new_prefix = not (self.prefix / "system.reg").exists()
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env(), stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=log, start_new_session=True)
        self.state["wineserver"] = server.pid
        self._save()
        if new_prefix:
            subprocess.run(["wineboot", "-i"], env=self.env(), stdout=log, stderr=log, check=True, timeout=180)
        # The server writes the registry to disk later: a new prefix may not have it yet.
        user_registry = self.prefix / "user.reg"
        settings = "" if new_prefix else user_registry.read_text(errors="replace")
        if '"Managed"="N"' not in settings:
            # Unmanaged windows hide and close in milliseconds on a bare X server.
            self.wine(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"])
        if '"ShowCrashDialog"=dword:00000000' not in settings:
            # A program that crashes ends at once, its report on its standard
            # error, instead of waiting in Wine's crash dialog for a click.
            self.wine(["reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
                       "/d", "0", "/f"])
        self.wine(["cmd", "/c", "exit"])

    def stop(self):
        if not self.state_file.exists():
            return
        self.state = json.loads(self.state_file.read_text())
        if "wineserver" in self.state:
            subprocess.run(["wineserver", "-k"], env=self.env(), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
        for name in ("wineserver", "xvfb"):
            if name in self.state:
                _end_process(self.state[name])
        self.state_file.unlink()

    def load(self):
        self.state = json.loads(self.state_file.read_text())
        return self

    def _save(self):
        self.state_file.write_text(json.dumps(self.state))

    def env(self):
        env = dict(os.environ)
        env.update(WINEPREFIX=str(self.prefix), WINEARCH="win32", WINEDEBUG="-all",
                   DISPLAY=self.state["display"])
        env.pop("WINESERVER", None)
        return env

    # --- running programs ------------------------------------------------

    def wine(self, args, **kwargs):
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        kwargs.setdefault("timeout", 60)
        return subprocess.run(["wine"] + [str(a) for a in args], env=self.env(), **kwargs)

    def helper(self, name):
        return self.helpers_dir / (name + ".exe")

    def _job(self, name, command_line, directory, show, application, console=None):
        """Writes the runner's job file; returns it and the output file (the
        console's screen with a console)."""
        if isinstance(command_line, str):
            command_line = command_line.encode()
        job = self.work / (name + ".job")
        output = self.work / (name + (".screen" if console else ".stdout"))
        if output.exists():
            output.unlink()
        header = "\n".join([windows_path(directory or self.work), "" if console else windows_path(output),
                            "" if show is None else str(show), application or "",
                            "%d %s" % (console, windows_path(output)) if console else "", ""])
        job.write_bytes(header.encode() + command_line)
        return job, output

    def run(self, command_line, directory=None, show=None, application=None, console=None):
        """Starts a program with this exact command line (text, given to it as
        UTF-16, or UTF-8 bytes); returns its exit status and what it wrote to
        standard output. Without an application, the program is the command
        line's first token. With console, a code page, the program runs on a
        console of its own with that output code page, and what is returned
        is the console's screen, as text, followed by a line on its settings
        before the run and one on them after it."""
        job, output = self._job("run", command_line, directory, show, application, console)
        status = self.wine([self.helper("runner"), windows_path(job)]).returncode
        return status, output.read_text(encoding="utf-8") if console else output.read_bytes()

    def start_run(self, command_line, directory=None):
        """Like run, for a program that waits for the user: returns a
        function that waits for it and gives what run gives."""
        job, output = self._job("background", command_line, directory, None, None)
        process = subprocess.Popen(["wine", str(self.helper("runner")), windows_path(job)], env=self.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def finish():
            status = process.wait(timeout=60)
            return status, output.read_bytes()
        return finish

    def probe(self, *args):
        result = self.wine([self.helper("probe")] + list(args))
        return result.returncode, result.stdout.decode().replace("\r\n", "\n")

    def find_windows(self, prefix):
        """Handles and titles of the visible windows whose title begins with prefix."""
        _, out = self.probe("find", prefix)
        return [tuple(line.split(" ", 1)) for line in out.splitlines() if line]

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.state["display"], "-window", "root", str(path)], check=True,
                       timeout=60)


class TestDesktop:
    """Top-level windows made by the testdesk helper, in a known stacking
    order, with a foreground window of its own: the keeper."""

    def __init__(self, desktop, windows, name="desk"):
        self.desktop = desktop
        base = desktop.work / name
        self.list_file = Path(str(base) + ".windows")
        self.handles_file = Path(str(base) + ".handles")
        self.stop_file = Path(str(base) + ".stop")
        for f in (self.handles_file, self.stop_file):
            if f.exists():
                f.unlink()
        lines = [b"\t".join(part if isinstance(part, bytes) else part.encode() for part in w) for w in windows]
        self.list_file.write_bytes(b"\n".join(lines) + b"\n")
        self.process = subprocess.Popen(
            ["wine", str(desktop.helper("testdesk")), windows_path(self.list_file),
             windows_path(self.handles_file), windows_path(self.stop_file)],
            env=desktop.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not self.handles_file.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the test desktop did not start")
            time.sleep(0.02)
        handles = self.handles_file.read_text().split()
        self.windows = handles[:-1]
        self.keeper = handles[-1]

    def front_keeper(self):
        """Brings the keeper to the foreground, as before each case."""
        self.desktop.probe("front", self.keeper)
        return self.foreground(self.keeper)

    def foreground(self, expected="0"):
        """The foreground window, after waiting a little for expected."""
        _, out = self.desktop.probe("state", "2000", expected)
        return out.split()[1]

    def states(self, *indexes):
        _, out = self.desktop.probe("state", "0", "0", *[self.windows[i] for i in indexes])
        return [line.split()[1] for line in out.splitlines()[1:]]

    def close(self):
        self.stop_file.write_bytes(b"")
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


def _end_process(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    for _ in range(100):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
