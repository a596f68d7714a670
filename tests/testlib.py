"""What the Python tests of the real programs share: the caller log's
records, the plain screen dump the programs write when standard output is a
pipe, the fixed lines of the updater's screen, and temporary directories
under the system's temporary path (TMPDIR when it is set).

The tests in tests/ import it directly; those in tests/faults/ through
faultlib, which puts this folder on the module path.
"""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

# How the programs under test run, and how they write the host's paths.
# Linux: directly, and paths as they are. A Windows build's tests (see
# tests/CMakeLists.txt) set TOVRIN_WINE_RUN to the script that runs a
# program under wine, TOVRIN_WINEPREFIX to the build's wine prefix and
# TOVRIN_HOST_PATHS to "windows": the programs then see /tmp/x as Z:\tmp\x.
WINE_RUN = os.environ.get("TOVRIN_WINE_RUN", "")
WINEPREFIX = os.environ.get("TOVRIN_WINEPREFIX", "")
HOST_PATHS = os.environ.get("TOVRIN_HOST_PATHS", "posix")
UNDER_WINE = bool(WINE_RUN)


def command(program, *args):
    """The command line that runs `program` with `args` on this host."""
    if UNDER_WINE:
        return [WINE_RUN, WINEPREFIX, str(program), *map(str, args)]
    return [str(program), *map(str, args)]


def run_command(args, under_wine=UNDER_WINE, check=False, **kwargs):
    """subprocess.run for a program under test, its output captured. Under
    wine (`under_wine`: this build's, or a wine of the test's own) a program
    is now and then not started at all: wine ends with status 1 and nothing
    written, which the programs never do (each writes its screen, and status
    1 comes with a report or a message). Such a start is tried again, twice
    at most; a program that really ran is never run twice. `check` is
    subprocess.run's, applied to the start that counts."""
    def nothing(output):
        return output is not None and len(output) == 0

    for _ in range(3):
        done = subprocess.run(args, **kwargs)
        if not (under_wine and done.returncode == 1 and nothing(done.stdout)
                and nothing(done.stderr)):
            break
    if check:
        done.check_returncode()
    return done


def host_path(path):
    """`path`, a Linux path, as the programs under test see and show it:
    itself, or for a Windows program under wine, on wine's drive Z: with
    backslashes."""
    path = os.path.abspath(str(path))
    if HOST_PATHS == "windows":
        return "Z:" + path.replace("/", "\\")
    return path


def linux_only(reason):
    """Skips the test under wine: it needs what only Linux has (`reason`)."""
    return unittest.skipIf(UNDER_WINE, "Linux only: " + reason)


TITLE = " Tovrin v4.01, For PCBoard 14.5, 01-05-91"
COURTESY = " <Courtesy of Quenwick>"

# A call that ends after the demo board's newest one, record by record as
# the host appends it to the caller log, separator last.
DEMO_NEXT_CALL = [
    "12-20-26 (08:15)  OLIVE MARCHETTI (14400E) (G) BANGOR, ME",
    "      => CONNECT 14400/ARQ/V32/LAPM/V42BIS",
    "      Caller Number: 48,206",
    "      Caller Security: 10",
    "      Minutes Used: 12",
    "12-20-26 (08:27)  OLIVE MARCHETTI Off Normally",
    "*",
]


def record(text):
    """One 64-byte record of the caller log: the text filled with blanks to 62
    characters, then CR LF. "*" alone stands for a separator record."""
    return ("*" * 62 if text == "*" else text).ljust(62).encode("latin-1") + b"\r\n"


def caller_log(*texts):
    return b"".join(record(t) for t in texts)


def screen(rows):
    """The plain screen dump of a screen whose shown rows are `rows`, a
    mapping of row number to its text without trailing blanks."""
    last = max(rows)
    return "".join(rows.get(r, "") + "\n" for r in range(1, last + 1))


def run_error(code, site):
    """The run-time error report, e.g. run_error(101, "0020:0030")."""
    return f"Runtime error {code:03d} at {site}.\n"


def remove_tree(path):
    """Removes `path` with all it holds, read-only entries a test left included."""
    path = pathlib.Path(path)
    if not path.exists():
        return
    for entry in [path, *path.rglob("*")]:
        if not entry.is_symlink():
            os.chmod(entry, 0o755 if entry.is_dir() else 0o644)
    shutil.rmtree(path)


def temporary_directory(test, prefix):
    """A fresh directory for the test case `test`, removed when it ends; for
    a test class (from setUpClass), when the class's tests are done."""
    path = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    if isinstance(test, type):
        test.addClassCleanup(remove_tree, path)
    else:
        test.addCleanup(remove_tree, path)
    return path


def demo_board(test, demo, prefix):
    """A fresh copy of the demo board `demo` for the test case `test`."""
    path = temporary_directory(test, prefix)
    shutil.copytree(demo, path, dirs_exist_ok=True)
    return path


def programs_others_may_run(test, *programs):
    """Copies of `programs` in a fresh directory that every account may
    enter, for runs as another user: the build tree may lie in a directory
    that only its owner can enter (a clone under /root or a home directory
    of mode 0700). Returns their paths, in order."""
    directory = temporary_directory(test, "tovrin-bin-")
    os.chmod(directory, 0o755)
    copies = []
    for program in programs:
        copy = directory / pathlib.Path(program).name
        shutil.copy2(program, copy)
        os.chmod(copy, 0o755)
        copies.append(str(copy))
    return copies
