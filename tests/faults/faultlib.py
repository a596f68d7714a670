"""What the fault-injection tests share: boards in temporary directories, the
programs run on them (as an unprivileged user where permission bits must
count), the defined screens and reports, the checks that every security
file and TOVRIN.CFG is whole, and the seed of the randomised tests.

The programs' standard output is a pipe in these runs, so they write their
final screen as plain text rows (row 1 first, trailing blanks dropped) and
then any run-time error report.
"""

import os
import pathlib
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# The helpers every Python test shares live one folder up.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from testlib import (COURTESY, TITLE, UNDER_WINE, caller_log, command,  # noqa: E402,F401
                     host_path, linux_only, record, remove_tree, run_command, run_error,
                     screen)

TOVRIN = ""
SETUP = ""

# How many times longer the long local runs go: TOVRIN_FAULTS_SCALE=10.
SCALE = max(1, int(os.environ.get("TOVRIN_FAULTS_SCALE", "1")))
# Only a guard against a program that hangs; no test measures time.
HANG_GUARD_SECONDS = 60

# What every temporary file's name holds: kTemporaryMark in runtime/temporary_files.h.
TEMPORARY_MARK = ".tovrin-"
# A run removes a dead run's temporary file only once it was last written
# this long ago.
TEMPORARY_DEAD_AFTER_SECONDS = 10 * 60
# The programs with the fault injector in them (testing/fault_injection.h),
# through which a test makes the host refuse things; ctest names them in
# the environment.
TOVRIN_WITH_FAULTS = os.environ.get("TOVRIN_WITH_FAULTS", "")
SETUP_WITH_FAULTS = os.environ.get("TOVRIN_SETUP_WITH_FAULTS", "")
NOBODY = 65534

COLOURS = "".join(str(c).rjust(5) for c in [11] * 5 + [14, 11, 14] + [15] * 17) + "   15   15"


def run_seed():
    """The seed of this run's random choices: TOVRIN_FAULTS_SEED when it is
    set (to replay a run), else the clock."""
    value = os.environ.get("TOVRIN_FAULTS_SEED", "").strip()
    if not value:
        return int(time.time())
    try:
        return int(value)
    except ValueError:
        raise SystemExit(f"TOVRIN_FAULTS_SEED must be a whole number, not {value!r}") from None


# One seed for the whole run of a test program. Every test case draws from a
# generator of its own, made from the seed and the case's name, so a case
# makes the same choices whether it runs alone or after the others.
SEED = run_seed()
REPLAY = f"To replay this run's random choices: TOVRIN_FAULTS_SEED={SEED}"


def random_for(test):
    """The random choices of the test case `test`: a generator seeded from
    this run's seed and the case's class and method name."""
    case = ".".join(test.id().split(".")[-2:])
    return random.Random(f"{SEED}:{case}")


class ReplayableResult(unittest.TextTestResult):
    """Test results whose every failure and error report ends with the seed
    that replays the run's random choices."""

    def _with_seed(self, add, *args):
        counts = len(self.failures), len(self.errors)
        add(*args)
        for reports, count in zip((self.failures, self.errors), counts):
            for k in range(count, len(reports)):
                test, text = reports[k]
                reports[k] = (test, f"{text}\n{REPLAY}\n")

    def addFailure(self, test, err):
        self._with_seed(super().addFailure, test, err)

    def addError(self, test, err):
        self._with_seed(super().addError, test, err)

    def addSubTest(self, test, subtest, err):
        self._with_seed(super().addSubTest, test, subtest, err)


def main(argv):
    """unittest.main for a randomised suite: the programs from the command
    line (see configure), and the seed in every failure's report and once
    more under the summary."""
    runner = unittest.TextTestRunner(verbosity=2, resultclass=ReplayableResult)
    program = unittest.main(argv=configure(argv), testRunner=runner, exit=False)
    if not program.result.wasSuccessful():
        print(REPLAY, file=sys.stderr, flush=True)
        sys.exit(1)
    sys.exit(0)


def configure(argv):
    """Takes TOVRIN and TOVRIN_SETUP from the command line; returns the rest."""
    global TOVRIN, SETUP
    TOVRIN, SETUP = (os.path.abspath(p) for p in argv[1:3])
    return argv[:1] + argv[3:]


def entry(name, city, logon="21:04", logoff="21:23", date="12-19-26"):
    """One caller's entry of a single-node log, with the separator before it."""
    return ["*", f"{date} ({logon})  {name} (28800E) (G) {city}",
            "      Caller Number: 48,205", f"{date} ({logoff})  {name} Off Normally"]


def text_file(*lines):
    return b"".join(line.encode("latin-1") + b"\r\n" for line in lines)


def file_list(names):
    return "".join(name.ljust(8) for name in names) + "*       "


def progress_row(names):
    return (" Updating Text files: " + " ".join(names)).rstrip()


def copied_template(data):
    """The template's bytes as the rebuild copies them: a 1Ah that ends a
    512-byte block, or ends the template, is left out."""
    out = b""
    for at in range(0, len(data), 512):
        block = data[at:at + 512]
        out += block[:-1] if block.endswith(b"\x1a") else block
    return out


def need_unprivileged_user():
    """Root reads and writes whatever the permission bits say; such cases run
    as nobody, which only root can switch to. A user that is not root is
    held to the bits already."""
    return os.geteuid() == 0


class Board:
    """A board in a fresh temporary directory: TOVRIN.CFG, CALLER and the
    templates in GEN. Everything below it belongs to nobody when the tests
    run as root, so that runs as nobody can write there."""

    def __init__(self, names=("10", "20", "110"), templates=None, log=None):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="tovrin-faults-"))
        os.chmod(self.root, 0o755)
        self.dir = self.root / "board"
        self.gen = self.dir / "GEN"
        self.gen.mkdir(parents=True)
        self.names = list(names)
        self.templates = templates or {n: f"Template {n}\r\n".encode() for n in self.names}
        for name, data in self.templates.items():
            (self.gen / (name + ".TMP")).write_bytes(data)
        self.write_config(file_list(self.names))
        default_log = caller_log(*entry("DANA WHITFIELD", "ASHEVILLE, NC"), "*")
        (self.dir / "CALLER").write_bytes(log or default_log)
        # Programs that nobody may run: copies outside any private directory,
        # under the real programs' names; those with the fault injector in
        # bin/faults, for the runs on a host that refuses what a test names
        # (host_faults).
        self.bin = self.root / "bin"
        (self.bin / "faults").mkdir(parents=True)
        self.tovrin = self.bin / ("tovrin" + pathlib.Path(TOVRIN).suffix)
        self.setup = self.bin / ("tovrin-setup" + pathlib.Path(SETUP).suffix)
        self.tovrin_faults = self.bin / "faults" / self.tovrin.name
        self.setup_faults = self.bin / "faults" / self.setup.name
        shutil.copy2(TOVRIN, self.tovrin)
        shutil.copy2(SETUP, self.setup)
        if TOVRIN_WITH_FAULTS and os.path.exists(TOVRIN_WITH_FAULTS):
            shutil.copy2(TOVRIN_WITH_FAULTS, self.tovrin_faults)
        if SETUP_WITH_FAULTS and os.path.exists(SETUP_WITH_FAULTS):
            shutil.copy2(SETUP_WITH_FAULTS, self.setup_faults)
        if need_unprivileged_user():
            for path in [self.dir, *self.dir.rglob("*")]:
                os.lchown(path, NOBODY, NOBODY)

    def close(self):
        remove_tree(self.root)

    def write_config(self, files, security_directory="GEN", caller="CALLER", node="",
                     colours=COLOURS):
        self.config_bytes = text_file(security_directory, caller, files, node, colours)
        path = self.dir / "TOVRIN.CFG"
        path.write_bytes(self.config_bytes)
        if need_unprivileged_user():
            os.lchown(path, NOBODY, NOBODY)

    def snapshot(self):
        """Every file of the board with its bytes, directories as None."""
        found = {}
        for path in sorted(self.dir.rglob("*")):
            key = str(path.relative_to(self.dir))
            found[key] = None if path.is_dir() else (path.read_bytes() if os.access(path, os.R_OK)
                                                     else "unreadable")
        return found

    def two_callers(self):
        """Two caller logs with a different newest caller each, and the bytes
        every security file gets from each of them: the only two things a
        file may hold after a run on either log was broken off."""
        logs = [caller_log(*entry("DANA WHITFIELD", "ASHEVILLE, NC"), "*"),
                caller_log(*entry("LEE PARK", "ROCHESTER, NY", "09:00", "09:31"), "*")]
        new = []
        for log in logs:
            (self.dir / "CALLER").write_bytes(log)
            status, _ = self.run(self.tovrin)
            if status != 0:
                raise AssertionError(f"tovrin ended with {status} on a whole log")
            new.append({n: (self.gen / n).read_bytes() for n in self.names})
        return logs, new

    def temporary_files(self):
        return sorted(str(p.relative_to(self.dir)) for p in self.dir.rglob("*")
                      if TEMPORARY_MARK in p.name)

    def age_temporary_files(self):
        """Makes every temporary file look last written long ago, past the
        age at which a run takes a dead run's temporary file for its own to
        remove: what a killed run left is then a later run's to remove."""
        import time  # here, as only this helper needs it
        then = time.time() - TEMPORARY_DEAD_AFTER_SECONDS - 60
        for name in self.temporary_files():
            os.utime(self.dir / name, (then, then), follow_symlinks=False)

    def run(self, program, args=(), keys=b"", env=None, limits=(), as_nobody=False):
        """Runs `program` in the board directory: (status, standard output)."""
        done = run_command(command(program, *args), cwd=self.dir, input=keys,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=program_environment(env),
                           preexec_fn=limiter(limits), timeout=HANG_GUARD_SECONDS,
                           **unprivileged(as_nobody))
        return done.returncode, done.stdout.decode("utf-8", "replace")


def program_environment(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRIN_DRIVE_")}
    env.update(extra or {})
    return env


def broken_off_environment(extra):
    """The environment of a run that a test breaks off from outside at a
    random moment. Under LeakSanitizer such a run looks for no leaks: the
    leak check at exit runs in a helper process of its own, which outlives a
    SIGKILL that lands during the check and reports that it lost the
    program. A run broken off never gets to exit anyway; the whole runs of
    the same tests are checked."""
    env = program_environment(extra)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def host_faults(**faults):
    """The environment of a run of a board's tovrin_faults or setup_faults
    on a host that refuses what `faults` names: no_tmpfile="1" (a file
    system without unnamed files), sync="data" or sync="directory" (a disk
    whose syncs fail), call="KIND:PATTERN:NTH:RESULT", log=FILE."""
    for program in (TOVRIN_WITH_FAULTS, SETUP_WITH_FAULTS):
        if not program or not os.path.exists(program):
            raise AssertionError("TOVRIN_WITH_FAULTS and TOVRIN_SETUP_WITH_FAULTS name no "
                                 "programs with the fault injector (run through ctest)")
    return {f"TOVRIN_FAULT_{name.upper()}": value for name, value in faults.items()}


def unprivileged(as_nobody):
    if not (as_nobody and need_unprivileged_user()):
        return {}
    return {"user": NOBODY, "group": NOBODY, "extra_groups": []}


def limiter(limits):
    """A preexec function setting resource limits in the child, e.g.
    [(resource.RLIMIT_FSIZE, 512)]. SIGXFSZ is ignored there, so a write
    past the size limit fails as on a full disk."""
    if not limits:
        return None

    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        for which, value in limits:
            resource.setrlimit(which, (value, value))
    return apply


def figures(text):
    """A line of figures for the closing report; shown by ctest -V."""
    print(f"faults: {text}", file=sys.stderr, flush=True)
