#!/usr/bin/env python3
"""SIGKILL at random moments of runs: of tovrin over 30 security files, and
of tovrin-setup while it writes TOVRIN.CFG. After every kill each security
file holds its bytes from before the run or the whole new ones, and so does
TOVRIN.CFG. A killed process cannot tidy up: temporary files it leaves are
counted (and removed before the next run), never mistaken for the files.
SIGTERM at random moments of the rebuild: the same, and the program removes
its temporary file before it goes.

Usage: kill_test.py TOVRIN TOVRIN_SETUP   (TOVRIN_FAULTS_SCALE=N: N times the kills)
"""

import random
import signal
import subprocess
import sys
import time
import unittest

import faultlib as f

KILLS = 300 * f.SCALE
TERMS = 100 * f.SCALE
SETUP_KILLS = 100 * f.SCALE
MIDDLE_KILLS = 10
NAMES = [f"SEC{k:02d}" for k in range(1, 31)]


def templates(rng):
    """Templates of every size up to 12 blocks, some ending a block in 1Ah."""
    out = {}
    for name in NAMES:
        size = rng.randrange(0, 6000)
        data = bytes(rng.randrange(32, 127) for _ in range(size))
        if size and rng.random() < 0.3:
            data = data[:-1] + b"\x1a"
        out[name] = data
    return out


class Kill(unittest.TestCase):
    def setUp(self):
        self.seed = int(time.time())
        self.rng = random.Random(self.seed)
        self.board = f.Board(names=NAMES, templates=templates(self.rng))
        self.addCleanup(self.board.close)

    def kill_at_random(self, command, longest, keys=b"", how=signal.SIGKILL):
        proc = subprocess.Popen(command, cwd=self.board.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=f.program_environment(None))
        proc.stdin.write(keys)
        proc.stdin.close()
        time.sleep(self.rng.uniform(0, longest))
        proc.send_signal(how)
        return proc.wait(timeout=f.HANG_GUARD_SECONDS)

    def longest_run(self, command, keys=b""):
        """How long a whole run takes here, the range the kills fall into."""
        started = time.monotonic()
        for _ in range(5):
            done = subprocess.run(command, cwd=self.board.dir, input=keys,
                                  stdout=subprocess.DEVNULL, timeout=f.HANG_GUARD_SECONDS)
            self.assertEqual(done.returncode, 0)
        return (time.monotonic() - started) / 5 * 1.2

    def break_rebuilds_at_random(self, how, breaks):
        """Ends runs over 30 files with `how` at random moments; returns the
        figures (breaks, finished, untouched, partly, cut, lost, left behind)."""
        board = self.board
        logs, new = board.two_callers()
        longest = self.longest_run([str(board.tovrin)])

        # The breaks must land inside the rebuild, or they prove nothing: go
        # on past `breaks` until some have, within a bound.
        finished = untouched = partly = cut = lost = left_behind = done = 0
        while done < breaks or (partly < MIDDLE_KILLS and done < 3 * breaks):
            caller = done % 2
            (board.dir / "CALLER").write_bytes(logs[caller])
            before = {n: (board.gen / n).read_bytes() for n in NAMES}
            status = self.kill_at_random([str(board.tovrin)], longest, how=how)
            changed = 0
            for name in NAMES:
                if not (board.gen / name).exists():
                    lost += 1
                    self.fail(f"break {done}: {name} is gone")
                now = (board.gen / name).read_bytes()
                if now not in (before[name], new[caller][name]):
                    cut += 1
                    self.fail(f"break {done}: {name} holds neither its old nor its new bytes")
                changed += now != before[name]
            for leftover in board.temporary_files():
                left_behind += 1
                (board.dir / leftover).unlink()
            finished += status == 0
            untouched += status != 0 and changed == 0
            partly += status != 0 and 0 < changed
            done += 1
        self.assertEqual((cut, lost), (0, 0))
        self.assertGreaterEqual(partly, MIDDLE_KILLS, "no break landed inside the rebuild")
        return done, finished, untouched, partly, cut, lost, left_behind

    def test_rebuild_killed_at_random(self):
        kills, finished, untouched, partly, cut, lost, left = self.break_rebuilds_at_random(
            signal.SIGKILL, KILLS)
        f.figures(f"SIGKILL, rebuild of 30 files (seed {self.seed}): {kills} kills "
                  f"({finished} after the run ended, {untouched} before any file changed, "
                  f"{partly} in the middle), {cut} files cut or mixed, {lost} lost, "
                  f"{left} temporary files left by killed runs")

    def test_rebuild_terminated_at_random(self):
        terms, finished, _, partly, cut, lost, left = self.break_rebuilds_at_random(
            signal.SIGTERM, TERMS)
        f.figures(f"SIGTERM, rebuild of 30 files (seed {self.seed}): {terms} signals "
                  f"({finished} after the run ended, {partly} in the middle), {cut} files cut "
                  f"or mixed, {lost} lost, {left} temporary files left")
        self.assertEqual(left, 0, "a run ended by SIGTERM left its temporary file")

    def test_setup_killed_at_random(self):
        board = self.board
        keys = [b"CALLER\nGEN\nn\n10\n*\nZ", b"CALLER1\nGEN\ny\n20\n110\n*\nB9\nZ"]
        new = []
        for script in keys:
            status, _ = board.run(board.setup, keys=script)
            self.assertEqual(status, 0)
            new.append((board.dir / "TOVRIN.CFG").read_bytes())
        longest = self.longest_run([str(board.setup)], keys[0])

        cut = left_behind = 0
        for kill in range(SETUP_KILLS):
            before = (board.dir / "TOVRIN.CFG").read_bytes()
            self.kill_at_random([str(board.setup)], longest, keys[kill % 2])
            if not (board.dir / "TOVRIN.CFG").exists():
                self.fail(f"kill {kill}: TOVRIN.CFG is gone")
            now = (board.dir / "TOVRIN.CFG").read_bytes()
            if now not in (before, new[kill % 2]):
                cut += 1
            for leftover in board.temporary_files():
                left_behind += 1
                (board.dir / leftover).unlink()
        f.figures(f"SIGKILL, tovrin-setup: {SETUP_KILLS} kills, {cut} TOVRIN.CFG cut or mixed, "
                  f"{left_behind} temporary files left by killed runs")
        self.assertEqual(cut, 0)


if __name__ == "__main__":
    unittest.main(argv=f.configure(sys.argv), verbosity=2)
