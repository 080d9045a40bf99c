"""The X11 test desktop: an Xvfb display with a window manager of Debian's
(openbox, icewm, fluxbox, xfwm4) or none, our test client and probe, and
frontly run on it. Every server is started here and stopped by its process
id; each window manager gets a private HOME and XDG_CONFIG_HOME, so no
user configuration leaks in."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "linux"))
import processes  # noqa: E402

WINDOW_MANAGERS = ("openbox", "icewm", "fluxbox", "xfwm4")
# How each window manager's check window names it: icewm adds its version.
WM_NAMES = {"openbox": "Openbox", "icewm": "IceWM ", "fluxbox": "Fluxbox", "xfwm4": "Xfwm4"}


def hexed(data):
    return (data.encode("utf-8") if isinstance(data, str) else bytes(data)).hex()


def wait_until(condition, seconds=10.0, interval=0.02):
    """Calls condition until it returns something true; returns that, or the
    last false value once the deadline has passed."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


class Desktop:
    """One Xvfb display and its window manager (wm=None: none)."""

    def __init__(self, wm, build, frontly):
        self.wm = wm
        self.build = Path(build)
        self.frontly_path = Path(frontly)
        self.folder = Path(tempfile.mkdtemp(prefix="frontly-x11-%s-" % (wm or "bare")))
        self.home = self.folder / "home"
        self.config = self.home / ".config"
        self.config.mkdir(parents=True)
        self.log = open(self.folder / "servers.log", "wb")
        self.servers = []  # what we started, stopped last first
        self.keeper_client = None
        self.xvfb, self.display = processes.start_xvfb(log=self.log)
        self.servers.append(self.xvfb)
        try:
            if wm:
                self._start_wm()
            self.keeper_client = self.client()
            # The keeper is the window in front before each case: openbox may
            # drop windows mapped just after it starts, so the client maps it
            # again every 250 ms until the window manager manages it.
            self.keeper = self.keeper_client.window(net="Keeper", cls=("keeper", "Keeper"))
        except BaseException:
            self.close()
            raise

    def env(self, **extra):
        # Nothing of the user's session: no other display, bus, session
        # manager, desktop environment or XDG folders.
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "FRONTLY_DESKTOP", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
                            "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "XDG_DATA_HOME",
                            "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR")}
        env.update(DISPLAY=self.display, HOME=str(self.home), XDG_CONFIG_HOME=str(self.config))
        env.update(extra)
        return env

    def _start_wm(self):
        env = self.env()
        if self.wm == "openbox":
            args = ["openbox", "--sm-disable"]
        elif self.wm == "icewm":
            args = ["icewm"]
        elif self.wm == "fluxbox":
            # Without "background: none" in its overlay, fluxbox would look for
            # a background setter at every start; without the version of its
            # configuration, it runs fluxbox-update_configs and reloads.
            fluxbox = self.home / ".fluxbox"
            fluxbox.mkdir()
            (fluxbox / "overlay").write_text("background: none\n")
            (fluxbox / "init").write_text("session.styleOverlay: %s\nsession.screen0.workspaces: 4\n"
                                          "session.configVersion: 13\n" % (fluxbox / "overlay"))
            args = ["fluxbox", "-rc", str(fluxbox / "init")]
        elif self.wm == "xfwm4":
            # xfwm4 needs a session bus: a private one, stopped with the rest.
            read_end, write_end = os.pipe()
            bus = processes.start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--print-address=%d" % write_end], log=self.log, env=env, pass_fds=[write_end])
            os.close(write_end)
            self.servers.append(bus)
            with os.fdopen(read_end) as pipe:
                address = pipe.readline().strip()
            if not address:
                raise RuntimeError("dbus-daemon did not start")
            env["DBUS_SESSION_BUS_ADDRESS"] = address
            args = ["xfwm4", "--compositor=off", "--sm-client-disable"]
        else:
            raise ValueError(self.wm)
        # Ready once the check window names itself. On a loaded machine a
        # window manager now and then fails to connect and exits: it gets
        # another try.
        for attempt in range(3):
            wm = processes.start(args, log=self.log, env=env)
            self.servers.append(wm)
            name = wait_until(lambda: self.probe()["wm"] or wm.poll() is not None, 30)
            if wm.poll() is None:
                break
            self.servers.remove(wm)
        if not isinstance(name, str) or not (name + " ").startswith(WM_NAMES[self.wm]):
            self.log.flush()
            raise RuntimeError("%s did not start: its check window says %r; it wrote:\n%s" % (
                self.wm, name, (self.folder / "servers.log").read_text(errors="replace")[-2000:]))

    def close(self):
        if self.keeper_client:
            self.keeper_client.close()
        for server in reversed(self.servers):
            # fluxbox sometimes hangs on SIGTERM: it is killed after the timeout.
            processes.stop(server, timeout=3.0)
        self.servers = []
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def client(self):
        return Client(self)

    def probe(self, *windows):
        result = subprocess.run([str(self.build / "x11_probe")] + ["%d" % w for w in windows], env=self.env(),
                                stdout=subprocess.PIPE, check=True, timeout=60)
        facts = json.loads(result.stdout)
        facts["windows"] = {int(k): v for k, v in facts["windows"].items()}
        return facts

    def frontly(self, *args, env=None, cwd=None, timeout=60):
        """Runs frontly; returns (status, stdout, stderr) as bytes."""
        result = subprocess.run([str(self.frontly_path)] + [os.fsencode(a) if isinstance(a, str) else a
                                                            for a in args],
                                env=env or self.env(), cwd=cwd or str(self.folder), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return result.returncode, result.stdout, result.stderr


class ClientError(RuntimeError):
    pass


class Client:
    """The test client: one process, its windows, and what it saw sent to
    the root."""

    def __init__(self, desktop):
        args = [str(desktop.build / "x11_testclient")] + (["--wm"] if desktop.wm else [])
        self.process = subprocess.Popen(args, env=desktop.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        start_new_session=True)
        self._read()

    def _read(self):
        line = self.process.stdout.readline().decode()
        if not line.startswith("ok"):
            raise ClientError(line.strip() or "the test client ended")
        return line.split()[1:]

    def command(self, *words):
        self.process.stdin.write(" ".join(words).encode() + b"\n")
        self.process.stdin.flush()
        return self._read()

    def window(self, net=None, name=None, type=None, cls=None, state=None, wmstate=None, kind=None, layer=None,
               override=False):
        """Maps a window; returns its id once it shows the state."""
        words = ["window"]
        if net is not None:
            words.append("net=" + hexed(net))
        if name is not None:
            words.append("name=" + hexed(name))
        if type:
            words.append("type=" + type)
        if cls:
            words.append("class=%s,%s" % (hexed(cls[0]), hexed(cls[1])))
        if state:
            words.append("state=" + state)
        if wmstate:
            words.append("wmstate=" + wmstate)
        if kind:
            words.append("kind=" + kind)
        if layer:
            words.append("layer=" + layer)
        if override:
            words.append("override")
        return int(self.command(*words)[0], 16)

    def windows(self, count, prefix):
        return [int(w, 16) for w in self.command("windows", str(count), hexed(prefix))]

    def activate(self, window):
        self.command("activate", "0x%x" % window)

    def iconify(self, window):
        self.command("iconify", "0x%x" % window)

    def withdraw(self, window):
        self.command("withdraw", "0x%x" % window)

    def destroy(self, window):
        self.command("destroy", "0x%x" % window)

    def desktop(self, number):
        self.command("desktop", str(number))

    def write_desktop(self, window, number):
        """Writes _NET_WM_DESKTOP on the window, as its client may."""
        self.command("writedesktop", "0x%x" % window, str(number))

    def fake_wm(self, clients):
        self.command("fakewm", *["0x%x" % w for w in clients])

    def churn(self, title):
        self.command("churn", hexed(title) if title else "stop")

    def messages(self):
        """The client messages sent to the root since the last call, as
        (type, window, data...) with numbers."""
        result = []
        for entry in self.command("messages"):
            fields = entry.split(":")
            result.append((fields[0], int(fields[1], 16)) + tuple(int(f) for f in fields[2:]))
        return result

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.close()
                self.process.wait(timeout=10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                processes.stop(self.process)
        self.process.stdout.close()
