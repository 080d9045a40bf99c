"""Processes of the Linux end-to-end tests: servers started in sessions of
their own and stopped by process id, an Xvfb display, and the record of
the launch target."""

import os
import signal
import subprocess
import time
from pathlib import Path


def start(args, log=None, **kwargs):
    """Starts a server in a session of its own; returns its Popen."""
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs.setdefault("stdout", log or subprocess.DEVNULL)
    kwargs.setdefault("stderr", log or subprocess.DEVNULL)
    return subprocess.Popen([str(a) for a in args], start_new_session=True, **kwargs)


def stop(process, timeout=5.0):
    """Stops a process that we started: SIGTERM, then SIGKILL after timeout.
    Accepts a Popen or a process id."""
    pid = process if isinstance(process, int) else process.pid
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if _gone(process, pid):
            return
        time.sleep(0.02)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    while not _gone(process, pid):
        time.sleep(0.02)


def _gone(process, pid):
    if not isinstance(process, int):
        return process.poll() is not None
    try:
        finished, _ = os.waitpid(pid, os.WNOHANG)
        if finished:
            return True
    except ChildProcessError:
        pass
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


def start_xvfb(log=None, screen="1280x1024x24"):
    """Starts Xvfb on a free display; returns (Popen, ":N") once it is ready."""
    read_end, write_end = os.pipe()
    xvfb = start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
                 log=log, pass_fds=[write_end])
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        stop(xvfb)
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


class TargetRecord:
    """What the launch target recorded of its start (see target.cpp)."""

    def __init__(self, path):
        self.path = Path(path)
        self.clear()

    def clear(self):
        for p in (self.path, Path(str(self.path) + ".part")):
            if p.exists():
                p.unlink()

    def wait(self, seconds=10.0):
        """The record as a dict, or None when the target has not run."""
        deadline = time.monotonic() + seconds
        while not self.path.exists():
            if time.monotonic() > deadline:
                return None
            time.sleep(0.02)
        fields = self.path.read_bytes().split(b"\0")[:-1]
        return {"directory": fields[0].decode("utf-8", "surrogateescape"), "session": fields[1] == b"session",
                "stdin_null": fields[2] == b"null", "stdout_pipe": fields[3] == b"pipe", "argv": fields[4:]}
