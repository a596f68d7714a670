#!/usr/bin/env python3
"""tovrin-watch on copies of the demo board, as the README and the manual
page show it: started by hand, with --once, and as the systemd units run it
for the README's two nodes.

Usage: docs_watch_test.py TOVRIN_WATCH TOVRIN DEMO_DIR SOURCE_DIR

The watcher runs the real tovrin after the caller log changes. A new call is
appended record by record, as the host writes it, and the test waits for
events: a line the watcher says, the caller's name in the rebuilt security
file, the watcher's look at the log (inotify), the process's end. Each wait
has a bound, which only keeps a broken run from hanging.

The watcher refuses to run as root without an account to go on as
(TOVRIN_USER): every case that is not about that names the account the test
runs as.
"""

import ctypes
import os
import pathlib
import pwd
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

from testlib import DEMO_NEXT_CALL, programs_others_may_run, record, temporary_directory

WATCH = TOVRIN = ""
DEMO = SOURCE = pathlib.Path()
LIMIT = 60.0  # seconds, at most, for one awaited event
NOBODY = 65534
ME = pwd.getpwuid(os.geteuid()).pw_name
DATED = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d "
# Folders named with letters outside ASCII, as a sysop may name a board's.
FOLDERS = ["board", "Доска", "掲示板"]


def wait_until(ready, limit=LIMIT):
    """Polls `ready` until it holds; False when `limit` seconds passed."""
    deadline = time.monotonic() + limit
    while not ready():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


class FileReads:
    """The moments another program closes `path` after reading it, through
    inotify (IN_CLOSE_NOWRITE): the watcher's check reads the caller log at
    every step, so a read after an append shows that the watcher has
    looked at the log since."""

    IN_CLOSE_NOWRITE = 0x10

    def __init__(self, test, path):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        test.addCleanup(os.close, self.fd)
        if self.libc.inotify_add_watch(self.fd, os.fsencode(path), self.IN_CLOSE_NOWRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch", str(path))

    def forget(self):
        """Drops the reads so far."""
        try:
            while os.read(self.fd, 4096):
                pass
        except BlockingIOError:
            pass

    def wait(self, limit=LIMIT):
        """Waits for the next read; False when none came within `limit`."""
        ready, _, _ = select.select([self.fd], [], [], limit)
        if not ready:
            return False
        data = os.read(self.fd, 4096)
        return len(data) >= struct.calcsize("iIII")


class WatchCase(unittest.TestCase):
    def setUp(self):
        self.dir = temporary_directory(self, "tovrin-watch-")
        self.board = self.dir / "board"
        shutil.copytree(DEMO, self.board)

    def env(self, **changes):
        """The watcher's environment: the account the test runs as, its log
        in the test's directory; `changes` with None for a variable unset."""
        env = dict(os.environ, TOVRIN_USER=ME, TOVRIN_WATCH_LOG=str(self.dir / "runs.log"))
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def open_stderr(self, name):
        """A file for a watcher's standard error, read back by `messages`.
        It is read through a file of its own: seeking the watcher's own
        descriptor would move the offset it writes at, and its next line
        would overwrite the start of the file."""
        self.stderr_path = self.dir / name
        self.stderr = open(self.stderr_path, "w")
        self.addCleanup(self.stderr.close)

    def start(self, *args, env=None):
        self.open_stderr("stderr")
        # A group of its own, so the test can see that the watcher's tovrin
        # ends with it, and clean up if it does not.
        watcher = subprocess.Popen([WATCH, *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=self.stderr,
                                   env=env or self.env(), start_new_session=True)
        self.addCleanup(lambda: group_alive(watcher.pid) and os.killpg(watcher.pid, signal.SIGKILL))
        self.addCleanup(watcher.poll)
        return watcher

    def run_watch(self, *args, env=None):
        done = subprocess.run([WATCH, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              env=env or self.env(), timeout=LIMIT)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def stop(self, watcher):
        watcher.send_signal(signal.SIGTERM)
        self.assertEqual(watcher.wait(timeout=LIMIT), 0, self.messages())
        self.assertTrue(wait_until(lambda: not group_alive(watcher.pid)),
                        "a process of the watcher's outlived it")

    def messages(self):
        return self.stderr_path.read_text(errors="replace")

    def log(self):
        path = self.dir / "runs.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def append(self, records, board=None):
        with open((board or self.board) / "CALLER", "ab") as log:
            log.write(b"".join(record(text) for text in records))

    def banner(self, name="10", board=None):
        path = (board or self.board) / "GEN" / name
        return path.read_bytes() if path.exists() else b""

    def wait_for_watch(self):
        self.assertTrue(wait_until(lambda: "watching" in self.messages()),
                        f"watcher did not start:\n{self.messages()}")

    def fresh_board(self):
        shutil.rmtree(self.board)
        shutil.copytree(DEMO, self.board)

    def set_config_line(self, number, text, board=None):
        path = (board or self.board) / "TOVRIN.CFG"
        lines = path.read_bytes().split(b"\r\n")
        lines[number - 1] = text.encode("ascii")
        # Replaced as tovrin-setup replaces it: written beside, renamed over.
        path.with_name("TOVRIN.NEW").write_bytes(b"\r\n".join(lines))
        os.replace(path.with_name("TOVRIN.NEW"), path)


class Watch(WatchCase):
    def test_new_call_rebuilds_the_banner_and_stop_ends_the_watch(self):
        for folder in FOLDERS:
            with self.subTest(folder):
                board = self.dir / folder
                if not board.exists():
                    shutil.copytree(DEMO, board)
                (self.dir / "runs.log").unlink(missing_ok=True)
                self.new_call_in(board)

    def new_call_in(self, board):
        reads = FileReads(self, board / "CALLER")
        # No log named: the watcher takes the one TOVRIN.CFG names.
        watcher = self.start(str(board), "-", TOVRIN)
        self.wait_for_watch()
        self.assertIn(f"watching {board / 'CALLER'} for {board}", self.messages())
        # The run when the watch is up announces the demo's newest caller.
        self.assertTrue(wait_until(lambda: b"DANA WHITFIELD" in self.banner(board=board)))

        # The host writes the entry record by record: the logon when the call
        # starts, the rest and the separator when it ends. In between, tovrin
        # would take the last record for the logoff, so the watcher waits,
        # and says so once for the call, not once for each record: after
        # each record the test waits until the watcher has read the log.
        for text in DEMO_NEXT_CALL[:3]:
            reads.forget()
            self.append([text], board)
            self.assertTrue(wait_until(lambda: "in progress" in self.messages()),
                            f"no wait for the call's end:\n{self.messages()}")
            self.assertTrue(reads.wait(), "the watcher did not look at the log")
        self.assertEqual(self.messages().count("in progress"), 1, self.messages())
        self.assertIn(b"DANA WHITFIELD", self.banner(board=board))

        self.append(DEMO_NEXT_CALL[3:], board)
        self.assertTrue(wait_until(lambda: b"@X0EOLIVE MARCHETTI @X0Bfrom @X0ABANGOR, ME"
                                   in self.banner(board=board)),
                        f"banner not rebuilt:\n{self.banner(board=board).decode('latin-1')}"
                        f"\nwatcher said:\n{self.messages()}")
        self.assertIn(b"@X0F8:15 @X0FAM @X0Bto @X0F8:27 @X0FAM", self.banner(board=board))
        # The run rebuilds 10 first; 20 and 110 come after it.
        for name in ("20", "110"):
            self.assertTrue(wait_until(
                lambda: b"OLIVE MARCHETTI" in self.banner(name, board)), name)
        # One dated line per run, with the call it ran for and the status,
        # written once the run has ended.
        self.assertTrue(wait_until(lambda: "OLIVE" in self.log()), self.log())
        runs = [line for line in self.log().splitlines() if "tovrin ended" in line]
        self.assertEqual(runs, [
            re.search(DATED + "tovrin ended.*", line).group(0) for line in runs])
        self.assertEqual([re.sub("^" + DATED, "", line) for line in runs], [
            f'tovrin ended with status 0 in {board}, for the call '
            f'"12-19-26 (21:04)  DANA WHITFIELD (28800E) (G) ASHEVILLE, NC"',
            f'tovrin ended with status 0 in {board}, for the call '
            f'"12-20-26 (08:15)  OLIVE MARCHETTI (14400E) (G) BANGOR, ME"'])
        self.assertRegex(self.log(), f"^{DATED}watching {re.escape(str(board / 'CALLER'))} ")

        self.stop(watcher)
        self.assertNotIn("status", self.messages())

    def test_sigterm_during_a_run_ends_tovrin_and_the_watcher(self):
        # A run that does not end by itself (its standard output a FIFO
        # nobody reads, which the shell waits to open): the watcher passes
        # SIGTERM on and ends once the run has.
        fifo = self.dir / "fifo"
        os.mkfifo(fifo)
        slow = self.dir / "slow-tovrin"
        slow.write_text(f"#!/bin/sh\necho started > {self.dir / 'started'}\n"
                        f"exec {TOVRIN} > {fifo}\n")
        slow.chmod(0o755)
        watcher = self.start(str(self.board), "-", str(slow))
        self.assertTrue(wait_until(lambda: (self.dir / "started").exists()), self.messages())
        self.stop(watcher)

    def test_what_keeps_tovrin_from_working_ends_the_watcher_with_the_check(self):
        # Each board is wrong from the start; the watcher stops at once with
        # the report of tovrin --check, and rebuilds nothing.
        log = (DEMO / "CALLER").read_bytes()
        cases = [
            # (what, how the board is wrong, what the check says, what --once
            # says: it runs tovrin, which tells, unless a call seems to go on)
            ("a log path that leads nowhere", lambda: self.set_config_line(2, "C:\\PCB\\CALLER"),
             "cannot open caller log C:\\PCB\\CALLER",
             "tovrin: cannot open caller log C:\\PCB\\CALLER"),
            # Cut by one byte, the log's last whole record is the logoff; a
            # run would announce "to 12: U AM".
            ("a log cut inside its final record",
             lambda: (self.board / "CALLER").write_bytes(log[:-1]),
             "the caller log ends inside a record", None),
            ("a missing template", lambda: (self.board / "GEN" / "20.TMP").unlink(),
             "cannot open template GEN\\20.TMP",
             "tovrin: cannot open template GEN\\20.TMP"),
        ]
        for name, spoil, expected, once_says in cases:
            for once in (False, True):
                with self.subTest(name, once=once):
                    self.fresh_board()
                    spoil()
                    args = ["--once"] if once else []
                    status, _, said = self.run_watch(
                        *args, str(self.board), "-", TOVRIN,
                        env=self.env(TOVRIN_DRIVE_C=str(self.board)))
                    self.assertNotIn(b"12: U", self.banner())
                    if once and once_says:
                        self.assertEqual(status, 1, said)
                        self.assertIn(once_says, said)
                        continue
                    self.assertEqual(status, 2, said)
                    # One paragraph first, that names the problem.
                    first = said.splitlines()[0]
                    self.assertTrue(first.startswith(
                        f"tovrin-watch: stopped: tovrin cannot work in {self.board} "), said)
                    self.assertIn(expected, first)
                    self.assertIn("tovrin-watch: problem: " + expected, said)
                    self.assertIn("tovrin-watch: result: ", said)
                    self.assertNotIn("watching", said)
                    self.assertEqual(self.banner(), b"")

    def test_once_runs_tovrin_between_calls_only_and_quietly(self):
        self.append(DEMO_NEXT_CALL[:3])
        env = self.env(TOVRIN_WATCH_LOG=None)
        self.assertEqual(self.run_watch("--once", str(self.board), "-", TOVRIN, env=env),
                         (0, "", ""))
        self.assertEqual(self.banner(), b"")
        self.append(DEMO_NEXT_CALL[3:])
        self.assertEqual(self.run_watch("--once", str(self.board), "-", TOVRIN, env=env),
                         (0, "", ""))
        self.assertIn(b"OLIVE MARCHETTI", self.banner())
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["board"])

    def test_a_run_that_did_not_end_well_is_reported(self):
        # Each case breaks the board in one way once the watch is up; the
        # watcher must say so on standard error and, dated, in its log
        # file, with tovrin's screen. A missing template is shown on
        # tovrin's screen and ends the run with status 0: only its line on
        # standard error tells.
        cases = [
            ("a status other than 0", lambda: (self.board / "GEN" / "10").unlink() or
             (self.board / "GEN" / "10").mkdir(),
             ["tovrin ended with status 5 in"], "Runtime error 005 at "),
            ("a line on standard error", lambda: (self.board / "GEN" / "20.TMP").unlink(),
             ["tovrin ended with status 0 in", "  | tovrin: cannot open template GEN\\20.TMP"],
             "You are missing security file:  20"),
        ]
        for name, spoil, expected, screen in cases:
            with self.subTest(name):
                self.fresh_board()
                (self.dir / "runs.log").unlink(missing_ok=True)
                watcher = self.start(str(self.board), str(self.board / "CALLER"), TOVRIN)
                self.wait_for_watch()
                # The first run's line: it has ended, and the board is the
                # test's to spoil.
                self.assertTrue(wait_until(lambda: "DANA WHITFIELD" in self.log()), self.log())
                spoil()
                self.append(DEMO_NEXT_CALL)
                for text in expected:
                    self.assertTrue(wait_until(lambda: text in self.messages()),
                                    f"no {text!r} on standard error:\n{self.messages()}")
                    self.assertRegex(self.log(), DATED + re.escape(text))
                self.assertIn('for the call "12-20-26 (08:15)  OLIVE MARCHETTI', self.messages())
                # The screen of the run, in the log alone.
                self.assertRegex(self.log(), DATED + r"  \| +" + re.escape(screen))
                self.assertNotIn(screen, self.messages())
                self.stop(watcher)

    def test_a_tovrin_that_cannot_start_is_tried_again(self):
        # A copy of tovrin that cannot be started for a while (its file not
        # executable): each failed start is said, and the call gets its
        # banner once tovrin starts again; a tovrin that never starts is
        # given up for that call, and the watch goes on.
        tovrin = self.dir / "tovrin"
        shutil.copy2(TOVRIN, tovrin)
        failed = f"cannot start {tovrin}: "
        for name, starts_again in [("for a while", True), ("at all", False)]:
            with self.subTest(name):
                self.fresh_board()
                (self.dir / "runs.log").unlink(missing_ok=True)
                tovrin.chmod(0o755)
                watcher = self.start(str(self.board), str(self.board / "CALLER"), str(tovrin))
                self.wait_for_watch()
                self.assertTrue(wait_until(lambda: "DANA WHITFIELD" in self.log()), self.log())
                tovrin.chmod(0o644)
                self.append(DEMO_NEXT_CALL)
                retry = failed + "Permission denied; trying again in 1 s\n"
                self.assertTrue(wait_until(lambda: "tovrin-watch: " + retry in self.messages()),
                                self.messages())
                self.assertRegex(self.log(), DATED + re.escape(retry))
                if starts_again:
                    tovrin.chmod(0o755)
                    self.assertTrue(wait_until(lambda: b"OLIVE MARCHETTI" in self.banner()),
                                    self.messages())
                    self.assertTrue(wait_until(lambda: "OLIVE MARCHETTI" in self.log()))
                    self.assertEqual(self.messages().count(failed), 1, self.messages())
                else:
                    given_up = failed + "Permission denied\n"
                    self.assertTrue(wait_until(lambda: "tovrin-watch: " + given_up
                                               in self.messages()), self.messages())
                    self.assertRegex(self.log(), DATED + re.escape(given_up))
                    for pause in (2, 4):
                        self.assertIn(f"Permission denied; trying again in {pause} s\n",
                                      self.messages())
                    self.assertNotIn(b"OLIVE MARCHETTI", self.banner())
                    self.assertIsNone(watcher.poll(), "the watch ended")
                self.stop(watcher)

    def test_refuses_what_it_cannot_watch(self):
        cases = [
            ([], "usage:"),
            (["--once"], "usage:"),
            ([str(self.dir), str(self.board / "CALLER"), TOVRIN], "no TOVRIN.CFG in"),
            ([str(self.board), str(self.dir / "PCB" / "CALLER"), TOVRIN],
             f"is not the caller log of {self.board}/TOVRIN.CFG, whose line 2 names "
             f"{self.board}/CALLER"),
            ([str(self.board), str(self.board / "CALLER"), str(self.dir / "tovrin")],
             "is not an executable"),
            ([str(self.board), "-", "no-such-tovrin"], "no-such-tovrin not found on the PATH"),
        ]
        for args, message in cases:
            with self.subTest(message):
                status, _, said = self.run_watch(*args)
                self.assertEqual(status, 2)
                self.assertIn(message, said)
                self.assertEqual(self.banner(), b"")


class NewUser(WatchCase):
    """What a sysop meets on the first day: each case is one that the
    watcher of bash around inotifywait got wrong."""

    def test_a_log_it_cannot_write_stops_it_at_start(self):
        (self.dir / "a-directory").mkdir()
        cases = [(self.dir / "no-such-directory" / "runs.log", "No such file or directory"),
                 (self.dir / "a-directory", "Is a directory")]
        for path, reason in cases:
            for once in (False, True):
                with self.subTest(str(path.name), once=once):
                    args = ["--once"] if once else []
                    status, _, said = self.run_watch(*args, str(self.board), "-", TOVRIN,
                                                     env=self.env(TOVRIN_WATCH_LOG=str(path)))
                    self.assertEqual(status, 2, said)
                    self.assertEqual(said, f"tovrin-watch: stopped: the watcher's log {path} "
                                     f"(TOVRIN_WATCH_LOG) cannot be written: {reason}. The "
                                     "account that runs tovrin must be able to append to it: "
                                     "make its directory, give the file to that account "
                                     "(chown), or name another file in TOVRIN_WATCH_LOG, or "
                                     "leave it unset.\n")
                    self.assertEqual(self.banner(), b"")

    def test_a_log_the_boards_account_may_not_write_stops_it_at_start(self):
        if os.geteuid() != 0:
            self.skipTest("only root can start the watcher for another account")
        watch, tovrin = programs_others_may_run(self, WATCH, TOVRIN)
        os.chmod(self.dir, 0o755)
        for path in [self.board, *self.board.rglob("*")]:
            os.lchown(path, NOBODY, NOBODY)
        log = self.dir / "root.log"
        log.write_text("")  # root's, mode 0644
        done = subprocess.run([watch, str(self.board), "-", tovrin], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=LIMIT,
                              env=self.env(TOVRIN_USER="nobody", TOVRIN_WATCH_LOG=str(log)))
        said = done.stderr.decode()
        self.assertEqual(done.returncode, 2, said)
        self.assertIn(f"the watcher's log {log} (TOVRIN_WATCH_LOG) cannot be written: "
                      "Permission denied", said)
        self.assertEqual(self.banner(), b"")

    def test_root_without_an_account_stops_it_before_it_makes_a_file(self):
        if os.geteuid() != 0:
            self.skipTest("the case of root")
        for once in (False, True):
            with self.subTest(once=once):
                args = ["--once"] if once else []
                status, _, said = self.run_watch(*args, str(self.board), "-", TOVRIN,
                                                 env=self.env(TOVRIN_USER=None))
                self.assertEqual(status, 2, said)
                self.assertTrue(said.startswith(
                    "tovrin-watch: stopped: the watcher runs as root and TOVRIN_USER names no "
                    "account to run tovrin as."), said)
                self.assertIn("Runtime error 005", said)
                self.assertIn("Set TOVRIN_USER to the account that owns the board's files", said)
                self.assertEqual(said.count("\n"), 1, "one paragraph")
                self.assertEqual(self.banner(), b"")

    def test_as_root_for_the_boards_account(self):
        if os.geteuid() != 0:
            self.skipTest("only root can start the watcher for another account")
        tovrin, watch = programs_others_may_run(self, TOVRIN, WATCH)
        os.chmod(self.dir, 0o755)
        for path in [self.board, *self.board.rglob("*")]:
            os.lchown(path, NOBODY, NOBODY)
        env = self.env(TOVRIN_USER="nobody", TOVRIN_WATCH_LOG=None)
        done = subprocess.run([watch, "--once", str(self.board), "-", tovrin],
                              stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=LIMIT)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        for name in ("10", "20", "110"):
            made = (self.board / "GEN" / name).stat()
            self.assertEqual((made.st_uid, made.st_gid), (NOBODY, NOBODY), name)
        # Not root, the watcher cannot become another account.
        done = subprocess.run([watch, "--once", str(self.board), "-", tovrin],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT,
                              env=self.env(TOVRIN_USER="root", TOVRIN_WATCH_LOG=None),
                              preexec_fn=lambda: (os.setgid(NOBODY), os.setuid(NOBODY)))
        self.assertEqual(done.returncode, 2)
        self.assertIn("TOVRIN_USER is root, but the watcher runs as nobody", done.stderr.decode())

    def test_it_follows_a_new_line_2_of_tovrin_cfg(self):
        watcher = self.start(str(self.board), "-", TOVRIN)
        self.wait_for_watch()
        self.assertTrue(wait_until(lambda: "DANA WHITFIELD" in self.log()), self.log())
        # A second log, the demo's with the next call: line 2 names it now.
        second = self.board / "CALLER2"
        second.write_bytes((DEMO / "CALLER").read_bytes())
        self.set_config_line(2, "CALLER2")
        said = (f"tovrin-watch: TOVRIN.CFG changed: watching {second}, the caller log its line 2 "
                f"now names, for {self.board}\n")
        self.assertTrue(wait_until(lambda: said in self.messages()), self.messages())
        self.assertRegex(self.log(), DATED + re.escape(said[len("tovrin-watch: "):]))
        # A call on the old log starts nothing; one on the new log is
        # announced.
        with open(self.board / "CALLER", "ab") as old:
            old.write(b"".join(record(t.replace("OLIVE MARCHETTI", "WRONG LOG"))
                               for t in DEMO_NEXT_CALL))
        with open(second, "ab") as new:
            new.write(b"".join(record(t) for t in DEMO_NEXT_CALL))
        self.assertTrue(wait_until(lambda: b"OLIVE MARCHETTI" in self.banner("110")),
                        self.messages())
        self.assertNotIn(b"WRONG LOG", self.banner())
        self.assertTrue(wait_until(lambda: self.log().count("tovrin ended") >= 2), self.log())
        self.assertNotIn("WRONG LOG", self.log())

        # A TOVRIN.CFG that no longer checks stops the watcher, as at start.
        self.set_config_line(2, "C:\\PCB\\CALLER")
        self.assertEqual(watcher.wait(timeout=LIMIT), 2, self.messages())
        self.assertIn(f"tovrin-watch: stopped: TOVRIN.CFG changed, and tovrin cannot work in "
                      f"{self.board} as the board stands: cannot open caller log C:\\PCB\\CALLER",
                      self.messages())
        self.assertIn("tovrin-watch: result: failing", self.messages())

    def test_help_version_and_the_manual_page_name_every_argument_and_variable(self):
        status, help_text, said = self.run_watch("--help")
        self.assertEqual((status, said), (0, ""))
        status, version, said = self.run_watch("--version")
        self.assertEqual((status, said), (0, ""))
        self.assertRegex(version, r"^tovrin-watch \d+\.\d+\.\d+\n$")
        page = (SOURCE / "man" / "tovrin-watch.1").read_text()
        for word in ("--once", "CONFIG_DIR", "CALLER_LOG", "TOVRIN_WATCH_LOG", "TOVRIN_USER",
                     "TOVRIN_DRIVE_", "--help", "--version"):
            self.assertIn(word, help_text)
            self.assertIn(word.replace("-", "\\-"), page)
        # The "-" the units pass for the log TOVRIN.CFG names.
        self.assertIn('"-"', help_text)
        self.assertRegex(page, r'\\\(dq\\-\\\(dq|"\\-"|\\fB\\-\\fR')
        self.assertIn(version.split()[1], page)


class ReadmeNodes(WatchCase):
    """The README's two nodes under systemd: the files it tells the sysop to
    write under /etc/tovrin, and the command the unit tovrin-watch@.service
    runs with them, here in a copy of /srv/bbs of the test's own."""

    def test_the_readmes_two_nodes_under_systemd(self):
        readme = (SOURCE / "README.md").read_text()
        section = readme[readme.index("mkdir /etc/tovrin"):]
        # The README's shell lines are indented as a block of code.
        confs = dict(re.findall(r"cat > /etc/tovrin/(NODE\d)\.conf <<'EOF'\n(.*?)\n *EOF\n",
                                section, re.S))
        self.assertEqual(sorted(confs), ["NODE1", "NODE2"])
        self.assertRegex(section, r"systemctl enable --now tovrin-watch@NODE1\.service "
                                  r"tovrin-watch@NODE2\.service")
        unit = (SOURCE / "contrib" / "tovrin-watch@.service.in").read_text()
        exec_start = re.search(r"^ExecStart=(.*)$", unit, re.M).group(1)

        srv = self.dir / "srv"
        watchers = {}
        for node, text in confs.items():
            values = dict(line.strip().split("=", 1) for line in text.splitlines()
                          if line.strip() and not line.strip().startswith("#"))
            values = {k: v.replace("/srv/bbs", str(srv)) for k, v in values.items()}
            self.assertEqual(values["TOVRIN_USER"], "bbs", node)
            values["TOVRIN_USER"] = ME  # the test's own account stands for bbs
            number = node[-1]
            board = pathlib.Path(values["TOVRIN_DIRECTORY"])
            # Each node's own log and security directory on drive C:.
            pcb = pathlib.Path(values["TOVRIN_DRIVE_C"]) / "PCB"
            (pcb / f"GEN{number}").mkdir(parents=True, exist_ok=True)
            for name in ("10", "20", "110"):
                shutil.copy(DEMO / "GEN" / f"{name}.TMP", pcb / f"GEN{number}")
            shutil.copy(DEMO / "CALLER", pcb / f"CALLER{number}")
            board.mkdir(parents=True)
            lines = (DEMO / "TOVRIN.CFG").read_bytes().split(b"\r\n")
            lines[0] = f"C:\\PCB\\GEN{number}".encode()
            lines[1] = f"C:\\PCB\\CALLER{number}".encode()
            (board / "TOVRIN.CFG").write_bytes(b"\r\n".join(lines))
            command = (exec_start.replace("@TOVRIN_BINDIR@/tovrin-watch", WATCH)
                       .replace("@TOVRIN_BINDIR@/tovrin", TOVRIN)
                       .replace("${TOVRIN_DIRECTORY}", values["TOVRIN_DIRECTORY"]))
            self.assertNotIn("@", command)
            env = dict(os.environ, **values)
            self.open_stderr(f"{node}.stderr")
            watcher = subprocess.Popen(command.split(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=self.stderr, env=env,
                                       start_new_session=True)
            self.addCleanup(lambda w=watcher: group_alive(w.pid) and os.killpg(w.pid, 9))
            watchers[node] = (watcher, pcb, number, values)

        for node, (watcher, pcb, number, values) in watchers.items():
            banner = pcb / f"GEN{number}" / "10"
            self.assertTrue(wait_until(lambda: banner.exists() and b"DANA" in banner.read_bytes()),
                            node)
        # A call on node 2 only: node 2's banner, and node 1's as it was.
        with open(watchers["NODE2"][1] / "CALLER2", "ab") as log:
            log.write(b"".join(record(t) for t in DEMO_NEXT_CALL))
        banner2 = watchers["NODE2"][1] / "GEN2" / "110"
        self.assertTrue(wait_until(lambda: b"OLIVE MARCHETTI" in banner2.read_bytes()))
        self.assertNotIn(b"OLIVE", (watchers["NODE1"][1] / "GEN1" / "110").read_bytes())
        for node, (watcher, _, _, values) in watchers.items():
            if "TOVRIN_WATCH_LOG" in values:
                log = pathlib.Path(values["TOVRIN_WATCH_LOG"])
                self.assertTrue(wait_until(lambda: log.exists() and "tovrin ended" in
                                           log.read_text()), node)
            watcher.send_signal(signal.SIGTERM)
            self.assertEqual(watcher.wait(timeout=LIMIT), 0, node)


if __name__ == "__main__":
    WATCH, TOVRIN, DEMO, SOURCE = (str(pathlib.Path(a).resolve()) for a in sys.argv[1:5])
    DEMO, SOURCE = pathlib.Path(DEMO), pathlib.Path(SOURCE)
    unittest.main(argv=sys.argv[:1], verbosity=2)
