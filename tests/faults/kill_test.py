#!/usr/bin/env python3
"""SIGKILL at random moments of runs: of tovrin over 30 security files, and
of tovrin-setup while it writes TOVRIN.CFG. After every kill each security
file holds its bytes from before the run or the whole new ones, and so does
TOVRIN.CFG. A killed process cannot tidy up; the next run removes what it
left, so after the kills one whole run leaves no temporary file at all. The
same on a file system without unnamed files, where every temporary file has
its name from birth.
SIGTERM at random moments of the rebuild: the same, and the program removes
its temporary file before it goes.

The templates and the moments of the kills (as fractions of a whole run's
time here, gathered where a rebuild's files change) are random; a
failure's report gives the seed, and TOVRIN_FAULTS_SEED=<seed> makes the
same choices again.

Usage: kill_test.py TOVRIN TOVRIN_SETUP   (TOVRIN_FAULTS_SCALE=N: N times the kills)
"""

import signal
import subprocess
import sys
import time
import unittest

import faultlib as f

KILLS = 300 * f.SCALE
NAMED_KILLS = 100 * f.SCALE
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
        self.rng = f.random_for(self)
        self.board = f.Board(names=NAMES, templates=templates(self.rng))
        self.addCleanup(self.board.close)

    def break_off(self, command, moment, keys=b"", how=signal.SIGKILL, env=None):
        """Starts `command`, and sends it `how` `moment` seconds later."""
        proc = subprocess.Popen(command, cwd=self.board.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=f.broken_off_environment(env))
        proc.stdin.write(keys)
        proc.stdin.close()
        time.sleep(moment)
        proc.send_signal(how)
        return proc.wait(timeout=f.HANG_GUARD_SECONDS)

    def longest_run(self, command, keys=b"", env=None):
        """How long a whole run takes here, the range the kills fall into."""
        started = time.monotonic()
        for _ in range(5):
            done = subprocess.run(command, cwd=self.board.dir, input=keys,
                                  stdout=subprocess.DEVNULL, timeout=f.HANG_GUARD_SECONDS,
                                  env=f.program_environment(env))
            self.assertEqual(done.returncode, 0)
        return (time.monotonic() - started) / 5 * 1.2

    def break_rebuilds_at_random(self, how, breaks, env=None):
        """Ends runs over 30 files with `how` at random moments, then makes
        one whole run; returns the figures as a dict: breaks, finished,
        untouched, partly, cut, lost, left (temporary files that a break
        left), most (the most there were at once), after (those still there
        after the whole run)."""
        board = self.board
        logs, new = board.two_callers()
        # A run on a host with faults is one of the program with the injector.
        tovrin = board.tovrin if env is None else board.tovrin_faults
        longest = self.longest_run([str(tovrin)], env=env)

        # The breaks must land inside the rebuild, or they prove nothing: go
        # on past `breaks` until some have, within a bound. The moment of a
        # break is drawn around `centre`, at first anywhere up to `longest`.
        # The files change only near a run's end, while it puts them in
        # place, and a loaded machine makes runs slower or faster than the
        # ones timed: a break that came before any file changed moves the
        # centre later, and one that came after the run ended moves it
        # earlier, so the breaks gather where the files change.
        centre, spread = longest / 2, 1.0
        n = dict(breaks=0, finished=0, untouched=0, partly=0, cut=0, lost=0, left=0, most=0)
        seen = set()
        while n["breaks"] < breaks or (n["partly"] < MIDDLE_KILLS and n["breaks"] < 3 * breaks):
            caller = n["breaks"] % 2
            (board.dir / "CALLER").write_bytes(logs[caller])
            before = {name: (board.gen / name).read_bytes() for name in NAMES}
            moment = centre * self.rng.uniform(1 - spread, 1 + spread)
            status = self.break_off([str(tovrin)], moment, how=how, env=env)
            changed = 0
            for name in NAMES:
                if not (board.gen / name).exists():
                    n["lost"] += 1
                    self.fail(f"break {n['breaks']}: {name} is gone")
                now = (board.gen / name).read_bytes()
                if now not in (before[name], new[caller][name]):
                    n["cut"] += 1
                    self.fail(f"break {n['breaks']}: {name} holds neither its old nor its new "
                              "bytes")
                changed += now != before[name]
            # What a break leaves stays for a later run to remove, once it
            # is old enough: made so at once.
            leftovers = set(board.temporary_files())
            n["left"] += len(leftovers - seen)
            n["most"] = max(n["most"], len(leftovers))
            seen = leftovers
            board.age_temporary_files()
            n["finished"] += status == 0
            n["untouched"] += status != 0 and changed == 0
            n["partly"] += status != 0 and 0 < changed
            n["breaks"] += 1
            if status == 0:
                centre /= 1.1
            elif changed == 0:
                centre *= 1.1
            spread = max(0.25, spread * 0.95)
        status, out = board.run(tovrin, env=env)
        self.assertEqual(status, 0, out)
        n["after"] = len(board.temporary_files())
        self.assertEqual((n["cut"], n["lost"]), (0, 0))
        self.assertGreaterEqual(n["partly"], MIDDLE_KILLS, "no break landed inside the rebuild")
        return n

    def check_killed_at_random(self, kills, what, env=None, most_at_once=1):
        n = self.break_rebuilds_at_random(signal.SIGKILL, kills, env)
        f.figures(f"SIGKILL, rebuild of 30 files{what} (seed {f.SEED}): {n['breaks']} kills "
                  f"({n['finished']} after the run ended, {n['untouched']} before any file "
                  f"changed, {n['partly']} in the middle), {n['cut']} files cut or mixed, "
                  f"{n['lost']} lost, {n['left']} temporary files left by killed runs (at most "
                  f"{n['most']} at once), {n['after']} left after one whole run")
        self.assertEqual(n["after"], 0, "a whole run left temporary files of killed runs")
        # Each run removes what the killed ones before it left.
        self.assertLessEqual(n["most"], most_at_once)
        return n

    def test_rebuild_killed_at_random(self):
        self.check_killed_at_random(KILLS, "")

    def test_rebuild_killed_at_random_without_unnamed_files(self):
        # A run's files are all written before any is renamed into place:
        # named from birth, a kill leaves as many as the run had begun.
        n = self.check_killed_at_random(NAMED_KILLS, " with named temporary files",
                                        f.host_faults(no_tmpfile="1"), most_at_once=len(NAMES))
        # The named files are really there to be removed.
        self.assertGreater(n["left"], 0, "no kill left a named temporary file")

    def check_terminated_at_random(self, what, env=None):
        n = self.break_rebuilds_at_random(signal.SIGTERM, TERMS, env)
        f.figures(f"SIGTERM, rebuild of 30 files{what} (seed {f.SEED}): {n['breaks']} signals "
                  f"({n['finished']} after the run ended, {n['partly']} in the middle), "
                  f"{n['cut']} files cut or mixed, {n['lost']} lost, {n['left']} temporary "
                  "files left")
        self.assertEqual(n["left"], 0, "a run ended by SIGTERM left its temporary file")

    def test_rebuild_terminated_at_random(self):
        self.check_terminated_at_random("")

    def test_rebuild_terminated_at_random_without_unnamed_files(self):
        self.check_terminated_at_random(" with named temporary files",
                                        f.host_faults(no_tmpfile="1"))

    def test_setup_killed_at_random(self):
        board = self.board
        keys = [b"CALLER\nGEN\nn\n10\n*\nZ", b"CALLER1\nGEN\ny\n20\n110\n*\nB9\nZ"]
        new = []
        for script in keys:
            status, _ = board.run(board.setup, keys=script)
            self.assertEqual(status, 0)
            new.append((board.dir / "TOVRIN.CFG").read_bytes())
        longest = self.longest_run([str(board.setup)], keys[0])

        cut = left_behind = most = 0
        seen = set()
        for kill in range(SETUP_KILLS):
            before = (board.dir / "TOVRIN.CFG").read_bytes()
            self.break_off([str(board.setup)], self.rng.uniform(0, longest), keys[kill % 2])
            if not (board.dir / "TOVRIN.CFG").exists():
                self.fail(f"kill {kill}: TOVRIN.CFG is gone")
            now = (board.dir / "TOVRIN.CFG").read_bytes()
            if now not in (before, new[kill % 2]):
                cut += 1
            # What a kill leaves stays for a later run to remove, once it is
            # old enough: made so at once.
            leftovers = set(board.temporary_files())
            left_behind += len(leftovers - seen)
            most = max(most, len(leftovers))
            seen = leftovers
            board.age_temporary_files()
        status, _ = board.run(board.setup, keys=keys[0])
        self.assertEqual(status, 0)
        after = len(board.temporary_files())
        f.figures(f"SIGKILL, tovrin-setup (seed {f.SEED}): {SETUP_KILLS} kills, {cut} TOVRIN.CFG "
                  f"cut or mixed, {left_behind} temporary files left by killed runs (at most "
                  f"{most} at once), {after} left after one whole run")
        self.assertEqual((cut, after), (0, 0))
        self.assertLessEqual(most, 1)


if __name__ == "__main__":
    f.main(sys.argv)
