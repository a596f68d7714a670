"""What the durability tests share: boards in directories the test chooses
(a loop-mounted image, a FUSE mount, a directory other users may reach),
tovrin run on them as root or as another user, the bytes each security file
must hold after a run, and the mounts and loop devices, always undone.

Each run's standard output is a pipe, so tovrin writes its final screen as
plain rows; its standard error is kept for the lines it writes there.
"""

import contextlib
import fcntl
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

# The helpers every Python test shares live one folder up.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
# Used as d.COURTESY and so on by the tests.
from testlib import (COURTESY, caller_log, remove_tree,  # noqa: E402,F401
                     temporary_directory)

TOVRIN = ""
# Only a guard against a program that hangs; no test measures time.
HANG_GUARD_SECONDS = 60
# What every temporary file's name holds: kTemporaryMark in runtime/temporary_files.h.
TEMPORARY_MARK = ".tovrin-"

COLOURS = "".join(str(c).rjust(5) for c in [11] * 5 + [14, 11, 14] + [15] * 17) + "   15   15"

# Users without a passwd entry: numeric ids are all a run needs.
OWNER = 4242
OTHER = 4243
SHARED_GROUP = 4300


# The exit status of a suite all of whose tests skipped (no root, no loop
# devices, no FUSE): ctest's SKIP_RETURN_CODE, so that it shows "Not Run".
ALL_SKIPPED = 77


def configure(argv):
    """Takes TOVRIN from the command line; returns the rest."""
    global TOVRIN
    TOVRIN = os.path.abspath(argv[1])
    return argv[:1] + argv[2:]


def main():
    """unittest's main, with TOVRIN taken from the command line; exits
    with ALL_SKIPPED when every test was skipped."""
    result = unittest.main(argv=configure(sys.argv), verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped and len(result.skipped) >= result.testsRun:
        print("every test skipped: " + "; ".join(sorted({why for _, why in result.skipped})),
              file=sys.stderr)
        sys.exit(ALL_SKIPPED)
    sys.exit(0)


def entry(name, city, logon="21:04", logoff="21:23", date="12-19-26"):
    """One caller's entry of a single-node log, with the separator before it."""
    return ["*", f"{date} ({logon})  {name} (28800E) (G) {city}",
            "      Caller Number: 48,205", f"{date} ({logoff})  {name} Off Normally"]


# Two callers, each the newest of its log: what a file holds shows which run
# it came from.
CALLER_A = caller_log(*entry("DANA WHITFIELD", "ASHEVILLE, NC"), "*")
CALLER_B = caller_log(*entry("LEE PARK", "ROCHESTER, NY", "09:00", "09:31"), "*")
CALLER_NAMES = {CALLER_A: b"DANA WHITFIELD", CALLER_B: b"LEE PARK"}


def text_file(*lines):
    return b"".join(line.encode("latin-1") + b"\r\n" for line in lines)


def file_list(names):
    return "".join(name.ljust(8) for name in names) + "*       "


def template_for(name, size=64):
    """A template of about `size` bytes, different for each name, without a
    1Ah byte (so the rebuild copies it as it is)."""
    line = f"@X0B Welcome to {name}, the sysop's own text. @X0E\r\n".encode()
    return (line * (size // len(line) + 1))[:size]


def require_root(what):
    if os.geteuid() != 0:
        raise unittest.SkipTest(f"needs root ({what}); run as root to test")


def require_loop_devices():
    if not os.path.exists("/dev/loop-control"):
        raise unittest.SkipTest("no /dev/loop-control: loop devices are not available here")


def require_fuse():
    if not os.path.exists("/dev/fuse"):
        raise unittest.SkipTest("no /dev/fuse: FUSE mounts are not available here")


def require_programs(*programs):
    """The Debian packages that tests/run.sh installs: missing is a failure."""
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        raise AssertionError(f"missing {' '.join(missing)}: install the packages "
                             "tests/run.sh names")


def public_directory(test, prefix):
    """A fresh directory that every user may reach (mkdtemp makes it 0700),
    removed when the test (or, from setUpClass, the class) ends."""
    path = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    os.chmod(path, 0o755)
    if isinstance(test, type):
        test.addClassCleanup(remove_tree, path)
    else:
        test.addCleanup(remove_tree, path)
    return path


def public_tovrin(test, with_faults=False):
    """A copy of tovrin that every user may run: the build tree may lie under
    a directory only its owner can enter. With `with_faults`, of the tovrin
    with the fault injector (testing/fault_injection.h), which ctest names
    in TOVRIN_WITH_FAULTS, for a run on a host that refuses what the
    environment's TOVRIN_FAULT_* name."""
    program = TOVRIN
    if with_faults:
        program = os.environ.get("TOVRIN_WITH_FAULTS", "")
        if not (program and os.path.exists(program)):
            raise AssertionError("TOVRIN_WITH_FAULTS names no tovrin with the fault injector "
                                 "(run through ctest)")
    directory = public_directory(test, "tovrin-bin-")
    copy = directory / "tovrin"
    shutil.copy2(program, copy)
    os.chmod(copy, 0o755)
    return copy


class Run:
    def __init__(self, done):
        self.status = done.returncode
        self.stdout = done.stdout.decode("utf-8", "replace")
        self.stderr = done.stderr.decode("utf-8", "replace")

    def in_place_lines(self):
        """tovrin's lines on standard error that tell of files rewritten in place."""
        return [line for line in self.stderr.splitlines()
                if line.startswith("tovrin: ") and "in place" in line]

    def __str__(self):
        return f"status {self.status}\n--- screen:\n{self.stdout}--- stderr:\n{self.stderr}"


def run_tovrin(program, directory, user=None, group=None, groups=(), env=None):
    """Runs `program` (a tovrin) in the board directory, as root or as the
    numeric `user` and `group` with only the supplementary `groups`."""
    credentials = {}
    if user is not None:
        credentials = {"user": user, "group": group if group is not None else user,
                       "extra_groups": list(groups)}
    environment = {k: v for k, v in os.environ.items() if not k.startswith("TOVRIN_DRIVE_")}
    environment.update(env or {})
    done = subprocess.run([str(program)], cwd=directory, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                          timeout=HANG_GUARD_SECONDS, **credentials)
    return Run(done)


class Board:
    """A board in `directory`: TOVRIN.CFG naming GEN and CALLER, the caller
    log, and a template NAME.TMP in GEN for each of `names` (or the
    `templates` given, a mapping of file name to bytes)."""

    def __init__(self, directory, names=("10", "20", "110"), templates=None, log=CALLER_A,
                 file_names=None):
        self.dir = pathlib.Path(directory)
        self.gen = self.dir / "GEN"
        self.gen.mkdir(parents=True, exist_ok=True)
        self.names = list(names)
        if templates is None:
            templates = {f"{n}.TMP": template_for(n) for n in self.names}
        self.templates = templates
        for file_name, data in templates.items():
            (self.gen / file_name).write_bytes(data)
        self.write_config(file_list(file_names if file_names is not None else self.names))
        self.set_caller(log)

    def write_config(self, files):
        (self.dir / "TOVRIN.CFG").write_bytes(text_file("GEN", "CALLER", files, "", COLOURS))

    def set_caller(self, log):
        (self.dir / "CALLER").write_bytes(log)

    def run(self, program=None, **credentials):
        return run_tovrin(program or TOVRIN, self.dir, **credentials)

    def temporary_files(self):
        return sorted(str(p.relative_to(self.dir)) for p in self.dir.rglob("*")
                      if TEMPORARY_MARK in p.name)


_banners = {}


def banner(log):
    """The three banner lines, with their line ends, that a run on `log` (one
    of the CALLER_ logs) appends to every template: the security file that tovrin makes from an
    empty template on a plain board in a temporary directory."""
    if log not in _banners:
        with tempfile.TemporaryDirectory(prefix="tovrin-reference-") as scratch:
            board = Board(scratch, names=["E"], templates={"E.TMP": b""}, log=log)
            run = board.run()
            if run.status != 0 or COURTESY not in run.stdout:
                raise AssertionError(f"the reference run failed:\n{run}")
            data = (board.gen / "E").read_bytes()
        # A banner names its caller: a run that wrote something else is no
        # reference.
        caller = CALLER_NAMES[log]
        if caller not in data or not data.endswith(b"\r\n\r\n"):
            raise AssertionError(f"the reference banner does not name {caller!r}: {data!r}")
        _banners[log] = data
    return _banners[log]


def expected(template, log):
    """What a security file holds after a run on `log` from `template`."""
    return template + banner(log)


def describe(data, choices):
    """Which of the `choices` (a mapping of label to bytes) `data` is, for the
    figures: "empty", a label, or its length."""
    if data is None:
        return "missing"
    if data == b"":
        return "empty"
    for label, value in choices.items():
        if data == value:
            return label
    return f"other ({len(data)} bytes)"


def figures(text):
    """A line of figures for the closing report; shown by ctest -V."""
    print(f"durability: {text}", file=sys.stderr, flush=True)


# --- mounts and loop devices ------------------------------------------------

def command(*argv, check=True):
    done = subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, argv))} failed ({done.returncode}): "
                             f"{done.stdout.decode(errors='replace')}")
    return done


def is_mounted(mount_point):
    """From the mount table: a stat of a file system that was shut down
    fails, which os.path.ismount takes for "not mounted"."""
    wanted = os.path.abspath(mount_point)
    with open("/proc/self/mountinfo") as table:
        for line in table:
            target = line.split()[4].encode().decode("unicode_escape")
            if target == wanted:
                return True
    return False


def unmount(mount_point):
    """Unmounts, waiting out a busy mount for a while rather than leaving it."""
    for _ in range(50):
        if not is_mounted(mount_point):
            return
        if command("umount", mount_point, check=False).returncode == 0 and \
                not is_mounted(mount_point):
            return
        time.sleep(0.1)
    command("umount", "--lazy", mount_point, check=False)
    if is_mounted(mount_point):
        raise AssertionError(f"{mount_point} stays mounted")


@contextlib.contextmanager
def loop_device(image):
    """A loop device backed by the file `image`, detached afterwards."""
    device = command("losetup", "--find", "--show", image).stdout.decode().strip()
    try:
        yield device
    finally:
        command("losetup", "--detach", device, check=False)


@contextlib.contextmanager
def mounted(source, mount_point, options=(), kind=None):
    argv = ["mount"]
    if kind:
        argv += ["-t", kind]
    if options:
        argv += ["-o", ",".join(options)]
    command(*argv, source, mount_point)
    try:
        yield mount_point
    finally:
        unmount(mount_point)


# The shutdown ioctl of ext4, xfs and btrfs: _IOR('X', 125, __u32), and
# its flag that neither flushes the log nor writes data back, so that the
# file system stops where a power cut would stop it.
GOING_DOWN = (2 << 30) | (4 << 16) | (ord("X") << 8) | 125
GOING_DOWN_NO_LOG_FLUSH = 2


def shut_down(mount_point):
    fd = os.open(mount_point, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.ioctl(fd, GOING_DOWN, struct.pack("I", GOING_DOWN_NO_LOG_FLUSH))
    finally:
        os.close(fd)


def sync_file_system(path):
    command("sync", "--file-system", path)
