"""A program whose window appears a while after it starts, as a slow
program's does, for frontly to launch: it writes its process id to PIDFILE,
waits, then has the Wayland tests' client map one window in the session
that WAYLAND_DISPLAY names, and keeps it until SIGTERM.

    late_window.py PIDFILE SECONDS CLIENT TITLE APP_ID
"""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from shell import map_command  # noqa: E402

pid_path, seconds, client, title, app_id = sys.argv[1:]
mapper = None


def stop(number, frame):
    if mapper:
        mapper.terminate()
        mapper.wait()
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
# Written whole, then renamed, so that the test never reads half of it.
Path(pid_path + ".part").write_text(str(os.getpid()))
os.rename(pid_path + ".part", pid_path)
time.sleep(float(seconds))
mapper = subprocess.Popen([client], stdin=subprocess.PIPE)
mapper.stdin.write(map_command(1, title, app_id).encode() + b"\n")
mapper.stdin.flush()
while True:
    signal.pause()
