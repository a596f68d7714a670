#!/usr/bin/env python3
"""contrib/tovrin-watch.sh on a copy of the demo board.

Usage: docs_watch_test.py TOVRIN_WATCH TOVRIN DEMO_DIR

The watcher runs the real tovrin after the caller log changes. A new call is
appended record by record, as the host writes it, and the test waits for the
caller's name in the rebuilt security file. The time limit only keeps a
broken run from hanging; inotifywait (inotify-tools) must be installed.
"""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

from testlib import DEMO_NEXT_CALL, programs_others_may_run, record, temporary_directory

WATCH = TOVRIN = ""
DEMO = pathlib.Path()
LIMIT = 15.0  # seconds for one expected change to appear
NOBODY = 65534



def wait_until(ready):
    deadline = time.monotonic() + LIMIT
    while not ready():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


class Watch(unittest.TestCase):
    def setUp(self):
        if shutil.which("inotifywait") is None:
            self.fail("inotifywait is not installed (Debian package inotify-tools)")
        self.dir = temporary_directory(self, "tovrin-watch-")
        self.board = self.dir / "board"
        shutil.copytree(DEMO, self.board)

    def start(self, *args):
        self.stderr = open(self.dir / "stderr", "w+")
        self.addCleanup(self.stderr.close)
        env = dict(os.environ, TOVRIN_WATCH_LOG=str(self.dir / "runs.log"))
        # A group of its own, so the test can see that the watcher's
        # inotifywait ends with it, and clean up if it does not.
        watcher = subprocess.Popen([WATCH, *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=self.stderr, env=env,
                                   start_new_session=True)
        self.addCleanup(lambda: group_alive(watcher.pid) and os.killpg(watcher.pid, signal.SIGKILL))
        self.addCleanup(watcher.poll)
        return watcher

    def messages(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def append(self, records):
        for text in records:
            with open(self.board / "CALLER", "ab") as log:
                log.write(record(text))

    def banner(self):
        path = self.board / "GEN" / "10"
        return path.read_bytes() if path.exists() else b""

    def wait_for_watch(self):
        self.assertTrue(wait_until(lambda: "watching" in self.messages()),
                        f"watcher did not start:\n{self.messages()}")

    def test_new_call_rebuilds_the_banner_and_stop_ends_the_watch(self):
        # No log named: the watcher takes the one TOVRIN.CFG names.
        watcher = self.start(str(self.board), "-", TOVRIN)
        self.wait_for_watch()
        self.assertIn(f"watching {self.board / 'CALLER'} for {self.board}", self.messages())
        # The run when the watch is up announces the demo's newest caller.
        self.assertTrue(wait_until(lambda: b"DANA WHITFIELD" in self.banner()))

        # The host writes the entry record by record: the logon when the call
        # starts, the rest and the separator when it ends. In between, tovrin
        # would take the last record for the logoff, so the watcher waits,
        # and says so once for the call, not once for each record.
        for text in DEMO_NEXT_CALL[:3]:
            self.append([text])
            self.assertTrue(wait_until(lambda: "in progress" in self.messages()),
                            f"no wait for the call's end:\n{self.messages()}")
            time.sleep(1.5)  # longer than the watcher's quiet second
        self.assertEqual(self.messages().count("in progress"), 1, self.messages())
        self.assertIn(b"DANA WHITFIELD", self.banner())

        self.append(DEMO_NEXT_CALL[3:])
        self.assertTrue(wait_until(lambda: b"@X0EOLIVE MARCHETTI @X0Bfrom @X0ABANGOR, ME"
                                   in self.banner()),
                        f"banner not rebuilt:\n{self.banner().decode('latin-1')}"
                        f"\nwatcher said:\n{self.messages()}")
        self.assertIn(b"@X0F8:15 @X0FAM @X0Bto @X0F8:27 @X0FAM", self.banner())
        # The run rebuilds 10 first; 20 and 110 come after it.
        for name in ("20", "110"):
            self.assertTrue(wait_until(
                lambda: b"OLIVE MARCHETTI" in (self.board / "GEN" / name).read_bytes()), name)

        watcher.send_signal(signal.SIGTERM)
        self.assertEqual(watcher.wait(timeout=LIMIT), 0)
        self.assertTrue(wait_until(lambda: not group_alive(watcher.pid)),
                        "inotifywait outlived the watcher")
        self.assertNotIn("status", self.messages())

    def test_what_keeps_tovrin_from_working_ends_the_watcher_with_the_check(self):
        # Each board is wrong from the start; the watcher stops at once with
        # the report of tovrin --check, and rebuilds nothing.
        log = (DEMO / "CALLER").read_bytes()
        cases = [
            # (what, how the board is wrong, what the check says, what --once
            # says: it runs tovrin, which tells, unless a call seems to go on)
            ("a log path that leads nowhere", lambda: self.set_config_line(2, "C:\\PCB\\CALLER"),
             "problem: cannot open caller log C:\\PCB\\CALLER",
             "tovrin: cannot open caller log C:\\PCB\\CALLER"),
            # Cut by one byte, the log's last whole record is the logoff; a
            # run would announce "to 12: U AM".
            ("a log cut inside its final record",
             lambda: (self.board / "CALLER").write_bytes(log[:-1]),
             "problem: the caller log ends inside a record", None),
            ("a missing template", lambda: (self.board / "GEN" / "20.TMP").unlink(),
             "problem: cannot open template GEN\\20.TMP",
             "tovrin: cannot open template GEN\\20.TMP"),
        ]
        for name, spoil, expected, once_says in cases:
            for once in (False, True):
                with self.subTest(name, once=once):
                    self.fresh_board()
                    spoil()
                    args = ["--once"] if once else []
                    env = dict(os.environ, TOVRIN_DRIVE_C=str(self.board))
                    done = subprocess.run([WATCH, *args, str(self.board), "-", TOVRIN],
                                          stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                          env=env, timeout=LIMIT)
                    said = done.stderr.decode()
                    self.assertNotIn(b"12: U", self.banner())
                    if once and once_says:
                        self.assertEqual(done.returncode, 1, said)
                        self.assertIn(once_says, said)
                        continue
                    self.assertEqual(done.returncode, 2, said)
                    self.assertIn("tovrin-watch: " + expected, said)
                    self.assertIn("tovrin-watch: result: ", said)
                    self.assertNotIn("watching", said)
                    self.assertEqual(self.banner(), b"")

    def test_once_runs_tovrin_between_calls_only_and_quietly(self):
        def once():
            return subprocess.run([WATCH, "--once", str(self.board), "-", TOVRIN],
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT)

        self.append(DEMO_NEXT_CALL[:3])
        done = once()
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertEqual(self.banner(), b"")
        self.append(DEMO_NEXT_CALL[3:])
        done = once()
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertIn(b"OLIVE MARCHETTI", self.banner())

    def test_a_run_that_did_not_end_well_is_reported(self):
        # Each case breaks the board in one way once the watch is up; the
        # watcher must say so on standard error and, dated, in its log file.
        # A missing template is shown on tovrin's screen and ends the run
        # with status 0: only its line on standard error tells.
        cases = [
            ("a status other than 0", lambda: (self.board / "GEN" / "10").unlink() or
             (self.board / "GEN" / "10").mkdir(),
             ["tovrin ended with status 5 in"]),
            ("a line on standard error", lambda: (self.board / "GEN" / "20.TMP").unlink(),
             ["tovrin ended with status 0 in", "tovrin: cannot open template GEN\\20.TMP"]),
        ]
        for name, spoil, expected in cases:
            with self.subTest(name):
                self.fresh_board()
                (self.dir / "runs.log").unlink(missing_ok=True)
                watcher = self.start(str(self.board), str(self.board / "CALLER"), TOVRIN)
                self.wait_for_watch()
                self.assertTrue(wait_until(lambda: b"DANA WHITFIELD" in self.banner()))
                spoil()
                self.append(DEMO_NEXT_CALL)
                for text in expected:
                    self.assertTrue(wait_until(lambda: text in self.messages()),
                                    f"no {text!r} on standard error:\n{self.messages()}")
                    log = (self.dir / "runs.log").read_text(errors="replace")
                    self.assertRegex(log, r"tovrin-watch: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d "
                                     + re.escape(text))
                watcher.send_signal(signal.SIGTERM)
                self.assertEqual(watcher.wait(timeout=LIMIT), 0)

    def test_as_root_for_the_boards_account(self):
        if os.geteuid() != 0:
            self.skipTest("only root can start the watcher for another account")
        tovrin, = programs_others_may_run(self, TOVRIN)
        watch, = programs_others_may_run(self, WATCH)
        os.chmod(self.dir, 0o755)
        for path in [self.board, *self.board.rglob("*")]:
            os.lchown(path, NOBODY, NOBODY)
        env = dict(os.environ, TOVRIN_USER="nobody")
        done = subprocess.run([watch, "--once", str(self.board), "-", tovrin],
                              stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=LIMIT)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        for name in ("10", "20", "110"):
            made = (self.board / "GEN" / name).stat()
            self.assertEqual((made.st_uid, made.st_gid), (NOBODY, NOBODY), name)

    def test_refuses_what_it_cannot_watch(self):
        cases = [
            ([], "usage:"),
            ([str(self.dir), str(self.board / "CALLER"), TOVRIN], "no TOVRIN.CFG in"),
            ([str(self.board), str(self.dir / "PCB" / "CALLER"), TOVRIN],
             f"is not the caller log of {self.board}/TOVRIN.CFG, whose line 2 names "
             f"{self.board}/CALLER"),
            ([str(self.board), str(self.board / "CALLER"), str(self.dir / "tovrin")],
             "is not an executable"),
        ]
        for args, message in cases:
            with self.subTest(message):
                done = subprocess.run([WATCH, *args], stdin=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, timeout=LIMIT)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr.decode())

    def fresh_board(self):
        shutil.rmtree(self.board)
        shutil.copytree(DEMO, self.board)

    def set_config_line(self, number, text):
        lines = (self.board / "TOVRIN.CFG").read_bytes().split(b"\r\n")
        lines[number - 1] = text.encode("ascii")
        (self.board / "TOVRIN.CFG").write_bytes(b"\r\n".join(lines))


if __name__ == "__main__":
    WATCH, TOVRIN, DEMO = (str(pathlib.Path(a).resolve()) for a in sys.argv[1:4])
    DEMO = pathlib.Path(DEMO)
    unittest.main(argv=sys.argv[:1], verbosity=2)
