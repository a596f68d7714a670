#!/usr/bin/env python3
"""tovrin-watch.exe, the watcher built for Windows, under wine on a copy of
the demo board: what docs_watch_test.py asks of the Linux build, asked of
it, in folders named with letters outside ASCII and outside the ANSI code
page too.

Usage: watch_wine_test.py TOVRIN_WATCH_EXE TOVRIN_EXE DEMO_DIR WINE_PREFIX

The caller log is appended from the Linux side, record by record as the
host writes it, while the watcher sees the changes through
ReadDirectoryChangesW. A watcher that runs until it is stopped runs in a
tmux pane, its standard error kept in a file, so that Ctrl-C reaches it as
the console's Ctrl-C. The board lies on a drive of its own, D:. The
prefix WINE_PREFIX is made fresh. Skipped, with the reason, where wine,
tmux or the programs are missing. The test waits for events (a line the
watcher says, a file rebuilt, the watcher's look at the log, the end of a
process), each with a bound that only keeps a broken run from hanging.
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import time
import unittest

from docs_watch_test import FOLDERS, FileReads
from testlib import DEMO_NEXT_CALL, record, run_command, temporary_directory
from winelib import Wine, crash_marks, skip_unless, windows_path

WATCH = ""
TOVRIN = ""  # its Windows path
DEMO = pathlib.Path()
PREFIX = ""
WINE = None
LIMIT = 60.0  # seconds, at most, for one awaited event
DATED = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d "


def setUpModule():
    global WINE
    WINE = Wine(PREFIX)


def tearDownModule():
    WINE.stop()


def wait_until(ready):
    deadline = time.monotonic() + LIMIT
    while not ready():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class Watch(unittest.TestCase):
    def setUp(self):
        self.dir = temporary_directory(self, "tovrin-wine-watch-")
        self.board = self.dir / "board"
        shutil.copytree(DEMO, self.board)
        self.starts = 0
        # The board on a drive of its own, D:, as on a Windows machine.
        WINE.map_drive("d", self.dir)

    def fresh_board(self):
        shutil.rmtree(self.board)
        shutil.copytree(DEMO, self.board)

    def env(self):
        return dict(WINE.env, TOVRIN_WATCH_LOG=WINE.windows_path(self.dir / "runs.log"))

    def run_watch(self, *args, log=True):
        """The watcher run to its end, with TOVRIN_WATCH_LOG set or not;
        (status, standard output, standard error)."""
        env = self.env()
        if not log:
            del env["TOVRIN_WATCH_LOG"]
        done = run_command([WINE.loader, WATCH, *args], under_wine=True, stdin=subprocess.DEVNULL,
                           capture_output=True, env=env, timeout=LIMIT * 2)
        errors = done.stderr.decode(errors="replace")
        self.assertEqual(crash_marks(errors), [], errors)
        return done.returncode, done.stdout.decode(errors="replace"), errors

    def start(self, *args):
        """The watcher in a tmux pane, until stop(); each on a tmux server
        of its own, for a server just ended may not have let go of its
        socket yet. A watcher still running from a case before is ended."""
        if self.starts:
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        self.starts += 1
        self.socket = str(self.dir / f"tmux.{self.starts}.socket")
        (self.dir / "status").unlink(missing_ok=True)
        (self.dir / "stderr").write_text("")
        # The shell outlives the Ctrl-C (SIGINT) that wine passes on to the
        # watcher as the console's (see winelib.WinePane).
        command = (f"trap : INT; {WINE.shell_assignments()} TOVRIN_WATCH_LOG="
                   f"{shlex.quote(WINE.windows_path(self.dir / 'runs.log'))} {WINE.loader} {shlex.quote(WATCH)} "
                   + " ".join(shlex.quote(a) for a in args)
                   + f" 2> {shlex.quote(str(self.dir / 'stderr'))}; echo $? > "
                   f"{shlex.quote(str(self.dir / 'status.new'))}; mv {shlex.quote(str(self.dir / 'status.new'))} "
                   f"{shlex.quote(str(self.dir / 'status'))}; exec sleep 600")
        subprocess.run(["tmux", "-S", self.socket, "new-session", "-d", "-x", "80", "-y", "25",
                        "sh", "-c", command], check=True, timeout=30)
        self.addCleanup(subprocess.run, ["tmux", "-S", self.socket, "kill-server"],
                        stderr=subprocess.DEVNULL)
        # The cleanup names this start's server: a later start has its own.

    def stop(self):
        """Ctrl-C on the watcher's console; its status."""
        subprocess.run(["tmux", "-S", self.socket, "send-keys", "C-c"], check=True, timeout=30)
        self.assertTrue(wait_until(lambda: (self.dir / "status").exists()), self.messages())
        status = int((self.dir / "status").read_text())
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        return status

    def messages(self):
        return (self.dir / "stderr").read_text(errors="replace")

    def append(self, records, board=None):
        with open((board or self.board) / "CALLER", "ab") as log:
            log.write(b"".join(record(text) for text in records))

    def banner(self, name="10", board=None):
        path = (board or self.board) / "GEN" / name
        return path.read_bytes() if path.exists() else b""

    def log(self):
        path = self.dir / "runs.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def wait_for_watch(self):
        self.assertTrue(wait_until(lambda: "watching" in self.messages()),
                        f"watcher did not start:\n{self.messages()}")

    def test_new_call_rebuilds_the_banner_and_ctrl_c_ends_the_watch(self):
        for folder in FOLDERS:
            with self.subTest(folder):
                board = self.dir / folder
                if not board.exists():
                    shutil.copytree(DEMO, board)
                (self.dir / "runs.log").unlink(missing_ok=True)
                self.new_call_in(board)

    def new_call_in(self, board):
        reads = FileReads(self, board / "CALLER")
        # tovrin.exe beside tovrin-watch.exe, and the log TOVRIN.CFG names.
        self.start(WINE.windows_path(board))
        self.wait_for_watch()
        self.assertIn(f"tovrin-watch: watching {WINE.windows_path(board / 'CALLER')} for "
                      f"{WINE.windows_path(board)}\n", self.messages())
        # The run when the watch is up announces the demo's newest caller.
        self.assertTrue(wait_until(lambda: b"DANA WHITFIELD" in self.banner(board=board)),
                        self.messages())

        # The entry comes record by record; during the call the watcher
        # waits, and says so once for the call: after each record the test
        # waits until the watcher has read the log.
        for text in DEMO_NEXT_CALL[:3]:
            reads.forget()
            self.append([text], board)
            self.assertTrue(wait_until(lambda: "in progress" in self.messages()),
                            f"no wait for the call's end:\n{self.messages()}")
            self.assertTrue(reads.wait(LIMIT), "the watcher did not look at the log")
        self.assertEqual(self.messages().count("in progress"), 1, self.messages())
        self.assertIn(b"DANA WHITFIELD", self.banner(board=board))

        self.append(DEMO_NEXT_CALL[3:], board)
        self.assertTrue(wait_until(lambda: b"@X0EOLIVE MARCHETTI @X0Bfrom @X0ABANGOR, ME"
                                   in self.banner(board=board)),
                        f"banner not rebuilt:\n{self.banner(board=board).decode('latin-1')}"
                        f"\nwatcher said:\n{self.messages()}")
        self.assertIn(b"@X0F8:15 @X0FAM @X0Bto @X0F8:27 @X0FAM", self.banner(board=board))
        for name in ("20", "110"):
            self.assertTrue(wait_until(lambda: b"OLIVE MARCHETTI" in self.banner(name, board)),
                            name)
        # The run's line in the log comes once tovrin has ended: the break
        # then finds the watcher waiting.
        self.assertTrue(wait_until(lambda: "OLIVE" in self.log()), self.log())
        self.assertEqual(self.stop(), 0, self.messages())
        self.assertEqual(crash_marks(self.messages()), [])
        self.assertNotIn("status", self.messages())
        # One dated line per run: one when the watch came up, one after the
        # call, each with its call.
        runs = [line for line in self.log().splitlines() if "tovrin ended" in line]
        self.assertEqual(len(runs), 2, self.log())
        for line, caller in zip(runs, ["DANA WHITFIELD", "OLIVE MARCHETTI"]):
            self.assertRegex(line, "^" + DATED + "tovrin ended with status 0 in "
                             + re.escape(WINE.windows_path(board)) + r', for the call "[^"]*'
                             + caller)

    def test_what_keeps_tovrin_from_working_ends_the_watcher_with_the_check(self):
        log = (DEMO / "CALLER").read_bytes()
        cases = [
            ("a log path that leads nowhere", lambda: self.set_config_line(2, "C:\\PCB\\CALLER"),
             "problem: cannot open caller log C:\\PCB\\CALLER",
             "tovrin: cannot open caller log C:\\PCB\\CALLER"),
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
                    status, _, said = self.run_watch(*args, WINE.windows_path(self.board), "-", TOVRIN)
                    self.assertNotIn(b"12: U", self.banner())
                    if once and once_says:
                        self.assertEqual(status, 1, said)
                        self.assertIn(once_says, said)
                        continue
                    self.assertEqual(status, 2, said)
                    first = said.splitlines()[0]
                    self.assertTrue(first.startswith(
                        "tovrin-watch: stopped: tovrin cannot work in "
                        + WINE.windows_path(self.board) + " "), said)
                    self.assertIn(expected[len("problem: "):], first)
                    self.assertIn("tovrin-watch: " + expected, said)
                    self.assertIn("tovrin-watch: result: ", said)
                    self.assertNotIn("watching", said)
                    self.assertEqual(self.banner(), b"")

    def test_once_runs_tovrin_between_calls_only_and_quietly(self):
        # Without TOVRIN_WATCH_LOG tovrin's screen goes to NUL.
        self.append(DEMO_NEXT_CALL[:3])
        self.assertEqual(self.run_watch("--once", WINE.windows_path(self.board), log=False),
                         (0, "", ""))
        self.assertEqual(self.banner(), b"")
        self.append(DEMO_NEXT_CALL[3:])
        self.assertEqual(self.run_watch("--once", WINE.windows_path(self.board), log=False),
                         (0, "", ""))
        self.assertIn(b"OLIVE MARCHETTI", self.banner())
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["board"])

    def test_a_run_that_did_not_end_well_is_reported(self):
        # A status other than 0, and a line on standard error with status 0
        # (a missing template is shown on tovrin's screen and only its line
        # on standard error tells): both on the watcher's standard error and,
        # dated, in its log file.
        cases = [
            ("a status other than 0", lambda: (self.board / "GEN" / "10").unlink() or
             (self.board / "GEN" / "10").mkdir(),
             [r"tovrin ended with status [1-9]\d* in " + re.escape(WINE.windows_path(self.board))]),
            ("a line on standard error", lambda: (self.board / "GEN" / "20.TMP").unlink(),
             [r"tovrin ended with status 0 in " + re.escape(WINE.windows_path(self.board)),
              re.escape(r"  | tovrin: cannot open template GEN\20.TMP")]),
        ]
        for name, spoil, expected in cases:
            with self.subTest(name):
                self.fresh_board()
                (self.dir / "runs.log").unlink(missing_ok=True)
                self.start(WINE.windows_path(self.board), WINE.windows_path(self.board / "CALLER"), TOVRIN)
                self.wait_for_watch()
                # The first run's line: it has ended, and the board is the
                # test's to spoil.
                self.assertTrue(wait_until(lambda: "DANA WHITFIELD" in self.log()), self.log())
                spoil()
                self.append(DEMO_NEXT_CALL)
                for pattern in expected:
                    self.assertTrue(wait_until(lambda: re.search("tovrin-watch: " + pattern,
                                                                 self.messages())),
                                    f"no {pattern!r} on standard error:\n{self.messages()}")
                    self.assertRegex(self.log(), DATED + pattern)
                self.assertIn('for the call "12-20-26 (08:15)  OLIVE MARCHETTI', self.messages())
                self.assertEqual(self.stop(), 0, self.messages())

    def test_refuses_what_it_cannot_watch(self):
        nowhere = WINE.windows_path(self.dir / "PCB" / "CALLER")
        cases = [
            ([], "usage: tovrin-watch [--once] CONFIG_DIR [CALLER_LOG [TOVRIN]]"),
            ([WINE.windows_path(self.dir), "-", TOVRIN], "no TOVRIN.CFG in"),
            ([WINE.windows_path(self.board), nowhere, TOVRIN],
             f"{nowhere} is not the caller log of {WINE.windows_path(self.board)}\\TOVRIN.CFG, "
             "whose line 2 names "),
            ([WINE.windows_path(self.board), "-", WINE.windows_path(self.dir / "tovrin.exe")],
             "is not an executable"),
        ]
        for args, message in cases:
            with self.subTest(message):
                status, _, said = self.run_watch(*args)
                self.assertEqual(status, 2, said)
                self.assertIn(message, said)
                self.assertEqual(self.banner(), b"")
        status, usage, said = self.run_watch("--help")
        self.assertEqual((status, said), (0, ""))
        for word in ("Usage: tovrin-watch [--once] CONFIG_DIR [CALLER_LOG [TOVRIN]]",
                     "TOVRIN_WATCH_LOG", "TOVRIN_USER"):
            self.assertIn(word, usage)
        status, version, said = self.run_watch("--version")
        self.assertEqual((status, said), (0, ""))
        self.assertRegex(version, r"^tovrin-watch \d+\.\d+\.\d+\r?\n$")

    def test_a_log_it_cannot_write_stops_it_at_start(self):
        (self.dir / "a-folder").mkdir()
        for path in (self.dir / "no-such-folder" / "runs.log", self.dir / "a-folder"):
            for once in (False, True):
                with self.subTest(path.name, once=once):
                    env = dict(self.env(), TOVRIN_WATCH_LOG=WINE.windows_path(path))
                    args = ["--once"] if once else []
                    done = run_command([WINE.loader, WATCH, *args, WINE.windows_path(self.board)],
                                       under_wine=True, stdin=subprocess.DEVNULL,
                                       capture_output=True, env=env, timeout=LIMIT * 2)
                    said = done.stderr.decode(errors="replace")
                    self.assertEqual(done.returncode, 2, said)
                    self.assertTrue(said.startswith(
                        f"tovrin-watch: stopped: the watcher's log {WINE.windows_path(path)} "
                        "(TOVRIN_WATCH_LOG) cannot be written: "), said)
                    self.assertEqual(said.count("\n"), 1, said)
                    self.assertEqual(self.banner(), b"")

    def test_it_follows_a_new_line_2_of_tovrin_cfg(self):
        self.start(WINE.windows_path(self.board))
        self.wait_for_watch()
        self.assertTrue(wait_until(lambda: "DANA WHITFIELD" in self.log()), self.log())
        second = self.board / "CALLER2"
        second.write_bytes((DEMO / "CALLER").read_bytes())
        self.set_config_line(2, "CALLER2")
        said = (f"tovrin-watch: TOVRIN.CFG changed: watching {WINE.windows_path(second)}, the "
                f"caller log its line 2 now names, for {WINE.windows_path(self.board)}\n")
        self.assertTrue(wait_until(lambda: said in self.messages()), self.messages())
        with open(self.board / "CALLER", "ab") as old:
            old.write(b"".join(record(t.replace("OLIVE MARCHETTI", "WRONG LOG"))
                               for t in DEMO_NEXT_CALL))
        with open(second, "ab") as new:
            new.write(b"".join(record(t) for t in DEMO_NEXT_CALL))
        self.assertTrue(wait_until(lambda: b"OLIVE MARCHETTI" in self.banner("110")),
                        self.messages())
        self.assertNotIn(b"WRONG LOG", self.banner())
        # A TOVRIN.CFG that no longer checks stops it, as at start.
        self.set_config_line(2, "C:\\PCB\\CALLER")
        self.assertTrue(wait_until(lambda: (self.dir / "status").exists()), self.messages())
        self.assertEqual((self.dir / "status").read_text().strip(), "2", self.messages())
        self.assertIn("tovrin-watch: stopped: TOVRIN.CFG changed, and tovrin cannot work in "
                      + WINE.windows_path(self.board), self.messages())

    def set_config_line(self, number, text):
        path = self.board / "TOVRIN.CFG"
        lines = path.read_bytes().split(b"\r\n")
        lines[number - 1] = text.encode("ascii")
        path.with_name("TOVRIN.NEW").write_bytes(b"\r\n".join(lines))
        os.replace(path.with_name("TOVRIN.NEW"), path)


if __name__ == "__main__":
    WATCH, TOVRIN, DEMO, PREFIX = sys.argv[1:5]
    skip_unless([WATCH, TOVRIN], tools=["tmux"])
    WATCH = str(pathlib.Path(WATCH).resolve())
    TOVRIN = windows_path(TOVRIN)  # as the watcher takes it
    DEMO = pathlib.Path(DEMO)
    unittest.main(argv=sys.argv[:1], verbosity=2)
