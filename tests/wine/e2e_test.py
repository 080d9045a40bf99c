"""End-to-end tests: both real Frontly programs under Wine, black-box.

    e2e_test.py --build DIR --source DIR start|stop|test GROUP

start and stop bring the Wine desktop up and down once for the whole run;
test runs one group of cases (a class below) on it.
"""

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile
from pathlib import Path

from wine_env import TestDesktop, WineDesktop, windows_path

ARGS = None
DESKTOP = None

USAGE_LINES = [
    "Frontly release 1.1  - Program activater / launcher for Windows NT",
    "Copyright (c) 2026 the Frontly developers; free software under the MIT licence.",
    "Options, examples and exit status: see README.txt in the Frontly release zip.",
    "",
    "Activate the existing program or if it is not currently loaded, launch a new instance.",
    "",
    'Usage: Frontly "title" cmdline',
    "",
    "title  \t= Window title prefix of the window to activate.",
    "cmdline\t= Command line to run (or file name to open) if the window is not found",
]
USAGE_TEXT = "".join(line + "\n" for line in USAGE_LINES)
# Standard output is in text mode: each line feed is written as CR LF.
CONSOLE_USAGE = ("\n" + USAGE_TEXT + "\n\n").replace("\n", "\r\n").encode()


def console():
    return windows_path(Path(ARGS.source) / "Source" / "Release" / "Frontly.exe")


def windowed():
    return windows_path(Path(ARGS.source) / "Source" / "Release Windowed" / "Frontly.exe")


def target():
    return windows_path(DESKTOP.helper("target"))


class Case(unittest.TestCase):
    windows = []  # the test desktop of every case in the class: (state, class, title)

    def setUp(self):
        self.desk = TestDesktop(DESKTOP, self.windows) if self.windows else None
        self.log = DESKTOP.helpers_dir / "target.log"
        if self.log.exists():
            self.log.unlink()
        if self.desk:
            self.assertEqual(self.desk.front_keeper(), self.desk.keeper)

    def tearDown(self):
        if self.desk:
            self.desk.close()

    def console(self, arguments, **kwargs):
        return DESKTOP.run('"%s" %s' % (console(), arguments), **kwargs)

    def assert_activated(self, index, status):
        self.assertEqual(status, 1)
        self.assertEqual(self.desk.foreground(self.desk.windows[index]), self.desk.windows[index])

    def assert_untouched(self):
        """The keeper is still in front: nothing was activated."""
        time.sleep(0.05)
        self.assertEqual(self.desk.foreground(), self.desk.keeper)

    def launched(self, wait=10.0, log=None):
        """The target's record of its start: command line, directory, show
        state. log: the record of a copy of the target elsewhere."""
        log = log or self.log
        deadline = time.monotonic() + wait
        while not log.exists():
            if time.monotonic() > deadline:
                return None
            time.sleep(0.02)
        return log.read_text(encoding="utf-8").split("\n")[:3]

    def assert_launched(self, status, out, command, parameters, log=None):
        """The command was handed to the shell, announced, and the target
        started with these parameters."""
        self.assertEqual(status, 2)
        self.assertEqual(out, ("Run: '%s'\r\n" % command).encode())
        record = self.launched(log=log)
        self.assertIsNotNone(record, "the target did not start")
        self.assertTrue(record[0].endswith(" " + parameters), record[0])
        return record


class Executables(unittest.TestCase):
    """Both programs are PE32 for Intel 80386 and import only Windows' own
    DLLs and the system C runtime."""

    def test_subsystem_and_imports(self):
        for path, subsystem in (("Release", "(Windows CUI)"), ("Release Windowed", "(Windows GUI)")):
            exe = Path(ARGS.source) / "Source" / path / "Frontly.exe"
            dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(exe)], stdout=subprocess.PIPE,
                                  check=True, text=True).stdout
            self.assertIn("file format pei-i386", dump)
            self.assertRegex(dump, r"Magic\s+010b\s+\(PE32\)")
            self.assertRegex(dump, r"Subsystem\s+0000000[23]\s+" + re.escape(subsystem))
            dlls = {line.split(":", 1)[1].strip().upper() for line in dump.splitlines() if "DLL Name:" in line}
            # SHELL32 is loaded by its full path when a launch needs it, not at start.
            self.assertEqual(dlls, {"KERNEL32.DLL", "USER32.DLL", "MSVCRT.DLL"}, path)


class Release(unittest.TestCase):
    """What a user sees of the files: version, manifest, size, package."""

    programs = ("Release", "Release Windowed")

    def exe(self, build):
        return Path(ARGS.source) / "Source" / build / "Frontly.exe"

    def resources(self, build):
        result = DESKTOP.wine([DESKTOP.helper("resinfo"), windows_path(self.exe(build))])
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode("cp1252")
        head, manifest = text.split("manifest\r\n", 1)
        return head.replace("\r\n", "\n").splitlines(), manifest

    def test_version_resource(self):
        for build in self.programs:
            with self.subTest(build=build):
                lines, _ = self.resources(build)
                self.assertEqual(lines, [
                    "fixed 1.1.0.0 1.1.0.0 type 1",
                    "CompanyName=The Frontly developers",
                    "FileDescription=Frontly - program activator / launcher for Windows",
                    "FileVersion=1.1",
                    "InternalName=Frontly",
                    "LegalCopyright=" + USAGE_LINES[1],
                    "OriginalFilename=Frontly.exe",
                    "ProductName=Frontly",
                    "ProductVersion=1.1",
                ])

    def test_manifest(self):
        v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
        for build in self.programs:
            with self.subTest(build=build):
                _, manifest = self.resources(build)
                root = ElementTree.fromstring(manifest.encode())
                level = root.find(".//%srequestedExecutionLevel" % v3)
                self.assertEqual(level.attrib, {"level": "asInvoker", "uiAccess": "false"})
                supported = {e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
                self.assertEqual(supported, {
                    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
                settings = {e.tag.split("}")[1]: e.text for e in root.find(".//%swindowsSettings" % v3)}
                self.assertEqual(settings, {"dpiAware": "true/pm", "dpiAwareness": "PerMonitorV2, PerMonitor",
                                            "activeCodePage": "UTF-8"})
                controls = [e.attrib for e in root.iter(v1 + "assemblyIdentity")
                            if e.get("name") == "Microsoft.Windows.Common-Controls"]
                self.assertEqual([(c["version"], c["publicKeyToken"]) for c in controls],
                                 [("6.0.0.0", "6595b64144ccf1df")])
                # Every text of the ANSI functions in UTF-8 (Windows 10 1903 and later).
                self.assertEqual([e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"
                                                            "activeCodePage")], ["UTF-8"])

    def test_size_budget(self):
        for build in self.programs:
            self.assertLessEqual(self.exe(build).stat().st_size, 20 * 1024, build)

    def test_package(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["cpack", "--config", ARGS.cpack_config, "-B", folder], check=True,
                           stdout=subprocess.DEVNULL)
            with zipfile.ZipFile(Path(folder) / "Frontly-1.1-win32.zip") as package:
                files = {name: package.read(name) for name in package.namelist() if not name.endswith("/")}
        top = "Frontly-1.1-win32/"
        self.assertEqual(set(files), {top + "Release/Frontly.exe", top + "Release Windowed/Frontly.exe",
                                      top + "README.txt", top + "LICENSE.txt"})
        for build in self.programs:
            self.assertEqual(files[top + build + "/Frontly.exe"], self.exe(build).read_bytes())
        for text in ("README.txt", "LICENSE.txt"):
            content = files[top + text]
            self.assertEqual(content.count(b"\n"), content.count(b"\r\n"), text)
            self.assertGreater(content.count(b"\r\n"), 5, text)
        self.assertIn(b"MIT License", files[top + "LICENSE.txt"])
        # The usage text sends the user to a file that comes with every copy.
        self.assertIn(top + re.search(r"\S+\.txt", USAGE_LINES[2]).group(0), files)
        self.assertTrue(files[top + "README.txt"].startswith(b"Frontly 1.1 - "))


class ConsoleUsage(Case):
    windows = [("normal", "Fe2eUsage", "Fe2e Usage window")]

    def test_usage_in_all_its_forms(self):
        for arguments in ["", "     ", "/?", "-?", "/h", "-H", "/T fe2e /?", "/C Fe2eUsage -h target.exe",
                          "/Z zz /H", "/?x", "/"]:
            with self.subTest(arguments=arguments):
                status, out = self.console(arguments)
                self.assertEqual(out, CONSOLE_USAGE)
                self.assertEqual(status, 0)
        self.assert_untouched()
        self.assertIsNone(self.launched(wait=0.3))

    def test_program_name_forms(self):
        exe = console()
        for command_line in ['"%s"' % exe, '  "%s"   ' % exe, '"%s"/?' % exe, "'%s' /?" % exe]:
            with self.subTest(command_line=command_line):
                status, out = DESKTOP.run(command_line, application=exe)
                self.assertEqual((status, out), (0, CONSOLE_USAGE))


class ConsoleSearch(Case):
    long_title = "Fe2eLong " + "a" * 191
    long_class = "Fe2eK" + "k" * 125
    windows = [
        ("normal", "Fe2eEdit", "Fe2e Editor - notes.txt"),     # 0
        ("normal", "Fe2eEdit", "FE2E EDITOR"),                 # 1
        ("normal", "Fe2eTie", "Fe2e Tie A"),                   # 2
        ("normal", "Fe2eTie", "Fe2e Tie B"),                   # 3
        ("normal", "Fe2eEditBox", "Fe2e box"),                 # 4
        ("normal", "Fe2eOther", "Fe2e Ed"),                    # 5
        ("normal", "Fe2eFold", "Fe2e [caf\xe9]"),              # 6
        ("normal", "Fe2eLong", long_title),                    # 7
        ("normal", long_class, "Fe2e long class"),             # 8
        ("normal", "Fe2eTwo", "Fe2eTwo " + "b" * 292),         # 9
        ("normal", "Fe2eTwo", "Fe2eTwo " + "b" * 192),         # 10
    ]

    def test_best_match(self):
        # Activation brings a window to the top: the cases that depend on the
        # stacking order come before any window they compare is activated.
        cases = [
            ("/C fe2eedit", 0),                      # class only: the first of the class
            ('"fe2e tie"', 2),                       # a tie goes to the window in front
            ('"fe2e edit"', 1),                      # shortest title wins
            ("/C FE2EEDITBOX", 4),                   # class compared whole
            ('/C fe2eedit /T "fe2e ed"', 1),         # another class never wins
            ('"FE2E [CAF\xe9"', 6),                  # ASCII letters fold
            ('"%s"' % self.long_title[:126].upper(), 7),  # a prefix of 126 characters
            ("/C " + self.long_class[:126].lower(), 8),  # a class name read as its first 126 characters
            ("fe2etwo", 9),                          # titles past 126 characters tie
        ]
        for arguments, index in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.desk.front_keeper(), self.desk.keeper)
                status, out = self.console(arguments)
                self.assertEqual(out, b"")
                self.assert_activated(index, status)

    def test_no_match(self):
        for arguments in ['"fe2e {caf"', '"fe2e [caf\xc9]"', '"%s"' % self.long_title[:127],
                          "/C " + self.long_class, "/C fe2eedi", '"Fe2e Ed "', "/C Fe2eOther /T fe2e-x"]:
            with self.subTest(arguments=arguments):
                status, out = self.console(arguments)
                self.assertEqual((status, out), (0, b""))
                self.assert_untouched()


class ConsoleOptions(Case):
    windows = [("normal", "Fe2eOpt", "Fe2e Options"), ("normal", "Fe2eDash", "-fe2e dash")]

    def test_value_forms_and_order(self):
        for arguments in ["/TFe2e-nomatch /T=Fe2e", "/T Fe2e", "/T:Fe2e", "/T = Fe2e", "-t Fe2e", "/t 'fe2e o'",
                          '/T "Fe2e Options"', "/C x /C Fe2eOpt", "/Q fe2e-ignored fe2e", "/ fe2e-ignored fe2e",
                          "'-fe2e d' %s" % target(), '/T "" /C fe2eopt']:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.desk.front_keeper(), self.desk.keeper)
                status, out = self.console(arguments)
                self.assertEqual(out, b"")
                index = 1 if "-fe2e d" in arguments else 0
                self.assert_activated(index, status)
        self.assertIsNone(self.launched(wait=0.3))

    def test_what_is_left_to_run(self):
        cases = [
            ("fe2e-none %s a /T b" % target(), "%s a /T b" % target(), "a /T b"),
            ("/T fe2e-none %s a" % target(), "%s a" % target(), "a"),
            ('/C Fe2eNone "%s" -x "y z"' % target(), '"%s" -x "y z"' % target(), '-x "y z"'),
            ('"" %s x' % target(), "%s x" % target(), "x"),
        ]
        for arguments, command, parameters in cases:
            with self.subTest(arguments=arguments):
                if self.log.exists():
                    self.log.unlink()
                status, out = self.console(arguments)
                self.assert_launched(status, out, command, parameters)
        self.assert_untouched()

    def test_empty_title_prefix_matches_every_title(self):
        # One of Wine's own windows, or ours, wins: something is activated.
        status, out = self.console("/T")
        self.assertEqual((status, out), (1, b""))


class ConsoleActivation(Case):
    windows = [
        ("normal", "Fe2eNormal", "Fe2e Normal"),
        ("max", "Fe2eMax", "Fe2e Maximised"),
        ("min", "Fe2eMin", "Fe2e Minimised"),
        ("maxmin", "Fe2eMaxMin", "Fe2e MaxMin"),
        ("hidden", "Fe2eHidden", "Fe2e Hidden"),
    ]

    def test_minimised_window_is_restored_and_brought_forward(self):
        self.assertEqual(self.desk.states(2), ["min"])
        status, out = self.console('"fe2e minimised" %s' % target())
        self.assertEqual(out, b"")
        self.assert_activated(2, status)
        self.assertEqual(self.desk.states(2), ["normal"])
        self.assertIsNone(self.launched(wait=0.3))

    def test_maximised_then_minimised_comes_back_maximised(self):
        self.assertEqual(self.desk.states(3), ["min"])
        status, _ = self.console('"fe2e maxmin"')
        self.assert_activated(3, status)
        self.assertEqual(self.desk.states(3), ["max"])

    def test_maximised_window_stays_maximised(self):
        status, _ = self.console('"fe2e maximised"')
        self.assert_activated(1, status)
        self.assertEqual(self.desk.states(1), ["max"])

    def test_normal_window_is_brought_forward(self):
        status, _ = self.console("/C fe2enormal")
        self.assert_activated(0, status)
        self.assertEqual(self.desk.states(0), ["normal"])

    def test_hidden_window_with_nothing_to_run(self):
        status, out = self.console('"fe2e hidden"')
        self.assertEqual((status, out), (1, b""))
        self.assert_untouched()
        self.assertEqual(self.desk.states(4), ["hidden"])


class ConsoleHidden(Case):
    """A hidden window is found, but never shown or brought to the front: a
    visible match beats it, and its command is started instead."""

    windows = [
        ("hidden", "Fe2eTray", "Fe2e Aud hidden"),                 # 0 the only match of its prefix
        ("hidden", "Fe2eNotes", "Fe2e Aud Notes"),                 # 1 a hidden shadow of...
        ("normal", "Fe2eNotes", "Fe2e Aud Notes - Editor"),        # 2 ...a visible window
        ("hiddenmin", "Fe2eTrayMin", "Fe2e Aud minimised tray"),   # 3 minimised, then hidden
        ("hidden", "Fe2eEmpty", ""),                               # 4
        ("normal", "Fe2eShort", "E"),                              # 5 the shortest visible title
    ]

    def test_hidden_only_match(self):
        for prefix, index, state in (("fe2e aud hidden", 0, "hidden"), ("fe2e aud minimised", 3, "hiddenmin")):
            with self.subTest(prefix=prefix):
                # Nothing to run: "is it running?" is still answered.
                status, out = self.console('"%s"' % prefix)
                self.assertEqual((status, out), (1, b""))
                self.assert_untouched()
                self.assertIsNone(self.launched(wait=0.3))

                # With a command, the program is started again to show itself.
                status, out = self.console('"%s" %s x' % (prefix, target()))
                self.assert_launched(status, out, "%s x" % target(), "x")
                self.assert_untouched()
                self.assertEqual(self.desk.states(index), [state])
                self.log.unlink()

    def test_visible_window_beats_its_hidden_shadow(self):
        status, out = self.console('"fe2e aud notes" %s x' % target())
        self.assertEqual(out, b"")
        self.assert_activated(2, status)
        self.assertEqual(self.desk.states(1, 2), ["hidden", "normal"])
        self.assertIsNone(self.launched(wait=0.3))

    def test_empty_prefix_brings_a_visible_window(self):
        # Every title matches. The shortest are the empty titles of hidden
        # windows, Wine's own and ours; the shortest visible one is ours.
        status, out = self.console('/T "" %s x' % target())
        self.assertEqual(out, b"")
        self.assert_activated(5, status)
        self.assertEqual(self.desk.states(4), ["hidden"])
        self.assertIsNone(self.launched(wait=0.3))


class ConsoleLaunch(Case):
    windows = [("normal", "Fe2eLaunch", "Fe2e Launch")]

    def test_parameters_and_directory(self):
        directory = DESKTOP.work / "launch dir"
        directory.mkdir(exist_ok=True)
        command = '"%s" one "two three"' % target()
        status, out = self.console("fe2e-nomatch " + command, directory=directory)
        self.assertEqual(status, 2)
        self.assertEqual(out, ("Run: '%s'\r\n" % command).encode())
        line, cwd, show = self.launched()
        self.assertTrue(line.endswith(' one "two three"'), line)
        self.assertEqual(cwd.rstrip("\\"), windows_path(directory))
        self.assertEqual(show, "1")

    def test_found_window_is_activated_and_nothing_runs(self):
        status, out = self.console("fe2e %s" % target())
        self.assertEqual(out, b"")
        self.assert_activated(0, status)
        self.assertIsNone(self.launched(wait=0.5))

    def test_nothing_found_and_nothing_to_run(self):
        status, out = self.console("fe2e-nomatch")
        self.assertEqual((status, out), (0, b""))
        self.assert_untouched()

    def test_missing_program_still_ends_as_launched(self):
        status, out = self.console(r"fe2e-nomatch Z:\no\such\program.exe -x")
        self.assertEqual((status, out), (2, b"Run: 'Z:\\no\\such\\program.exe -x'\r\n"))

    def test_percent_signs_are_printed_as_they_stand(self):
        status, out = self.console("fe2e-nomatch 100%s%d%n.txt %x")
        self.assertEqual((status, out), (2, b"Run: '100%s%d%n.txt %x'\r\n"))

    def test_document_opens_with_its_default_action(self):
        document = DESKTOP.work / "fe2e-document.txt"
        document.write_text("opened by Frontly\n")
        status, out = self.console("fe2e-nomatch fe2e-document.txt", directory=DESKTOP.work)
        self.assertEqual((status, out), (2, b"Run: 'fe2e-document.txt'\r\n"))
        deadline = time.monotonic() + 20
        opened = []
        while not opened and time.monotonic() < deadline:
            opened = [w for w in DESKTOP.find_windows("fe2e-document") if "Notepad" in w[1]]
            time.sleep(0.1)
        self.assertTrue(opened, "Notepad did not open the document")
        for handle, _ in opened:
            DESKTOP.probe("close", handle)


class ConsoleText(Case):
    """Titles, class names, commands and the notice in every script: each
    text reaches Frontly as UTF-8 and is compared byte for byte."""

    windows = [
        ("normal", "Fe2eText", "Fe2e Ωμέγα 日本語"),        # 0 25 bytes, 14 UTF-16 units
        ("normal", "Fe2eText", "Fe2e Ωμέγα abcdefgh"),      # 1 24 bytes, 19 units
        ("normal", "Fe2eText", "Fe2e Жук"),                 # 2
        ("normal", "Fe2eText", "Fe2e 日本語 メモ"),          # 3
        ("normal", "Fe2eText", "Fe2e 𝄞 Noten"),             # 4 outside the BMP: F0 9D 84 9E
        ("normal", "Fe2eText", "Fe2e 𝄢 Bass"),              # 5 F0 9D 84 A2
        ("normal", "Fe2eText", "Fe2e Élan"),                # 6
        ("normal", "Fe2eText", "Fe2e élan vital"),          # 7
        ("normal", "Fe2eText", "Fe2e " + "漢" * 50),        # 8 155 bytes: read as its first 126
        ("normal", "Fe2eКласс", "Fe2e class in Cyrillic"),  # 9
    ]

    def test_each_prefix_matches_only_titles_that_begin_with_it(self):
        cases = [
            ('"Fe2e Ωμέγα"', 1),        # the shortest title in bytes, not in characters, and not the front one
            ('"fe2e Ωμέγα 日"', 0),     # ASCII letters fold...
            ('"FE2E Жук"', 2),
            ('"Fe2e 日本語"', 3),
            ('"Fe2e 𝄞"', 4),
            ('"Fe2e 𝄢"', 5),            # shares its first three bytes with 𝄞
            ('"FE2E É"', 6),
            ('"fe2e ÉLAN"', 6),
            ('"fe2e éLAN"', 7),
            ('"Fe2e éLAN V"', 7),
            ('"Fe2e 漢漢漢漢漢漢漢漢漢漢"', 8),
            ("/C FE2EКласс", 9),
            ('"Fe2e жук"', None),       # ...no other letter does
            ('"Fe2e ωμέγα"', None),
            ('"Fe2e ÉLAN VITAL"', None),
            ('"Fe2e ELAN"', None),
            ('"Fe2e 日本人"', None),
            ('"Fe2e 𝄡"', None),
            ("/C Fe2eкласс", None),
        ]
        for arguments, index in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.desk.front_keeper(), self.desk.keeper)
                status, out = self.console(arguments)
                self.assertEqual(out, b"")
                if index is None:
                    self.assertEqual(status, 0)
                    self.assert_untouched()
                else:
                    self.assert_activated(index, status)

    def test_no_two_scripts_are_confused(self):
        # Each prefix is in a script of which no window here has that start;
        # read through a Western code page, each would be "Fe2e ???...".
        for prefix in ("Fe2e Ящик", "Fe2e Ψυχή", "Fe2e 中文", "Fe2e 𝄠𝄠", "Fe2e Ĳssel"):
            with self.subTest(prefix=prefix):
                self.assertEqual(self.desk.front_keeper(), self.desk.keeper)
                status, out = self.console('"%s" %s x' % (prefix, target()))
                self.assert_launched(status, out, "%s x" % target(), "x")
                self.assert_untouched()
                self.log.unlink()

    def test_program_and_document_named_in_any_script(self):
        directory = DESKTOP.work / "Fe2e Résumé Жук Ωμέγα 日本 𝄞"
        directory.mkdir(exist_ok=True)
        program = directory / "Zielprogramm 日本 𝄞.exe"
        shutil.copyfile(DESKTOP.helper("target"), program)
        log = directory / "target.log"
        if log.exists():
            log.unlink()
        command = '"%s" "Ωμέγα 𝄞" Жук-日本 é' % program.name
        status, out = self.console("fe2e-nomatch " + command, directory=directory)
        line, cwd, _ = self.assert_launched(status, out, command, '"Ωμέγα 𝄞" Жук-日本 é', log=log)
        self.assertEqual(line, '"%s" "Ωμέγα 𝄞" Жук-日本 é' % windows_path(program))
        self.assertEqual(cwd, windows_path(directory))

        # A document of a type whose default action starts the target.
        for key, value in ((r"HKCR\.fe2edoc", "Fe2eDocument"),
                           (r"HKCR\Fe2eDocument\shell\open\command", '"%s" "%%1" %%*' % target())):
            self.assertEqual(DESKTOP.wine(["reg", "add", key, "/ve", "/d", value, "/f"]).returncode, 0)
        document = directory / "Lebenslauf Ωμέγα 日本 𝄞.fe2edoc"
        document.write_text("a document\n")
        command = '"%s" Жук-𝄞' % document.name
        status, out = self.console("fe2e-nomatch " + command, directory=directory)
        line, cwd, _ = self.assert_launched(status, out, command, "Жук-𝄞")
        self.assertEqual(line, '"%s" "%s" Жук-𝄞' % (target(), windows_path(document)))
        self.assertEqual(cwd, windows_path(directory))

    def test_launch_notice_shows_the_command_as_typed(self):
        # Started from the target's folder, so that the notice fits on one
        # line of the console wherever the build tree is.
        command = 'target.exe "Ωμέγα 𝄞" Жук-日本 é'
        helpers = DESKTOP.helpers_dir
        with self.subTest(output="redirected"):
            status, out = self.console("fe2e-nomatch " + command, directory=helpers)
            self.assert_launched(status, out, command, '"Ωμέγα 𝄞" Жук-日本 é')
            self.log.unlink()
        # On a console: the characters themselves, whatever its code page,
        # and the console's settings as they were.
        for code_page in (437, 850, 866, 1252, 65001):
            with self.subTest(code_page=code_page):
                status, screen = self.console("fe2e-nomatch " + command, directory=helpers, console=code_page)
                self.assertEqual(status, 2)
                lines = screen.split("\n")
                self.assertEqual(lines[0], "Run: '%s'" % command)
                before, after = lines[-3:-1]
                self.assertTrue(before.startswith("before: code pages %d " % code_page), before)
                self.assertEqual(after, "after:" + before[len("before:"):])
                self.assertIsNotNone(self.launched())
                self.log.unlink()


class ConsoleHostile(Case):
    windows = [("normal", "Fe2eHostile", "Fe2e Hostile window")]

    def test_command_line_at_the_windows_limit(self):
        # 32767 characters with the terminating NUL.
        head = '"%s" fe2e-nomatch %s ' % (console(), target())
        command_line = head + "p" * (32766 - len(head))
        status, out = DESKTOP.run(command_line)
        self.assertEqual(status, 2)
        self.assertEqual(out, ("Run: '%s'\r\n" % command_line[len('"%s" fe2e-nomatch ' % console()):]).encode())

    def test_title_prefix_past_the_token_limit(self):
        # Cut to 8191 characters, which no title can match; the rest of the
        # quoted token is stepped over and the command after it still runs.
        for length in (8191, 8192, 9000):
            with self.subTest(length=length):
                status, out = self.console('"Fe2e Hostile window%s" %s x' % ("y" * (length - 19), target()))
                self.assertEqual((status, out), (2, ("Run: '%s x'\r\n" % target()).encode()))
        self.assert_untouched()

    def test_file_token_too_long_for_wines_shell(self):
        # Wine's SHELL32 overruns a buffer of its own with a file name of 984
        # characters or more. The run must end at once with Wine's report
        # (no crash dialog holds it), Frontly's part done: nothing activated
        # and nothing else started. Just below that, the launch goes through.
        status, out = self.console("fe2e-nomatch %s" % ("x" * 983))
        self.assertEqual((status, out), (2, ("Run: '%s'\r\n" % ("x" * 983)).encode()))
        for length in (984, 1000, 4000, 8191):
            with self.subTest(length=length):
                started = time.monotonic()
                status, out = self.console("fe2e-nomatch %s" % ("x" * length))
                self.assertLess(time.monotonic() - started, 20)
                self.assertNotIn(status, (0, 1, 2, 255))
                self.assertIn(b"Unhandled exception", out)
                self.assertRegex(out, rb"(?m)^PE\s.*\sshell32\r?$")  # loaded: the launch had begun
        self.assert_untouched()
        self.assertIsNone(self.launched(wait=0.3))

    def test_unclosed_quotes(self):
        exe = console()
        cases = [
            ('"%s' % exe, 0, CONSOLE_USAGE),                                  # the program's name
            ("'%s /T fe2e" % exe, 0, CONSOLE_USAGE),
            ('"%s" /T "Fe2e Hostile' % exe, 1, b""),                          # an option's value
            ('"%s" /C \'fe2ehostile' % exe, 1, b""),
            ('"%s" "fe2e hostile' % exe, 1, b""),                             # the title runs to the end
            ('"%s" "fe2e-nomatch %s x' % (exe, target()), 0, b""),
            ('"%s" fe2e-nomatch "Z:\\no such\\program.exe -x' % exe, 2,    # the file
             b"Run: '\"Z:\\no such\\program.exe -x'\r\n"),
            ('"%s" /T\'' % exe, 1, b""),                                        # an empty prefix
        ]
        for command_line, expected_status, expected_out in cases:
            with self.subTest(command_line=command_line):
                self.assertEqual(self.desk.front_keeper(), self.desk.keeper)
                status, out = DESKTOP.run(command_line, application=exe)
                self.assertEqual((status, out), (expected_status, expected_out))
        self.assertIsNone(self.launched(wait=0.3))


class Windowed(Case):
    windows = [("normal", "Fe2eWin", "Fe2e Windowed"), ("min", "Fe2eWinMin", "Fe2e Windowed Min"),
               ("hidden", "Fe2eWinHidden", "Fe2e Windowed hidden")]

    def windowed(self, arguments, **kwargs):
        return DESKTOP.run('"%s" %s' % (windowed(), arguments), **kwargs)

    def test_usage_in_a_message_box(self):
        for arguments in ["", "    ", "/?", "-h", "/T fe2e /H", "/C Fe2eWin -? %s" % target()]:
            with self.subTest(arguments=arguments):
                finish = DESKTOP.start_run('"%s" %s' % (windowed(), arguments))
                text_file = DESKTOP.work / "box.txt"
                code, report = DESKTOP.probe("msgbox", "20000", windows_path(text_file))
                status, out = finish()
                self.assertEqual(code, 0, report)
                self.assertEqual(report.split("\n")[:2], ["owner 0", "buttons OK"])
                self.assertEqual(text_file.read_bytes().decode("ascii").replace("\r\n", "\n"), USAGE_TEXT)
                self.assertEqual((status, out), (0, b""))
        self.assert_untouched()
        self.assertIsNone(self.launched(wait=0.3))

    def test_match_is_activated_silently(self):
        status, out = self.windowed('"fe2e windowed min"')
        self.assertEqual(out, b"")
        self.assert_activated(1, status)
        self.assertEqual(self.desk.states(1), ["normal"])

    def test_launch_writes_nothing(self):
        # Started minimised, as from a shortcut: the launch still asks for a normal window.
        status, out = self.windowed("fe2e-nomatch %s a b" % target(), show=7)
        self.assertEqual((status, out), (2, b""))
        line, _, show = self.launched()
        self.assertTrue(line.endswith(" a b"), line)
        self.assertEqual(show, "1")

    def test_hidden_match_is_started_again(self):
        status, out = self.windowed('"fe2e windowed hidden" %s a' % target())
        self.assertEqual((status, out), (2, b""))
        line, _, _ = self.launched()
        self.assertTrue(line.endswith(" a"), line)
        self.assert_untouched()
        self.assertEqual(self.desk.states(2), ["hidden"])


def main():
    global ARGS, DESKTOP
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build folder of the helper programs")
    parser.add_argument("--source", required=True)
    parser.add_argument("--cpack-config", help="the release package's CPack configuration")
    parser.add_argument("action", choices=["start", "stop", "test"])
    parser.add_argument("group", nargs="?")
    ARGS = parser.parse_args()
    DESKTOP = WineDesktop(Path(ARGS.build) / "desktop", ARGS.build)
    if ARGS.action == "start":
        DESKTOP.start()
        return 0
    if ARGS.action == "stop":
        DESKTOP.stop()
        return 0
    if ARGS.group != "Executables":
        DESKTOP.load()
    suite = unittest.defaultTestLoader.loadTestsFromName(ARGS.group, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() and result.testsRun else 1


if __name__ == "__main__":
    sys.exit(main())
