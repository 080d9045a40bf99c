"""frontly's shell completion as installed, in the real shells: bash with
bash-completion, zsh with compinit, fish. The shell runs interactively on a
terminal of its own (a pty) and is typed at; keys bound for the test write
the line as the shell's completion left it, and the words it offered. The
windows are on an Xvfb display with openbox, as the X11 tests start them.

    completion_test.py --build DIR --x11 DIR --shell bash|zsh|fish [unittest options]

BUILD is the linux preset's build folder, installed with cmake --install
into a temporary prefix; X11 its tests/x11 folder, which holds the test
client.
"""

import argparse
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "x11"))
sys.path.insert(0, str(HERE.parent / "linux"))
import processes  # noqa: E402
import x11_env  # noqa: E402

ARGS = None
PREFIX = None  # the temporary prefix frontly is installed into
PWNED = None   # the file that a title tries to create

# Titles written by strangers: every byte the shells treat specially.
HOSTILE = b"it's \xff `id` $HOME \\ $(touch PWNED)\ttab\nline \xfe end"
BOTH_QUOTES = b"say \"hi\" it's me"
COMMAND_TITLE = b"$(touch PWNED)"
# Longer than the 8191 bytes frontly takes in an argument.
HUGE = b"'" + b"a" * 300000 + b' "end'
WINDOWS = [  # title, instance, class
    (b"Mail - Inbox", b"mail", b"org.example.Mail"),
    (b"Mail: Drafts", b"drafts", b"org.example.Drafts"),
    (HOSTILE, b"we ird\"cls", b"Cls'x $y"),
    (BOTH_QUOTES, b"quotes", b"Quotes"),
    (COMMAND_TITLE, b"dollar", b"Dollar"),
    (b"-dash", b"dash", b"Dash"),
    (HUGE, b"huge", b"Huge"),
    # A class that is not UTF-8 would not match as --list --json gives it:
    # it is not offered.
    (b"Controls", b"ctl\x01x", b"bad\xffx"),
]
SOURCES = {"bash": "frontly.bash", "zsh": "_frontly", "fish": "frontly.fish"}
CLASSES = {b"keeper", b"Keeper"} | {w[1] for w in WINDOWS} | {w[2] for w in WINDOWS} - {b"bad\xffx"}
# What a shell prints of an error in the completion's functions or files,
# or frontly of its own.
ERRORS = (b"_frontly", b"frontly.fish", b"frontly:")


def unescape(field):
    """A field of frontly's tab-separated list as the bytes it stands for."""
    return re.sub(rb"\\(x[0-9A-F]{2}|.)", lambda m: {b"t": b"\t", b"n": b"\n", b"\\": b"\\"}.get(
        m.group(1)) or bytes([int(m.group(1)[1:], 16)]), field)


def open_quote(line):
    """The quote that line leaves open, or b"", as a shell reads it."""
    quote = b""
    escaped = False
    for c in line:
        c = bytes([c])
        if escaped:
            escaped = False
        elif c == b"\\" and quote != b"'":
            escaped = True
        elif quote and c == quote:
            quote = b""
        elif not quote and c in (b"'", b'"'):
            quote = c
    return quote


def hostile(text):
    """The title with the file that it tries to create named in it."""
    return text.replace(b"PWNED", os.fsencode(PWNED))


class Terminal:
    """An interactive shell on a pty of its own, typed at; what it writes to
    the terminal is read and kept, so that it never blocks."""

    def __init__(self, argv, env, cwd):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 400, 0, 0))

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                                        preexec_fn=controlling_terminal)
        os.close(slave)
        self.master = master
        self.screen = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.screen += data

    def type(self, data):
        os.write(self.master, data)

    def close(self):
        processes.stop(self.process)
        self.reader.join(5)
        os.close(self.master)


class Shell:
    """One shell, set up as a user's would be once frontly is installed,
    and what the test reads of it: C-x d writes the line; the words the
    completion offered, each as the shell inserts it, are written by a
    wrapper of the completion (bash) or by C-x w (zsh, fish). Each word
    and the line end with NUL, and each record ends a line of its file."""

    def __init__(self, name, env, folder):
        self.name = name
        self.folder = Path(tempfile.mkdtemp(prefix="shell-", dir=folder))
        self.lines = self.folder / "lines"
        self.words = self.folder / "words"
        self.env = dict(env, HOME=str(self.folder), TERM="xterm", LC_ALL="C.UTF-8",
                        PATH="%s/bin:%s" % (PREFIX, os.environ["PATH"]),
                        XDG_DATA_DIRS="%s/share" % PREFIX, TEST_LINES=str(self.lines), TEST_WORDS=str(self.words))
        for user_folder in ("BASH_COMPLETION_USER_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            self.env.pop(user_folder, None)
        self.terminal = Terminal(getattr(self, "_start_" + name)(), self.env, str(self.folder))
        self.wait_record(self.lines, 0, b"ready\0")

    def _start_bash(self):
        # Debian's bash.bashrc loads bash-completion; --norc keeps the
        # machine's own files out, so the test loads it as that file does.
        rc = self.folder / "bashrc"
        rc.write_text(r"""
. /usr/share/bash-completion/bash_completion
bind 'set bell-style none'
bind 'set completion-query-items -1'
bind 'set page-completions off'
# frontly's completion as bash-completion loads it on first use; the words
# it offered are written as it returns them, which readline inserts as they
# stand.
_completion_loader frontly
eval "$(declare -f _frontly | sed '1s/_frontly/_frontly_under_test/')"
_frontly() {
    _frontly_under_test "$@"
    { ((${#COMPREPLY[@]})) && printf '%s\0' "${COMPREPLY[@]}"; printf '\n'; } >> "$TEST_WORDS"
}
_test_line() { printf '%s\0\n' "$READLINE_LINE" >> "$TEST_LINES"; }
bind -x '"\C-xd": _test_line'
PS1='$ '
printf 'ready\0\n' >> "$TEST_LINES"
""")
        return ["bash", "--noprofile", "--rcfile", str(rc), "-i"]

    def _start_zsh(self):
        (self.folder / ".zshrc").write_text(r"""
fpath=(%s/share/zsh/site-functions $fpath)
autoload -Uz compinit && compinit -u -d "$ZDOTDIR/.zcompdump"
# The words offered, as zsh inserts them: all matches of one completion,
# in place of the word.
_test_words() {
  local line=$BUFFER
  zle _test_all
  (( _test_count )) && print -rn -- "$BUFFER"$'\0' >> $TEST_WORDS
  print >> $TEST_WORDS
  BUFFER=$line CURSOR=$#line
}
_test_insert_all() {
  _main_complete
  compstate[list]=''
  _test_count=$compstate[nmatches]
  (( _test_count )) && compstate[insert]=all || compstate[insert]=''
}
zle -C _test_all complete-word _test_insert_all
zle -N _test_words
bindkey '^Xw' _test_words
_test_line() { print -rn -- "$BUFFER"$'\0\n' >> $TEST_LINES }
zle -N _test_line
bindkey '^Xd' _test_line
PS1='$ '
print -rn -- $'ready\0\n' >> $TEST_LINES
""" % PREFIX)
        self.env["ZDOTDIR"] = str(self.folder)
        return ["zsh", "-i"]

    def _start_fish(self):
        config = self.folder / "config"
        (config / "fish").mkdir(parents=True)
        (config / "fish" / "config.fish").write_text(r"""
set -g fish_greeting
function fish_prompt; echo -n '$ '; end
# The words offered are what complete -C prints of the line, as fish
# inserts them, escaped.
function _test_words
    for word in (complete -C (commandline -b) | string split -f 1 \t)
        printf '%s\0' (string escape -- $word)
    end >> $TEST_WORDS
    printf '\n' >> $TEST_WORDS
end
function _test_line; printf '%s\0\n' (commandline -b | string collect) >> $TEST_LINES; end
bind \cxw _test_words
bind \cxd _test_line
printf 'ready\0\n' >> $TEST_LINES
""")
        self.env["XDG_CONFIG_HOME"] = str(config)
        # Without this folder fish would start making completions from the
        # man pages, in a process of its own that it leaves running.
        (self.folder / ".local" / "share" / "fish" / "generated_completions").mkdir(parents=True)
        return ["fish", "-i"]

    def wait_record(self, path, index, expected=None):
        """The index-th record of path once written, as its list of words."""
        deadline = time.monotonic() + 30
        while True:
            records = path.read_bytes().split(b"\n") if path.exists() else []
            if len(records) > index + 1:
                words = records[index].split(b"\0")
                if expected is not None and records[index] != expected:
                    raise AssertionError("%s wrote %r" % (self.name, records[index]))
                return words[:-1]
            if time.monotonic() > deadline or self.terminal.process.poll() is not None:
                raise AssertionError("%s did not answer; its terminal shows:\n%s" % (
                    self.name, self.terminal.screen[-3000:].decode(errors="replace")))
            time.sleep(0.02)

    def complete(self, line):
        """Types line and Tab; returns (words offered, the line as completed)."""
        words_before = len(self.words.read_bytes().split(b"\n")) - 1 if self.words.exists() else 0
        lines_before = len(self.lines.read_bytes().split(b"\n")) - 1
        # fish offers what complete -C prints, bash what the function left,
        # zsh what a completion of its own inserts of all the matches.
        self.terminal.type(line + (b"\x18w" if self.name in ("zsh", "fish") else b"") + b"\t\x18d")
        completed = self.wait_record(self.lines, lines_before)[0]
        offered = self.wait_record(self.words, words_before)
        # Empty the line for the next case (C-a, C-k: kill it to its end).
        self.terminal.type(b"\x01\x0b")
        # readline inserts bash's words inside the quote the user opened;
        # zsh's line holds them in place of the last word.
        quote = open_quote(line) if self.name == "bash" else b""
        if self.name == "zsh":
            offered = [buffer[line.rfind(b" ") + 1:] for buffer in offered]
        return self.read_back([quote + word + quote for word in offered]), completed

    def read_back(self, words):
        """The words, as the shell inserted them, as it reads them."""
        if not words:
            return []
        status, out = self.run(b"printf '%s\\0' " + b" ".join(words))
        if status != 0:
            raise AssertionError("%s cannot read back %r" % (self.name, words))
        return out.split(b"\0")[:-1]

    def chosen(self, line):
        """The title of the window that the completed line chooses (run with
        --list in front of its options), or None."""
        status, out = self.run(line.replace(b"frontly ", b"frontly --list ", 1))
        for row in out.split(b"\n"):
            if row.startswith(b"*\t"):
                return unescape(row.split(b"\t", 3)[3])
        return None

    def run(self, line):
        """Runs line as this shell reads a line; returns (status, stdout)."""
        flag = {"bash": [b"-c"], "zsh": [b"-fc"], "fish": [b"--no-config", b"-c"]}[self.name]
        result = subprocess.run([self.name.encode()] + flag + [line], env=self.env, cwd=str(self.folder),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return result.returncode, result.stdout

    def close(self):
        self.terminal.close()


def install(folder):
    """Installs the build into a temporary prefix, as a user would."""
    global PREFIX, PWNED
    PREFIX = os.path.join(folder, "prefix")
    PWNED = os.path.join(folder, "pwned")
    subprocess.run(["cmake", "--install", ARGS.build, "--prefix", PREFIX], check=True, stdout=subprocess.DEVNULL)


class Completion(unittest.TestCase):
    """The shell's completion of frontly on a desktop with windows open."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="frontly-completion-")
        cls.desktop = x11_env.Desktop("openbox", ARGS.x11, os.path.join(PREFIX, "bin", "frontly"))
        try:
            cls.client = cls.desktop.client()
            cls.windows = {title: cls.client.window(net=hostile(title), cls=(instance, name))
                           for title, instance, name in WINDOWS}
            cls.shell = Shell(ARGS.shell, cls.desktop.env(), cls.folder)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "shell", None):
            cls.shell.close()
        if getattr(cls, "client", None):
            cls.client.close()
        cls.desktop.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def tearDown(self):
        self.assertFalse(os.path.exists(PWNED), "a title was run as a command")
        for error in ERRORS:
            self.assertNotIn(error, bytes(self.shell.terminal.screen), "an error reached the terminal")

    def test_options(self):
        for typed, expected in ((b"frontly --t", {b"--toggle", b"--this-workspace"}),
                                (b"frontly --li", {b"--list"}),
                                (b"frontly -C mail --w", {b"--wait", b"--wait="})):
            with self.subTest(typed=typed):
                offered, completed = self.shell.complete(typed)
                self.assertEqual(set(offered), expected)
        offered, _ = self.shell.complete(b"frontly -")
        self.assertEqual(set(offered), {b"-T", b"-C", b"--cycle", b"--toggle", b"--list", b"--json", b"--wait",
                                        b"--wait=", b"--here", b"--this-workspace", b"-h", b"--help", b"--version",
                                        b"--"})

    def test_classes_of_the_windows_open(self):
        offered, _ = self.shell.complete(b"frontly -C ")
        self.assertEqual(set(offered), CLASSES)
        offered, completed = self.shell.complete(b"frontly -C we")
        self.assertEqual(offered, [b"we ird\"cls"])
        self.assertEqual(self.shell.chosen(completed), hostile(HOSTILE))
        offered, completed = self.shell.complete(b"frontly --this-workspace -C Cls")
        self.assertEqual(offered, [b"Cls'x $y"])
        self.assertEqual(self.shell.chosen(completed), hostile(HOSTILE))
        offered, completed = self.shell.complete(b"frontly -C ct")
        self.assertEqual(offered, [b"ctl\x01x"])
        self.assertEqual(self.shell.chosen(completed), b"Controls")

    def test_titles_once_a_letter_is_typed(self):
        for typed in (b"frontly -T ", b"frontly --cycle -T "):
            with self.subTest(typed=typed):
                self.assertEqual(self.shell.complete(typed)[0], [])
        for typed in (b"frontly -T Ma", b"frontly Ma", b"frontly --toggle -- Ma"):
            with self.subTest(typed=typed):
                offered, _ = self.shell.complete(typed)
                self.assertEqual(set(offered), {b"Mail - Inbox", b"Mail: Drafts"})
        for typed in (b"frontly -T Mail:", b"frontly Mail:"):
            with self.subTest(typed=typed):
                offered, completed = self.shell.complete(typed)
                self.assertEqual(self.shell.chosen(completed), b"Mail: Drafts")

    def test_hostile_titles_quoted_and_found(self):
        # A title that frontly cannot take whole (both quotes and a space) is
        # offered as far as it can: a start that still finds the window.
        for typed, title in ((b"frontly -T it", HOSTILE), (b"frontly it", HOSTILE),
                             (b"frontly -T say", BOTH_QUOTES), (b"frontly \\$", COMMAND_TITLE),
                             (b"frontly -T '$", COMMAND_TITLE), (b"frontly -- -d", b"-dash"),
                             (b"frontly -T \\'a", HUGE)):
            with self.subTest(typed=typed):
                offered, completed = self.shell.complete(typed)
                self.assertEqual(len(offered), 1, offered)
                word = offered[0]
                self.assertTrue(hostile(title).startswith(word), word)
                if self.shell.name != "fish":
                    # fish offers lines: a title up to its tab or line end.
                    self.assertTrue(title != HOSTILE or word == hostile(title), word)
                self.assertEqual(self.shell.chosen(completed), hostile(title))
                # And run as it stands, it brings that window to the front.
                self.assertEqual(self.shell.run(completed)[0], 1)
                x11_env.wait_until(lambda: self.desktop.probe()["active"] == self.windows[title])
                self.assertEqual(self.desktop.probe()["active"], self.windows[title])
                self.client.activate(self.desktop.keeper)
                x11_env.wait_until(lambda: self.desktop.probe()["active"] == self.desktop.keeper)

    def test_a_title_like_an_option_is_not_offered_as_the_title(self):
        self.assertNotIn(b"-dash", self.shell.complete(b"frontly -d")[0])

    def test_the_command_after_the_title(self):
        for typed in (b"frontly -C mail xter", b"frontly Mail xter", b"frontly -T Mail --wait xter"):
            with self.subTest(typed=typed):
                offered, completed = self.shell.complete(typed)
                self.assertIn(b"xterm", offered)
        for typed in (b"frontly -C mail ls --almost-al", b"frontly Mail ls --almost-al",
                      b"frontly --here -C mail -- ls --almost-al"):
            with self.subTest(typed=typed):
                offered, completed = self.shell.complete(typed)
                self.assertIn(b"--almost-all", offered)
                self.assertEqual(completed.rstrip(b" "), typed + b"l")


class NoAnswer(unittest.TestCase):
    """No desktop, and one that does not answer: nothing offered, no error,
    and the shell answers."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="frontly-completion-")
        cls.log = open(os.path.join(cls.folder, "xvfb.log"), "wb")
        cls.xvfb, cls.display = processes.start_xvfb(log=cls.log)

    @classmethod
    def tearDownClass(cls):
        os.kill(cls.xvfb.pid, signal.SIGCONT)
        processes.stop(cls.xvfb)
        cls.log.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_nothing_offered(self):
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "FRONTLY_DESKTOP")}
        os.kill(self.xvfb.pid, signal.SIGSTOP)
        for name, env in (("no desktop", base), ("a stopped X server", dict(base, DISPLAY=self.display))):
            with self.subTest(name):
                shell = Shell(ARGS.shell, env, self.folder)
                try:
                    for typed in (b"frontly -C ", b"frontly -T M", b"frontly M"):
                        self.assertEqual(shell.complete(typed), ([], typed))
                    for error in ERRORS:
                        self.assertNotIn(error, bytes(shell.terminal.screen))
                finally:
                    shell.close()


class ThousandWindows(unittest.TestCase):
    """A thousand windows on the bare server: all offered."""

    def test_all_offered(self):
        folder = tempfile.mkdtemp(prefix="frontly-completion-")
        desktop = x11_env.Desktop(None, ARGS.x11, os.path.join(PREFIX, "bin", "frontly"))
        client = shell = None
        try:
            client = desktop.client()
            # Short enough for fish to offer whole; the file would be made
            # in the shell's folder.
            client.windows(1000, "Many $(touch pwned) ")
            shell = Shell(ARGS.shell, desktop.env(), folder)
            offered, _ = shell.complete(b"frontly -T Many")
            self.assertEqual(set(offered), {b"Many $(touch pwned) %d" % i for i in range(1000)})
            self.assertFalse((shell.folder / "pwned").exists())
        finally:
            if shell:
                shell.close()
            if client:
                client.close()
            desktop.close()
            shutil.rmtree(folder, ignore_errors=True)


class Locations(unittest.TestCase):
    """The package's /usr and a /usr/local install put the shell's file
    where that shell, as Debian ships it, looks without being told."""

    # The file under the prefix; the shell's own search path for it.
    FILES = {"bash": ("share/bash-completion/completions/frontly",
                      ["bash", "-c", ". /usr/share/bash-completion/bash_completion; IFS=:; "
                       "for d in ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}; do "
                       "echo $d/bash-completion/completions; done"]),
             "zsh": (None, ["zsh", "-fc", "print -l $fpath"]),
             "fish": ("share/fish/vendor_completions.d/frontly.fish",
                      ["fish", "-c", "string join \\n $fish_complete_path"])}

    def test_installed_where_the_shell_looks(self):
        relative, search = self.FILES[ARGS.shell]
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        # /usr with nothing set; /usr/local as a desktop session sets the
        # data folders (fish looks there only when told).
        for prefix, zsh, data in (("/usr", "share/zsh/vendor-completions/_frontly", None),
                                  ("/usr/local", "share/zsh/site-functions/_frontly", "/usr/local/share:/usr/share")):
            with self.subTest(prefix=prefix):
                folders = subprocess.run(search, env=dict(env, XDG_DATA_DIRS=data) if data else env,
                                         stdout=subprocess.PIPE, text=True, check=True).stdout.split()
                stage = tempfile.mkdtemp(prefix="frontly-completion-stage-")
                self.addCleanup(shutil.rmtree, stage, ignore_errors=True)
                subprocess.run(["cmake", "--install", ARGS.build, "--prefix", prefix], env=dict(os.environ, DESTDIR=stage),
                               check=True, stdout=subprocess.DEVNULL)
                installed = os.path.join(prefix, relative or zsh)
                self.assertTrue(os.path.isfile(stage + installed), installed)
                self.assertIn(os.path.dirname(installed), folders)
                with open(stage + installed, "rb") as staged, open(HERE.parent.parent / "package" / "completion" /
                                                                   SOURCES[ARGS.shell], "rb") as source:
                    self.assertEqual(staged.read(), source.read())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--x11", required=True)
    parser.add_argument("--shell", required=True, choices=("bash", "zsh", "fish"))
    ARGS, rest = parser.parse_known_args()
    folder = tempfile.mkdtemp(prefix="frontly-completion-")
    try:
        install(folder)
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
