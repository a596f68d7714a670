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
import shutil
import subprocess
import sys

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
        self.prefix = pathlib.Path(prefix)
        if self.prefix.exists():
            shutil.rmtree(self.prefix)
        self.prefix.mkdir(parents=True)
        # No question about wine's Mono and Gecko while the prefix is made.
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)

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
