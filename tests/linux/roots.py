#!/usr/bin/env python3
"""Root file systems of today's Debian, in which frontly is built, packaged
and tested as on the Debian 12 machine: Debian 13 (trixie) and Debian
unstable (sid), made with mmdebstrap from the mirror that apt here uses.

A root is made once per machine, into the user's cache under a key of
everything that shapes it, and never changes after: each run enters a
throwaway overlay of it, with the clone bound at its own path.

    roots.py ensure [RELEASE...]
    roots.py run [--cwd DIR] [--env NAME=VALUE]... [--need PROGRAM]... RELEASE -- COMMAND...

ensure makes the roots that are missing (by default all), at the same time,
and prints where they are. run runs COMMAND as root inside a fresh overlay
of RELEASE's root, in DIR (by default the current folder when it is in the
clone, else /), and exits with its status; --need fails the run first
unless PROGRAM is in the root.
"""

import argparse
import contextlib
import fcntl
import glob
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

CLONE = Path(__file__).resolve().parent.parent.parent
CACHE = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "frontly" / "roots"

# What the suites run and call: the compositors, GNOME Shell with its buses
# and settings tools, setpriv, Xvfb and node.
DESKTOP_PACKAGES = ["gnome-shell", "mutter", "gnome-shell-common", "dbus", "dbus-daemon", "dbus-bin",
                    "gsettings-desktop-schemas", "libglib2.0-bin", "kwin-wayland", "sway", "labwc", "phoc", "wlrctl",
                    "foot", "python3", "procps", "util-linux", "xvfb", "nodejs"]
# What building and packaging frontly needs there. The wlroots protocol files
# come with the 0.29 Rust crate: the newer wayland-protocols-wlr crate has
# them too, but pulls in clang.
BUILD_PACKAGES = ["cmake", "ninja-build", "g++", "pkg-config", "libxcb1-dev", "libxcb-icccm4-dev",
                  "libwayland-dev", "wayland-protocols", "plasma-wayland-protocols", "libdbus-1-dev", "dpkg-dev",
                  "file", "librust-wayland-protocols-0.29-dev"]
# trixie's wayfire (0.9) starts only on a DRM device.
RELEASES = {
    "trixie": DESKTOP_PACKAGES + BUILD_PACKAGES,
    "sid": DESKTOP_PACKAGES + BUILD_PACKAGES + ["wayfire"],
}
# A snapshot mirror serves sid's Release file past its Valid-Until date.
# Package lists stay, so that apt inside can install and check packages
# without going online.
MMDEBSTRAP_OPTIONS = ["--variant=minbase", "--mode=root", "--skip=cleanup/apt/lists", "--dpkgopt=force-unsafe-io",
                      '--aptopt=Acquire::Check-Valid-Until "false"']
ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def mirror():
    """(URI, keyring) of the Debian archive in apt's sources here: the entry
    for this machine's own release."""
    codename = _os_release().get("VERSION_CODENAME", "bookworm")
    for entry in _apt_sources():
        if entry.get("types") == "deb" and codename in entry.get("suites", "").split():
            return (entry["uris"].split()[0].rstrip("/"),
                    entry.get("signed-by", "/usr/share/keyrings/debian-archive-keyring.gpg"))
    return "http://deb.debian.org/debian", "/usr/share/keyrings/debian-archive-keyring.gpg"


def _os_release():
    fields = {}
    with contextlib.suppress(OSError):
        for line in Path("/etc/os-release").read_text().splitlines():
            name, _, value = line.partition("=")
            fields[name] = value.strip('"')
    return fields


def _apt_sources():
    """The entries of apt's sources, deb822 and one-line alike, as dicts of
    lower-case field names."""
    entries = []
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        for stanza in Path(path).read_text().split("\n\n"):
            entry = {}
            for line in stanza.splitlines():
                if line[:1] not in ("#", " ", "\t") and ":" in line:
                    name, _, value = line.partition(":")
                    entry[name.strip().lower()] = value.strip()
            entries.append(entry)
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        with contextlib.suppress(OSError):
            for line in Path(path).read_text().splitlines():
                words = line.split("#", 1)[0].split()
                entry = {}
                if words and words[0] == "deb" and len(words) > 1 and words[1].startswith("["):
                    while words[1:] and not words[1].endswith("]"):
                        entry.update(_option(words.pop(1).lstrip("[")))
                    entry.update(_option(words.pop(1).strip("[]")))
                if len(words) >= 3:
                    entry.update({"types": words[0], "uris": words[1], "suites": words[2]})
                    entries.append(entry)
    return entries


def _option(text):
    name, _, value = text.partition("=")
    return {name.lower(): value} if value else {}


def key(release):
    """A hash of everything that makes release's root what it is."""
    shape = {"release": release, "packages": sorted(RELEASES[release]), "mirror": mirror(),
             "options": MMDEBSTRAP_OPTIONS}
    return hashlib.sha256(json.dumps(shape, sort_keys=True).encode()).hexdigest()[:16]


def path(release):
    """Where release's root is, or will be once made."""
    if release not in RELEASES:
        raise ValueError("no root for %r; the roots are %s" % (release, ", ".join(RELEASES)))
    return CACHE / ("%s-%s" % (release, key(release)))


def ensure(release):
    """Makes release's root unless it is there; returns its path."""
    return ensure_all([release])[release]


def ensure_all(releases, report=None):
    """Makes the roots of releases that are missing, all at the same time;
    returns {release: path}. report(text) hears of each root made."""
    paths = {release: path(release) for release in releases}
    missing = [release for release in releases if not paths[release].is_dir()]
    failures = {}

    def make(release):
        try:
            _make(release, report)
        except Exception as error:  # reported for every release below
            failures[release] = error

    threads = [threading.Thread(target=make, args=(release,)) for release in missing]
    # Asked to stop, the makers stop mmdebstrap and remove what it made.
    if threads and threading.current_thread() is threading.main_thread():
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, _stop_makers)
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise RuntimeError("; ".join("%s: %s" % item for item in failures.items()))
    return paths


_makers = []  # the mmdebstrap processes running


def _stop_makers(number, _frame):
    for process in list(_makers):
        with contextlib.suppress(ProcessLookupError):
            process.send_signal(number)


@contextlib.contextmanager
def _lock(release, mode):
    """Makers of release's root hold its lock alone; runs share it, so that
    a root of an old key is not removed under a run."""
    CACHE.mkdir(parents=True, exist_ok=True)
    with open(CACHE / (release + ".lock"), "w") as lock:
        fcntl.flock(lock, mode)
        yield


def _make(release, report):
    final = path(release)
    with _lock(release, fcntl.LOCK_EX):
        if final.is_dir():
            return
        # Whatever else is here of this release is a make that was cut short,
        # or a root of an old key.
        for old in list(CACHE.glob(release + "-*")) + list(CACHE.glob(".%s-*" % release)):
            _remove(old)
        log_path = CACHE / ("%s-%s.log" % (release, key(release)))
        temp = CACHE / (".%s-%s.%d" % (release, key(release), os.getpid()))
        uri, keyring = mirror()
        command = ["mmdebstrap", *MMDEBSTRAP_OPTIONS, "--include=" + ",".join(RELEASES[release]), release, str(temp),
                   "deb [signed-by=%s] %s %s main" % (keyring, uri, release)]
        if report:
            report("%s: making the root from %s (log: %s)" % (release, uri, log_path))
        start = time.monotonic()
        # In a mount namespace of its own, so that what mmdebstrap mounts in
        # the root cannot outlive it.
        with open(log_path, "w") as log:
            maker = subprocess.Popen(["unshare", "--mount", "--propagation", "private", *command],
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            _makers.append(maker)
            status = maker.wait()
            _makers.remove(maker)
        if status != 0:
            _remove(temp)
            tail = log_path.read_text(errors="replace").splitlines()[-15:]
            raise RuntimeError("mmdebstrap failed with status %d:\n%s" % (status, "\n".join(tail)))
        os.rename(temp, final)
        if report:
            report("%s: made %s in %d s" % (release, final, time.monotonic() - start))


def _remove(folder):
    # Never into a file system mounted below it.
    subprocess.run(["rm", "-rf", "--one-file-system", str(folder)], check=True)


def command(release, argv, cwd=None, env=None, need=()):
    """The argv that runs argv inside a fresh overlay of release's root, in
    cwd, with env added to a root's plain environment, failing first unless
    every program in need is there."""
    args = [sys.executable, str(Path(__file__).resolve()), "run"]
    if cwd:
        args += ["--cwd", str(cwd)]
    for name, value in (env or {}).items():
        args += ["--env", "%s=%s" % (name, value)]
    for program in need:
        args += ["--need", program]
    return args + [release, "--", *[str(a) for a in argv]]


def run(release, argv, cwd=None, env=None, need=()):
    """Runs argv as root inside a fresh overlay of release's root, in cwd
    (by default the current folder when it is in the clone, else /);
    returns its exit status. The overlay's changes are thrown away after."""
    if cwd is None:
        here = Path.cwd().resolve()
        cwd = here if here == CLONE or CLONE in here.parents else Path("/")
    root = ensure(release)
    runs = CACHE / "runs"
    runs.mkdir(parents=True, exist_ok=True)
    _remove_abandoned(runs)
    environment = {"PATH": ROOT_PATH, "HOME": "/root", "LANG": "C.UTF-8", "SHELL": "/bin/sh"}
    for name in ("TERM", "CI", "FRONTLY_SOAK_RUNS"):
        if name in os.environ:
            environment[name] = os.environ[name]
    environment.update(env or {})
    with _lock(release, fcntl.LOCK_SH):
        work = Path(tempfile.mkdtemp(prefix="%s-%d-" % (release, os.getpid()), dir=runs))
        try:
            plan = {"root": str(root), "work": str(work), "cwd": str(Path(cwd).resolve()),
                    "argv": [str(a) for a in argv], "env": environment, "need": list(need), "release": release}
            entered = subprocess.Popen(["unshare", "--mount", "--propagation", "private", sys.executable,
                                        str(Path(__file__).resolve()), "_enter", json.dumps(plan)])
            return _wait_forwarding(entered)
        finally:
            _remove(work)


def _remove_abandoned(runs):
    """Removes the overlays of runs whose process is gone (killed on a
    timeout, say)."""
    for folder in runs.iterdir():
        try:
            owner = int(folder.name.split("-")[1])
        except (IndexError, ValueError):
            continue
        if owner != os.getpid() and not Path("/proc/%d" % owner).exists():
            _remove(folder)


def _wait_forwarding(process):
    """Waits for process, passing on the signals that ask us to stop."""
    def forward(number, _frame):
        with contextlib.suppress(ProcessLookupError):
            process.send_signal(number)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, forward)
    return process.wait()


def _enter(plan):
    """Inside the new mount namespace: lays out the overlay and what a
    system needs mounted in it, runs the command chrooted there, and
    unmounts it all."""
    work = Path(plan["work"])
    merged = work / "root"
    for folder in ("upper", "work", "root"):
        (work / folder).mkdir()
    mounts = [
        ["-t", "overlay", "overlay", "-o",
         "lowerdir=%s,upperdir=%s,workdir=%s" % (plan["root"], work / "upper", work / "work"), merged],
        ["-t", "proc", "proc", merged / "proc"],
        ["--rbind", "/sys", merged / "sys"],
        ["--make-rslave", merged / "sys"],
        ["--bind", "/dev", merged / "dev"],
        ["--bind", "/dev/pts", merged / "dev/pts"],
        ["-t", "tmpfs", "-o", "mode=1777", "tmpfs", merged / "dev/shm"],
        ["-t", "tmpfs", "-o", "mode=1777", "tmpfs", merged / "tmp"],
    ]
    for args in mounts:
        subprocess.run(["mount", *map(str, args)], check=True)
    clone = merged / str(CLONE).lstrip("/")
    clone.mkdir(parents=True, exist_ok=True)
    subprocess.run(["mount", "--bind", str(CLONE), str(clone)], check=True)
    with contextlib.suppress(OSError):
        shutil.copy("/etc/resolv.conf", merged / "etc/resolv.conf")

    def enter_root():
        os.chroot(merged)
        os.chdir(plan["cwd"])

    try:
        if plan["need"]:
            check = ["sh", "-c", 'for p; do command -v "$p" >/dev/null || { echo "roots.py: $p is not in the %s root" >&2;'
                     ' exit 127; }; done' % plan["release"], "sh", *plan["need"]]
            status = subprocess.run(check, env=plan["env"], preexec_fn=enter_root).returncode
            if status != 0:
                return status
        try:
            process = subprocess.Popen(plan["argv"], env=plan["env"], preexec_fn=enter_root)
        except (OSError, subprocess.SubprocessError) as error:
            print("roots.py: cannot run %s in the %s root: %s" % (plan["argv"][0], plan["release"], error),
                  file=sys.stderr)
            return 127
        return _wait_forwarding(process)
    finally:
        # Lazily: a process the command left behind may still hold a mount;
        # it goes with the namespace.
        subprocess.run(["umount", "--recursive", "--lazy", str(merged)])


def main():
    parser = argparse.ArgumentParser(description="Debian 13 and unstable roots for frontly's tests")
    commands = parser.add_subparsers(dest="command", required=True)
    ensure_parser = commands.add_parser("ensure", help="make the roots that are missing")
    ensure_parser.add_argument("releases", nargs="*", metavar="RELEASE")
    run_parser = commands.add_parser("run", help="run a command inside a fresh overlay of a root")
    run_parser.add_argument("--cwd")
    run_parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    run_parser.add_argument("--need", action="append", default=[], metavar="PROGRAM")
    run_parser.add_argument("release", choices=list(RELEASES))
    run_parser.add_argument("argv", nargs="+", metavar="COMMAND")
    enter_parser = commands.add_parser("_enter")
    enter_parser.add_argument("plan")
    args = parser.parse_args()

    if args.command == "ensure":
        for release in args.releases:
            if release not in RELEASES:
                parser.error("no root for %r; the roots are %s" % (release, ", ".join(RELEASES)))
        try:
            paths = ensure_all(args.releases or list(RELEASES), report=lambda text: print(text, flush=True))
        except RuntimeError as error:
            sys.exit("roots.py: %s" % error)
        for release, root in paths.items():
            print("%s %s" % (release, root))
    elif args.command == "run":
        env = dict(item.split("=", 1) for item in args.env)
        sys.exit(run(args.release, args.argv, cwd=args.cwd, env=env, need=args.need))
    else:
        sys.exit(_enter(json.loads(args.plan)))


if __name__ == "__main__":
    main()
