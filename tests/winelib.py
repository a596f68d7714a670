"""What the tests of the Windows programs under wine share: a wine prefix of
their own, made fresh, with a wineserver that stays up between the test's
runs; the Windows path of a Linux one; and the exit that marks a test
skipped, for CTest (SKIP_RETURN_CODE), where wine or the Windows build is
not there.

Under wine a program that crashes ends with status 0 after a debugger's
dump on standard error, so the tests never take a status alone for a good
end: they look at what the program left, and at its standard error.
"""

import os
import pathlib
import shlex
import shutil
import subprocess
import sys

import setup_tmux
from testlib import temporary_directory

SKIPPED = 77  # the tests' SKIP_RETURN_CODE in tests/CMakeLists.txt


def skip_unless(programs, tools=()):
    """Ends the test as skipped, with the reason, when one of the Windows
    `programs` (paths; "-" for none given) or of the Linux `tools` (names)
    is missing."""
    for tool in ("wine", "wineserver", *tools):
        if shutil.which(tool) is None:
            print(f"SKIPPED: {tool} is not installed, so the Windows programs cannot run here")
            sys.exit(SKIPPED)
    for program in programs:
        if program == "-":
            print("SKIPPED: no Windows build to test: run ctest in the Windows build, or "
                  "configure this one with -DTOVRIN_WINDOWS_BUILD=DIR")
            sys.exit(SKIPPED)
        if not pathlib.Path(program).is_file():
            print(f"SKIPPED: no {program}: build the Windows programs first (cmake -S . -B "
                  "build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake), or run "
                  "the test in that build")
            sys.exit(SKIPPED)


class Wine:
    """A fresh wine prefix at `prefix` (what was there is removed), its
    wineserver started and kept up (-p) until stop(), and wine warmed up
    once, so that the first run of a test is not the one that builds the
    prefix."""

    def __init__(self, prefix):
        self.prefix = pathlib.Path(prefix).resolve()
        if self.prefix.exists():
            # A server left on the old prefix by a run that was cut short
            # would stay on it after it is gone.
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(self.prefix)),
                           stderr=subprocess.DEVNULL)
            shutil.rmtree(self.prefix)
        self.prefix.mkdir(parents=True)
        # No messages of wine's own, no question about its Mono and Gecko
        # while the prefix is made, no menu entries.
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
        # Debian's wine wrapper asks for the 32-bit wine, which 64-bit
        # programs do not need: its 64-bit loader runs them directly.
        self.loader = "/usr/lib/wine/wine64"
        if not os.access(self.loader, os.X_OK):
            self.loader = shutil.which("wine64") or shutil.which("wine")
        self.drives = {}
        subprocess.run(["wineserver", "-p"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run([self.loader, "cmd", "/c", "exit"], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)

    def map_drive(self, letter, path):
        """Drive `letter` (d to y) of the prefix leads to the Linux directory
        `path` from now on, as a board's own drive would; a program whose
        current directory lies there sees it on that drive."""
        link = self.prefix / "dosdevices" / f"{letter.lower()}:"
        link.unlink(missing_ok=True)
        link.symlink_to(pathlib.Path(path).resolve())
        self.drives[letter.upper()] = pathlib.Path(path).resolve()

    def windows_path(self, path):
        """The path a program under this wine gives the Linux path `path`: on
        a drive that map_drive() made, or else on Z:, which is /."""
        path = pathlib.Path(path).resolve()
        for letter, root in self.drives.items():
            if path == root or root in path.parents:
                return f"{letter}:\\" + "\\".join(path.relative_to(root).parts)
        return windows_path(path)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)

    def shell_assignments(self):
        """The environment wine needs, as assignments for a shell command line."""
        return " ".join(f"{name}='{self.env[name]}'"
                        for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"))


def windows_path(path):
    """The path wine gives the Linux path `path` (absolute): drive Z: is /."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def crash_marks(text):
    """The lines of a debugger's dump in `text`, which wine writes for a crash."""
    return [line for line in text.splitlines()
            if "Unhandled exception" in line or "Unhandled page fault" in line
            or line.startswith("Backtrace:") or "wine: " in line]


# Wine's console gives the terminal its settings back when it ends, which
# may be a moment after the loader: the shell waits for them, 10 s at most,
# so that a terminal left raw still shows in stty.after.
SETTINGS_BACK = ('for i in $(seq 100); do [ "$(stty -g)" = "$(cat ../stty.before)" ] && break; '
                 'sleep 0.1; done')


class WinePane(setup_tmux.TmuxPane):
    """A tmux pane of SIZE whose shell runs a Windows program under wine's
    console, in the directory `run` of the test's own directory, and then
    stays. What it leaves there: `status`, the program's exit status;
    `stderr`, its standard error, unless the command line sends it
    elsewhere; `stty.before` and `stty.after`, the terminal's settings.
    The class's `wine` is the Wine to run in."""

    wine = None

    def setUp(self):
        self.dir = temporary_directory(self, "tovrin-wine-tmux-")
        self.socket = str(self.dir / "tmux.socket")
        (self.dir / "run").mkdir()

    def start(self, program, *args, before="", redirections="2> ../stderr"):
        """Runs `program` with `args`; `before` ahead of wine on the shell's
        line (a pipe's writer and "|"), `redirections` after it, relative to
        `run`."""
        line = " ".join(shlex.quote(str(a)) for a in (program, *args))
        # Wine's console leaves the terminal's Ctrl-C a signal (SIGINT) to
        # the terminal's foreground processes, and turns it into the
        # console's Ctrl-C: the shell that waits for wine must outlive it.
        command = (f"trap : INT; stty -g > ../stty.before; {before} "
                   f"{self.wine.shell_assignments()} {self.wine.loader} "
                   f"{line} {redirections}; echo $? > ../stty.status; {SETTINGS_BACK}; "
                   "stty -g > ../stty.after; "
                   "mv ../stty.status ../status; exec sleep 600")
        self.tmux("new-session", "-d", "-x", str(self.SIZE[0]), "-y", str(self.SIZE[1]),
                  "-c", str(self.dir / "run"), "sh", "-c", command)

    def restart(self):
        """Ends the pane, so that start() may run another program, on a tmux
        server of its own: the old one may not have let go of its socket."""
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        self.restarts = getattr(self, "restarts", 0) + 1
        self.socket = str(self.dir / f"tmux.{self.restarts}.socket")
        for name in ("status", "stderr", "stty.before", "stty.after"):
            (self.dir / name).unlink(missing_ok=True)

    def wait_for(self, what, ready):
        """As TmuxPane's, for a screen that `ready` accepts and that stayed
        the same from one look to the next: wine's console may bring a
        change to the terminal in more than one piece."""
        previous = None

        def settled(rows):
            nonlocal previous
            same, previous = rows == previous, rows
            return same and ready(rows)
        return super().wait_for(what, settled)

    def wait_for_console(self):
        """Waits until wine's console has the terminal (in raw mode), so that
        keys typed from then on reach it as key events, also when nothing
        shows on the pane."""
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()

        def raw(_):
            done = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True)
            return "-icanon" in done.stdout.split()
        self.wait_for("wine's console on the terminal", raw)

    def screen(self):
        # Wine shows the console's light grey in the terminal's own colour.
        return [[(c, 7 if colour is None else colour) for c, colour in row]
                for row in super().screen()]

    def wait_for_end(self, status):
        """Waits for the program's end; checks its status, that it did not
        crash and that the terminal has its settings back. Its standard
        error, as the file `stderr` holds it."""
        self.wait_for("the end", lambda s: (self.dir / "status").exists())
        errors_file = self.dir / "stderr"
        errors = errors_file.read_text(errors="replace") if errors_file.exists() else ""
        self.assertEqual(crash_marks(errors + "\n".join(self.pane_text())), [], errors)
        self.assertEqual((self.dir / "status").read_text().strip(), str(status), errors)
        self.assertEqual((self.dir / "stty.after").read_text(),
                         (self.dir / "stty.before").read_text())
        return errors
