"""A real headless GNOME Shell for the end-to-end tests: private system and
session buses, runtime directory, home and settings; the Frontly extension
on disk and enabled before the Shell starts; what the user sees, read
through the Shell's Eval; and the Wayland client of ours that maps windows.

Everything started here is stopped by its process id (processes.py)."""

import ast
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "linux"))
import processes  # noqa: E402

UUID = "frontly@frontly.invalid"
WINDOWS = ("/invalid/frontly/Windows1", "invalid.frontly.Windows1")
NO_SUCH_WINDOW = "invalid.frontly.Windows1.Error.NoSuchWindow"

# A bus of our own: everything allowed, and no service files, so that
# nothing the Shell asks for (calendar server, portals, evolution) is
# started behind our back.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{type}</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# What the user sees: the focus, the overview, the active workspace and
# every window, topmost first, with its workspace and display. GNOME 49 replaced get_maximized() with
# is_maximized().
STATE_SCRIPT = """(() => {
  const focus = global.display.focus_window;
  const windows = global.display.sort_windows_by_stacking(global.display.list_all_windows()).reverse();
  return {
    overview: Main.overview.visible,
    workspace: global.workspace_manager.get_active_workspace_index(),
    focus: focus ? focus.get_id() : null,
    windows: windows.map(w => ({
      id: w.get_id(), title: w.get_title(), wmClass: w.get_wm_class(), minimized: w.minimized,
      maximized: w.is_maximized ? w.is_maximized() : w.get_maximized() === imports.gi.Meta.MaximizeFlags.BOTH,
      workspace: w.get_workspace() ? w.get_workspace().index() : -1,
      onAllWorkspaces: w.is_on_all_workspaces(), display: w.get_monitor(),
    })),
  };
})()"""

# What maximises the window w in an Eval: GNOME 49's maximize() takes no
# flags, and maximises both ways.
MAXIMIZE = "w.maximize.length ? w.maximize(imports.gi.Meta.MaximizeFlags.BOTH) : w.maximize()"


def gvariant_string(text):
    """text as a GVariant string literal, which gdbus reads back unchanged."""
    escaped = text.replace("\\", "\\\\").replace("'", "\\'").replace("\n", "\\n")
    return "'" + escaped + "'"


def hex_text(text):
    """A text for the client: the hex of its bytes (str or bytes), or "-"
    for none, which leaves an app id unset and a title empty."""
    return (text if isinstance(text, bytes) else (text or "").encode()).hex() or "-"


def map_command(number, title, app_id):
    """The client's command that maps window number with the title and app id."""
    return f"map {number} - {Client.SIZE[0]} {Client.SIZE[1]} {hex_text(app_id)} {hex_text(title)}"


def wait_until(condition, what, seconds=15.0):
    """Polls condition until it returns something true, which is returned."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


def changed_env(env, changes):
    """env with changes made; a change of None removes the variable."""
    env = {**env, **changes}
    return {name: value for name, value in env.items() if value is not None}


def start_bus(directory, kind, log):
    """Starts a bus of its own (kind: system or session) with its socket in
    directory; returns (Popen, address) once it listens."""
    path = Path(directory) / f"{kind}_bus"
    config = Path(directory) / f"{kind}.conf"
    config.write_text(BUS_CONFIG.format(type=kind, path=path))
    read_end, write_end = os.pipe()
    bus = processes.start(["dbus-daemon", f"--config-file={config}", "--nofork", f"--print-address={write_end}"],
                          log=log, pass_fds=[write_end])
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        address = pipe.readline().strip()
    if not address:
        processes.stop(bus)
        raise RuntimeError(f"the {kind} bus did not start")
    return bus, address


class DBusError(Exception):
    def __init__(self, name, message):
        super().__init__(f"{name}: {message}")
        self.name = name


class Shell:
    """One GNOME Shell session; start() and stop() it. extension is the
    folder of the extension to install for the user, or None; enabled says
    whether it is enabled at the start; settings are more (schema, key,
    value) set before the start; displays is the number of virtual
    monitors, the first of them the primary one."""

    def __init__(self, extension, log_path, enabled=True, settings=(), displays=1):
        self.extension = extension and Path(extension)
        self.enabled = enabled
        self.settings = settings
        self.displays = displays
        self.root = Path(tempfile.mkdtemp(prefix="frontly-gnome-"))
        self.log = open(log_path, "w")
        self.runtime = self.root / "run"
        self.runtime.mkdir(mode=0o700)
        self.home = self.root / "home"
        self.processes = []
        self.session_address = None

    # --- start and stop ---

    def start(self):
        addresses = {}
        for kind in ("system", "session"):
            bus, address = start_bus(self.root, kind, self.log)
            self.processes.append(bus)
            addresses[kind] = address
        self.session_address = addresses["session"]
        self.base_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "DBUS_SESSION_BUS_ADDRESS": self.session_address,
            "DBUS_SYSTEM_BUS_ADDRESS": addresses["system"],
            # Settings in a key file of the private home, with no dconf
            # service to start.
            "GSETTINGS_BACKEND": "keyfile",
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        if self.extension:
            shutil.copytree(self.extension, Path(self.base_env["XDG_DATA_HOME"]) / "gnome-shell/extensions" / UUID)
        settings = [("org.gnome.shell", "enabled-extensions", f"['{UUID}']" if self.enabled else "[]"),
                    *self.settings]
        for setting in settings:
            subprocess.run(["gsettings", "set", *setting], env=self.base_env, check=True)

        notify_path = self.root / "notify"
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        notify.bind(str(notify_path))
        # NOTIFY_SOCKET for the Shell alone: dbus-daemon would send READY=1 too.
        monitors = [argument for _ in range(self.displays) for argument in ("--virtual-monitor", "1280x1024")]
        shell = processes.start(["gnome-shell", "--headless", "--wayland", "--no-x11", *monitors, "--unsafe-mode"],
                                log=self.log, env=dict(self.base_env, NOTIFY_SOCKET=str(notify_path)))
        self.processes.append(shell)
        notify.settimeout(30)
        try:
            while b"READY=1" not in notify.recv(4096):
                pass
        except socket.timeout:
            raise RuntimeError(f"gnome-shell did not get ready; see {self.log.name}") from None
        finally:
            notify.close()
        sockets = [p for p in self.runtime.glob("wayland-*") if not p.name.endswith(".lock")]
        self.wayland_display = sockets[0].name
        wait_until(lambda: self._eval_or_none("!Main.layoutManager._startingUp"), "the Shell to finish starting")

    def stop(self):
        """Stops the Shell, then the buses, each by its process id."""
        for process in reversed(self.processes):
            processes.stop(process)
        self.processes = []
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # --- the environment of a program in the session ---

    def env(self, **changes):
        """The environment of a program in this session, as GNOME on Wayland
        gives it; a change of None removes the variable."""
        return changed_env(dict(self.base_env, WAYLAND_DISPLAY=self.wayland_display, XDG_CURRENT_DESKTOP="GNOME",
                                XDG_SESSION_TYPE="wayland"), changes)

    # --- D-Bus ---

    def call(self, path, method, *args):
        """A method call to the Shell's bus name through gdbus; returns its
        printed reply or raises DBusError."""
        result = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", path,
                                 "--method", method, *args],
                                env=self.base_env, capture_output=True, text=True)
        if result.returncode != 0:
            found = re.search(r"GDBus\.Error:([\w.]+): (.*)", result.stderr)
            if not found:
                raise RuntimeError(f"gdbus failed: {result.stderr}")
            raise DBusError(found.group(1), found.group(2))
        return result.stdout.strip()

    def eval(self, script):
        """Runs script in the Shell; returns its value, as JSON brings it."""
        reply = self.call("/org/gnome/Shell", "org.gnome.Shell.Eval", gvariant_string(script))
        found = re.fullmatch(r"\((true|false), (.*)\)", reply, re.S)
        success, text = found.group(1) == "true", ast.literal_eval(found.group(2))
        if not success:
            raise RuntimeError(f"Eval failed: {text}")
        return json.loads(text) if text else None

    def _eval_or_none(self, script):
        try:
            return self.eval(script)
        except (DBusError, RuntimeError):
            return None

    def windows_call(self, method, *args):
        return self.call(WINDOWS[0], f"{WINDOWS[1]}.{method}", *args)

    def set_extension_enabled(self, enabled):
        method = "EnableExtension" if enabled else "DisableExtension"
        self.call("/org/gnome/Shell", f"org.gnome.Shell.Extensions.{method}", gvariant_string(UUID))

        wait_until(lambda: self.extension_answers() == enabled,
                   f"the extension to be {'enabled' if enabled else 'disabled'}")

    def extension_answers(self):
        try:
            self.windows_call("List")
            return True
        except DBusError:
            return False

    def extension_counts(self):
        """What the enabled extension holds, as {"signals", "waits",
        "sources"}; None when the Shell has no such extension.

        The contract, for a soak or any test: the extension's enabled object
        (Main.extensionManager.lookup(UUID).stateObj, the same in both
        formats) has debugCounts(), read here through Eval. signals counts
        the signal handlers it has connected and not yet disconnected: one
        on the display for new windows, five on each window it watches
        (every window of list_all_windows), one on the overview and one on
        the display for a moment after an activation from the overview,
        and one bus watch of each waiting caller. waits counts the
        WaitForChange calls not yet answered. sources counts the GLib
        sources it has added that have neither run nor been removed: a
        wait's timeout, the idle that answers the waits after a change,
        and the idle and 500 ms guard after an activation from the
        overview. Each is counted as it is connected or added and as it is
        released, not read off the ids kept, so one lost unreleased shows.
        At rest, with no frontly running: {"signals": 1 + 5 * windows,
        "waits": 0, "sources": 0}; after disable, all three are 0."""
        return self.eval(f"(() => {{ const e = Main.extensionManager.lookup('{UUID}');"
                         " return e && e.stateObj ? e.stateObj.debugCounts() : null; })()")

    # --- what the user sees, and does ---

    def state(self):
        return self.eval(STATE_SCRIPT)

    def on_window(self, window_id, action):
        """Runs action (JavaScript with the window as w) on one window."""
        self.eval(f"(() => {{ const w = global.display.list_all_windows().find(w => w.get_id() === {window_id});"
                  f" {action}; }})()")

    def animations(self, enabled):
        """The Shell turns animations off without a GPU; a real session has them."""
        call = "uninhibit_animations" if enabled else "inhibit_animations"
        self.eval(f"imports.gi.St.Settings.get().{call}()")

    def reset(self):
        """Leaves the overview and returns to the first workspace with no
        windows: the start of every case."""
        self.eval("Main.overview.hide(); global.workspace_manager.get_workspace_by_index(0)"
                  ".activate(global.get_current_time())")
        wait_until(lambda: (lambda s: not s["overview"] and s["workspace"] == 0 and not s["windows"])(self.state()),
                   "the overview to close and the windows of the last case to go")


class Client:
    """The Wayland tests' client (tests/wayland/client.cpp), mapping windows
    in a Shell."""

    SIZE = (320, 240)  # not fixed: a maximised window takes the size the Shell gives

    def __init__(self, shell, program):
        self.shell = shell
        self.ids = []  # the Shell's id of each window mapped, by the client's number - 1
        self.process = processes.start([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=shell.log, env=shell.env())
        # The first sync answers once the client has the globals it needs.
        self._sync()

    def _send(self, command):
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()

    def _sync(self):
        """Waits until the Shell has handled every request of the client and
        mapped its windows; returns the numbers of the windows open."""
        self._send("sync")
        numbers = []
        while True:
            line = self.process.stdout.readline().decode()
            fields = line.split()
            if fields == ["synced"]:
                return numbers
            if len(fields) != 4 or fields[0] != "state":
                raise RuntimeError(f"client answered {line!r} to sync")
            numbers.append(int(fields[1]))

    def map(self, title, app_id):
        """Maps a window; returns its id in the Shell once the Shell lists it
        and, outside the overview, has given it the focus."""
        number = len(self.ids) + 1
        self._send(map_command(number, title, app_id))
        if number not in self._sync():
            raise RuntimeError(f"client did not map window {number}")

        def mapped():
            state = self.shell.state()
            new = [w for w in state["windows"] if w["id"] not in self.ids]
            if len(new) != 1 or (not state["overview"] and state["focus"] != new[0]["id"]):
                return None
            return new[0]["id"]

        self.ids.append(wait_until(mapped, f"the Shell to map {title!r}"))
        return self.ids[-1]

    def close(self, window_id):
        """Closes a window; returns once the Shell no longer lists it."""
        number = self.ids.index(window_id) + 1
        self._send(f"close {number}")
        if number in self._sync():
            raise RuntimeError(f"client did not close window {number}")
        wait_until(lambda: all(w["id"] != window_id for w in self.shell.state()["windows"]),
                   "the Shell to unmanage the window")

    def stop(self):
        processes.stop(self.process)
        self.process.stdin.close()
        self.process.stdout.close()
