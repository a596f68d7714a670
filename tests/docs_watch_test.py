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

from testlib import DEMO_NEXT_CALL, record, temporary_directory

WATCH = TOVRIN = DEMO = ""
LIMIT = 15.0  # seconds for one expected change to appear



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

    def test_new_call_rebuilds_the_banner_and_stop_ends_the_watch(self):
        watcher = self.start(str(self.board), str(self.board / "CALLER"), TOVRIN)
        self.assertTrue(wait_until(lambda: "watching" in self.messages()),
                        f"watcher did not start:\n{self.messages()}")
        # The run when the watch is up announces the demo's newest caller.
        self.assertTrue(wait_until(lambda: b"DANA WHITFIELD" in self.banner()))

        # The host writes the entry record by record: the logon when the call
        # starts, the rest and the separator when it ends. In between, tovrin
        # would take the last record for the logoff, so the watcher waits.
        self.append(DEMO_NEXT_CALL[:3])
        self.assertTrue(wait_until(lambda: "in progress" in self.messages()),
                        f"no wait for the call's end:\n{self.messages()}")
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

    def test_a_run_that_did_not_end_well_is_reported(self):
        # Each case breaks the board in one way; the watcher must say so on
        # standard error and, dated, in its log file. A missing template is
        # shown on tovrin's screen and ends the run with status 0: only its
        # line on standard error tells.
        cases = [
            ("a status other than 0",
             lambda: (self.board / "CALLER").write_bytes(b"*" * 62 + b"\r\n"),
             ["tovrin ended with status 100 in"]),
            ("a line on standard error", lambda: (self.board / "GEN" / "20.TMP").unlink(),
             ["tovrin ended with status 0 in", "tovrin: cannot open template GEN\\20.TMP"]),
        ]
        for name, spoil, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.board)
                shutil.copytree(DEMO, self.board)
                (self.dir / "runs.log").unlink(missing_ok=True)
                spoil()
                watcher = self.start(str(self.board), str(self.board / "CALLER"), TOVRIN)
                for text in expected:
                    self.assertTrue(wait_until(lambda: text in self.messages()),
                                    f"no {text!r} on standard error:\n{self.messages()}")
                    log = (self.dir / "runs.log").read_text(errors="replace")
                    self.assertRegex(log, r"tovrin-watch: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d "
                                     + re.escape(text))
                watcher.send_signal(signal.SIGTERM)
                self.assertEqual(watcher.wait(timeout=LIMIT), 0)

    def test_refuses_what_it_cannot_watch(self):
        cases = [
            ([str(self.board)], "usage:"),
            ([str(self.dir), str(self.board / "CALLER"), TOVRIN], "no TOVRIN.CFG in"),
            ([str(self.board), str(self.dir / "PCB" / "CALLER"), TOVRIN], "no directory"),
            ([str(self.board), str(self.board / "CALLER"), str(self.dir / "tovrin")],
             "is not an executable"),
        ]
        for args, message in cases:
            with self.subTest(message):
                done = subprocess.run([WATCH, *args], stdin=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, timeout=LIMIT)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr.decode())


if __name__ == "__main__":
    WATCH, TOVRIN, DEMO = (str(pathlib.Path(a).resolve()) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
