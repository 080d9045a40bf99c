"""frontly's own command line, end to end and without a desktop: version,
help, the errors that end a run with status 3, and a launch that needs no
search; and its Debian package.

    cli_test.py FRONTLY TARGET CPACK_CONFIG
"""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from processes import TargetRecord

FRONTLY = None
TARGET = None
CPACK_CONFIG = None


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.record = TargetRecord(Path(self.folder.name) / "target.log")
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "FRONTLY_DESKTOP")}
        self.env["FRONTLY_TARGET_LOG"] = str(self.record.path)

    def tearDown(self):
        self.folder.cleanup()

    def frontly(self, *args, **env):
        run = subprocess.run([FRONTLY] + list(args), env=dict(self.env, **env), cwd=self.folder.name,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        return run.returncode, run.stdout.decode(), run.stderr.decode()

    def test_version_and_help_need_no_desktop(self):
        self.assertEqual(self.frontly("--version"), (0, "frontly 1.1\n", ""))
        for args in ([], ["--help"], ["-h"], ["/?"], ["-T", "x", "-H", TARGET]):
            with self.subTest(args=args):
                status, out, err = self.frontly(*args)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith("frontly 1.1 - switch to a program's window"), out)
                self.assertIn("Usage: frontly [options] [title] [command [argument...]]", out)
                self.assertNotIn("GNOME", out)
        self.assertIsNone(self.record.wait(0.2))

    def test_failures_end_with_status_3_and_one_line(self):
        cases = [
            (["notes", TARGET], {}, "frontly: no desktop: neither WAYLAND_DISPLAY nor DISPLAY is set\n"),
            (["-C", "XTerm", TARGET], {"DISPLAY": ":999"}, "frontly: cannot connect to the X display ':999'\n"),
            (["notes", TARGET], {"FRONTLY_DESKTOP": "windows"},
             "frontly: FRONTLY_DESKTOP is 'windows'; it may be x11, wayland or gnome\n"),
            (["notes", TARGET, "it's \"quoted\""], {},
             "frontly: cannot pass an argument that holds both ' and \" and also a space, or starts with a quote, "
             "a tab, '=' or ':': it's \"quoted\"\n"),
            # Options that contradict are refused before any desktop is sought.
            (["--list", "--cycle", "-C", "foot"], {"DISPLAY": ":999"},
             "frontly: --list only prints the windows, and cannot be used with --cycle\n"),
            (["--list", "notes", TARGET], {"DISPLAY": ":999"},
             "frontly: --list takes no command, but '%s' follows the query\n" % TARGET[:80]),
            (["--wait=0", "notes", TARGET], {}, "frontly: --wait takes a number of seconds above 0 and at most 600, "
             "not '0'\n"),
            (["--toggle", "", TARGET], {}, "frontly: --toggle needs a title or a class to look for\n"),
            (["--cylce", "notes", TARGET], {}, "frontly: unknown option '--cylce' (see frontly --help)\n"),
        ]
        for args, env, error in cases:
            with self.subTest(args=args, env=env):
                self.assertEqual(self.frontly(*args, **env), (3, "", error))
        self.assertIsNone(self.record.wait(0.2))

    def test_launch_without_a_search(self):
        # An empty title names no window: the command starts without a desktop.
        status, out, err = self.frontly("", TARGET, "a b", "", "$HOME", "caf\u00e9")
        self.assertEqual((status, err), (2, ""))
        self.assertEqual(out, "Run: %s 'a b' '' '$HOME' 'caf\u00e9'\n" % TARGET)
        record = self.record.wait()
        self.assertEqual(record["argv"], [TARGET.encode(), b"a b", b"", b"$HOME", "caf\u00e9".encode()])
        self.assertEqual(record["directory"], self.folder.name)
        self.assertTrue(record["session"])
        self.assertTrue(record["stdin_null"])
        # frontly's output is a pipe here: the program must not hold it open.
        self.assertFalse(record["stdout_pipe"])

    def test_command_that_cannot_start(self):
        self.assertEqual(self.frontly("", "frontly-no-such-program", "x"),
                         (3, "Run: frontly-no-such-program x\n",
                          "frontly: cannot start 'frontly-no-such-program': command not found\n"))


class Package(unittest.TestCase):
    """The .deb: what it holds, what it depends on, and that it runs."""

    def test_package(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["cpack", "--config", CPACK_CONFIG, "-B", folder], check=True, stdout=subprocess.DEVNULL)
            # Named for the release it was built for: frontly_1.1_bookworm_amd64.deb.
            (deb,) = [str(p) for p in Path(folder).glob("*.deb")]
            architecture = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE, text=True,
                                          check=True).stdout.strip()
            self.assertRegex(Path(deb).name, r"^frontly_1\.1_[a-z]+_%s\.deb$" % architecture)
            files = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE, check=True).stdout
            names = subprocess.run(["tar", "-t"], input=files, stdout=subprocess.PIPE, check=True).stdout.decode()
            self.assertIn("./usr/bin/frontly\n", names)
            self.assertIn("./usr/share/man/man1/frontly.1.gz\n", names)
            self.assertIn("./usr/share/gnome-shell/extensions/frontly@frontly.invalid/metadata.json\n", names)
            # Shell completion, where Debian's bash-completion, zsh and fish look.
            for completion in ("bash-completion/completions/frontly", "zsh/vendor-completions/_frontly",
                               "fish/vendor_completions.d/frontly.fish"):
                self.assertIn("./usr/share/%s\n" % completion, names)

            depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], stdout=subprocess.PIPE, check=True,
                                     text=True).stdout
            # The libraries loaded only for their desktop are declared too.
            for library in ("libc6 (", "libxcb1 (", "libwayland-client0 (", "libdbus-1-3"):
                self.assertIn(library, depends)
            # Every dependency can be met from Debian's packages.
            simulation = subprocess.run(["apt-get", "install", "--simulate", "-q", deb], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
            self.assertEqual(simulation.returncode, 0, simulation.stdout)

            root = Path(folder) / "root"
            subprocess.run(["dpkg-deb", "-x", deb, str(root)], check=True)
            version = subprocess.run([str(root / "usr/bin/frontly"), "--version"], stdout=subprocess.PIPE, text=True)
            self.assertEqual((version.returncode, version.stdout), (0, "frontly 1.1\n"))


if __name__ == "__main__":
    FRONTLY, TARGET, CPACK_CONFIG = sys.argv[1], sys.argv[2], sys.argv[3]
    sys.path.insert(0, str(Path(__file__).parent))
    unittest.main(argv=sys.argv[:1], verbosity=2)
