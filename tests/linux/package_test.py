"""frontly's Debian package, inside a root of the release it was built for
(tests/linux/roots.py), as root: apt installs it; the frontly it installed
answers from the PATH; and GNOME Shell, with the extension it installed
enabled, has that frontly bring a window to the front and start a command.

    package_test.py --deb DEB --client CLIENT --target TARGET

CLIENT is the Wayland tests' client, TARGET the launch target, both of the
build that made DEB.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "gnome"))
import shell as gnome  # noqa: E402
from processes import TargetRecord  # noqa: E402

ARGS = None
EXTENSION = Path("/usr/share/gnome-shell/extensions") / gnome.UUID


def installed_frontly(args, env):
    """Runs the frontly that the PATH finds; returns (status, stdout, stderr)."""
    result = subprocess.run(["frontly", *args], env=env, capture_output=True, text=True, timeout=30)
    return result.returncode, result.stdout, result.stderr


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A path with a slash, or apt takes it for the name of a package.
        deb = str(Path(ARGS.deb).resolve())
        install = subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", deb],
                                 env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        if install.returncode != 0:
            raise AssertionError("apt-get could not install %s:\n%s" % (ARGS.deb, install.stdout))

    def test_installed_from_the_path(self):
        status = subprocess.run(["dpkg-query", "-W", "-f", "${Status} ${Version}", "frontly"], capture_output=True,
                                text=True).stdout
        self.assertEqual(status, "install ok installed 1.1")
        listed = subprocess.run(["dpkg", "-L", "frontly"], capture_output=True, text=True, check=True).stdout.split()
        for file in ("/usr/bin/frontly", "/usr/share/man/man1/frontly.1.gz", str(EXTENSION / "metadata.json")):
            self.assertIn(file, listed)
        self.assertEqual(subprocess.run(["which", "frontly"], capture_output=True, text=True).stdout,
                         "/usr/bin/frontly\n")
        self.assertEqual(installed_frontly(["--version"], os.environ), (0, "frontly 1.1\n", ""))

    def test_on_gnome_shell_with_the_installed_extension(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        shell = gnome.Shell(EXTENSION, Path(ARGS.deb).parent / "package-test-gnome.log")
        self.addCleanup(shell.stop)
        shell.start()
        gnome.wait_until(shell.extension_answers, "the installed extension to answer")
        shell.reset()  # out of the overview that the Shell starts in
        client = gnome.Client(shell, ARGS.client)
        self.addCleanup(client.stop)
        mail = client.map("Mail - Inbox", "org.example.Mail")
        other = client.map("Other", "org.example.Other")
        gnome.wait_until(lambda: shell.state()["focus"] == other, "Other to have the focus")

        record = TargetRecord(Path(folder.name) / "target.log")
        env = shell.env(FRONTLY_TARGET_LOG=str(record.path))
        self.assertEqual(installed_frontly(["-C", "org.example.mail", ARGS.target], env), (1, "", ""))
        gnome.wait_until(lambda: shell.state()["focus"] == mail, "Mail to have the focus")
        self.assertIsNone(record.wait(0.5), "a command was started")

        status, out, err = installed_frontly(["No such window", ARGS.target, "a b"], env)
        self.assertEqual((status, out, err), (2, "Run: %s 'a b'\n" % ARGS.target, ""))
        self.assertEqual(record.wait()["argv"], [ARGS.target.encode(), b"a b"])
        self.assertEqual(shell.state()["focus"], mail)

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("deb", "client", "target"):
        parser.add_argument("--" + option, required=True)
    ARGS = parser.parse_args()
    unittest.main(argv=sys.argv[:1], verbosity=2)
