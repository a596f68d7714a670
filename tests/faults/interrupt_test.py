#!/usr/bin/env python3
"""Ctrl-Break (SIGINT) during a rebuild and during the setup's dialog, both
programs on a pseudo-terminal: the run ends with status 255 after a caret, a
C and a line end, the terminal's settings are given back as they were, and
every file is whole.

During a rebuild the break is taken at the next output, the name shown once
its file is rebuilt: the file being rebuilt when the break came is finished,
the ones after it keep their old bytes. To break in exactly that moment, the
run is stopped (SIGSTOP) at a random moment; if it holds a temporary file
open, SIGINT is sent before it goes on (SIGCONT), else it goes on unbroken.

The moments of the stops are random; a failure's report gives the seed, and
TOVRIN_FAULTS_SEED=<seed> makes the same choices again.

Usage: interrupt_test.py TOVRIN TOVRIN_SETUP   (TOVRIN_FAULTS_SCALE=N: N times the breaks)
"""

import os
import signal
import subprocess
import sys
import termios
import threading
import time
import unittest

import faultlib as f

BREAKS = 10 * f.SCALE
NAMES = [f"SEC{k:02d}" for k in range(1, 31)]


class Terminal:
    """A pseudo-terminal for one run; what the program writes is collected."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.settings = termios.tcgetattr(self.slave)
        self.output = b""
        self.mark = 0  # what came before the last keys sent
        self.proc = None
        self.reader = None

    def start(self, command, cwd):
        self.proc = subprocess.Popen(command, cwd=cwd, stdin=self.slave, stdout=self.slave,
                                     stderr=subprocess.DEVNULL, start_new_session=True,
                                     env=f.program_environment(None))
        os.close(self.slave)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:  # EIO: the program has ended and closed the terminal
                return
            if not data:
                return
            self.output += data

    def wait_for(self, text):
        """Waits until `text` shows, written after the last keys sent."""
        deadline = time.monotonic() + f.HANG_GUARD_SECONDS
        while text not in self.output[self.mark:]:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"no {text!r} on the terminal: {self.output[-300:]!r}")
            time.sleep(0.002)

    def send(self, keys):
        self.mark = len(self.output)
        os.write(self.master, keys)

    def finish(self):
        status = self.proc.wait(timeout=f.HANG_GUARD_SECONDS)
        self.reader.join(timeout=f.HANG_GUARD_SECONDS)
        restored = termios.tcgetattr(self.master) == self.settings
        os.close(self.master)
        return status, restored


def stopped(pid):
    """Waits until SIGSTOP has taken hold of `pid`; False if it has ended."""
    while True:
        with open(f"/proc/{pid}/stat") as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        if state in "TZX":
            return state == "T"
        time.sleep(0.0001)


def file_being_rebuilt(pid, gen, inodes):
    """The security file whose temporary file `pid` holds open, or None.
    `inodes` are the security files' inodes from before the run. A named
    temporary file tells its target by its name. One made without a name
    shows as a deleted entry of the security directory, and keeps showing so
    after it was linked and renamed into place: if a security file is that
    inode already, it is the one; else the files are rebuilt in order, each
    renamed into place as a new inode, and the one under way is the first
    still on its old inode."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
            name = os.path.basename(target)
            if f.TEMPORARY_MARK in name:
                return name[1:name.index(f.TEMPORARY_MARK)]
            if (os.path.dirname(target) == os.path.realpath(gen)
                    and name.endswith(" (deleted)")):
                inode = os.stat(f"/proc/{pid}/fd/{fd}").st_ino
                now = {n: (gen / n).stat().st_ino for n in inodes}
                placed = [n for n in inodes if now[n] == inode]
                return placed[0] if placed else next(n for n in inodes if now[n] == inodes[n])
    except FileNotFoundError:
        pass
    return None


class Interrupt(unittest.TestCase):
    def setUp(self):
        self.rng = f.random_for(self)
        big = {n: bytes([65 + k % 26]) * (2000 + 300 * k) for k, n in enumerate(NAMES)}
        self.board = f.Board(names=NAMES, templates=big)
        self.addCleanup(self.board.close)

    def new_files(self):
        """The new bytes of every file for each of two callers, the two logs,
        and a span of time that covers a whole run."""
        board = self.board
        logs, new = board.two_callers()
        started = time.monotonic()
        self.assertEqual(board.run(board.tovrin)[0], 0)
        return logs, new, (time.monotonic() - started) * 1.5

    def break_rebuilds(self, wanted, send_break):
        """Runs tovrin on a terminal, stopping each run at a random moment,
        until `wanted` stops found it rebuilding a file; there `send_break`
        breaks it. Checks every run; returns (breaks, runs)."""
        board = self.board
        logs, new, longest = self.new_files()
        breaks = attempts = 0
        while breaks < wanted and attempts < 100 * wanted:
            attempts += 1
            caller = attempts % 2
            (board.dir / "CALLER").write_bytes(logs[caller])
            before = {n: (board.gen / n).read_bytes() for n in NAMES}
            inodes = {n: (board.gen / n).stat().st_ino for n in NAMES}
            terminal = Terminal()
            terminal.start([str(board.tovrin)], board.dir)
            time.sleep(self.rng.uniform(0, longest))
            pid = terminal.proc.pid
            os.kill(pid, signal.SIGSTOP)
            busy = file_being_rebuilt(pid, board.gen, inodes) if stopped(pid) else None
            if busy:
                send_break(terminal)
            os.kill(pid, signal.SIGCONT)
            status, restored = terminal.finish()
            self.assertTrue(restored, "the terminal's settings are given back")
            self.assertEqual(board.temporary_files(), [])
            if not busy:
                self.assertEqual(status, 0)
                continue
            breaks += 1
            with self.subTest(attempt=attempts, rebuilding=busy):
                self.assertEqual(status, 255)
                self.assertIn(b"^C", terminal.output)
                # The files of a run are put in place together, and the break
                # is taken at the first name shown after them: the file under
                # way and those before it are new, and so may be some after
                # it, up to a point from which on the files are old.
                last = NAMES.index(busy)
                now = [(board.gen / name).read_bytes() for name in NAMES]
                split = last + 1
                while split < len(NAMES) and now[split] == new[caller][NAMES[split]]:
                    split += 1
                for k, name in enumerate(NAMES):
                    want = new[caller][name] if k < split else before[name]
                    self.assertEqual(now[k], want, name)
        self.assertEqual(breaks, wanted, "too few stops landed inside a rebuild")
        return breaks, attempts

    def test_break_during_rebuild(self):
        breaks, runs = self.break_rebuilds(
            BREAKS, lambda terminal: os.kill(terminal.proc.pid, signal.SIGINT))
        f.figures(f"SIGINT, rebuild of 30 files on a terminal (seed {f.SEED}): {breaks} breaks "
                  f"inside a rebuild in {runs} runs, every file whole")

    # The updater reads no keys; its terminal in raw mode makes Ctrl-C a
    # byte rather than SIGINT, which the console looks for at each output.
    def test_ctrl_c_key_during_rebuild(self):
        breaks, runs = self.break_rebuilds(BREAKS // 2, lambda terminal: terminal.send(b"\x03"))
        f.figures(f"Ctrl-C typed during a rebuild of 30 files (seed {f.SEED}): {breaks} breaks "
                  f"inside a rebuild in {runs} runs, every file whole")

    def test_break_in_setup_dialog(self):
        board = self.board
        # (what the setup shows, the keys that answer it)
        manual = [(b"name of your caller file", b"CALLER\r"),
                  (b"security files are located.", b"GEN\r"),
                  (b"multi-node system ?", b"n\r"),
                  (b"Enter the security file names", b"10\r"),
                  (b"2", b"*\r"),  # the prompt for the second name
                  (b"Z to exit ?>", b"A"),
                  (b"Color Attribute <1-15> ?", b"4\r")]
        board_import = [(b"Enter the path of your", b"\r")]
        old = board.config_bytes
        runs = 0
        for args, dialog in (([], manual), (["a"], board_import)):
            for stage in range(len(dialog)):
                for how in ("Ctrl-C key", "SIGINT"):
                    with self.subTest(args=args, stage=dialog[stage][0], how=how):
                        runs += 1
                        terminal = Terminal()
                        terminal.start([str(board.setup), *args], board.dir)
                        for shown, keys in dialog[:stage]:
                            terminal.wait_for(shown)
                            terminal.send(keys)
                        terminal.wait_for(dialog[stage][0])
                        if how == "SIGINT":
                            os.kill(terminal.proc.pid, signal.SIGINT)
                        else:
                            terminal.send(b"\x03")
                        status, restored = terminal.finish()
                        self.assertEqual(status, 255)
                        self.assertTrue(restored, "the terminal's settings are given back")
                        self.assertIn(b"^C", terminal.output)
                        self.assertEqual((board.dir / "TOVRIN.CFG").read_bytes(), old)
                        self.assertEqual(board.temporary_files(), [])
        f.figures(f"SIGINT and Ctrl-C in the setup's dialog: {runs} breaks, TOVRIN.CFG kept")


if __name__ == "__main__":
    f.main(sys.argv)
