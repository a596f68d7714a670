#!/usr/bin/env python3
"""Two nodes that rewrite the same security files in place, readers that
read them all the while, and a node killed again and again; on tmpfs and on
ext4 and btrfs loop images.

Two writers: every security file has a second name (a hard link from a
second conference), so every run rewrites it in place. Two nodes, each
with its own configuration and caller log, start at once, pair after pair.
After every pair each file must hold one node's whole content (never a mix
of the two, never a NUL where one run cut the file and the other grew it
again), both runs must have ended with status 0, and no temporary is left.
Meanwhile a reader reads every file over and over, first while one node
runs alone, then while both run: a reader that takes no lock may see part
of a rewrite in place, as with the host's own rewrite, so its bad reads
are counted for the figures, not held against the run.

The kill loop: one node over three security files, killed with SIGKILL at a
random moment of each run, its temporaries named from birth (as on a file
system without unnamed files) and, apart, unnamed, nothing aged by hand.
The temporaries that killed runs leave must never stop a later run: no run
may end with a status of its own other than 0, and one whole run at the end
leaves no temporary.

Needs root for the mounts and loop devices (each file system skips, saying
so, without them); mkfs.ext4 and mkfs.btrfs come from the packages that
tests/run.sh installs. TOVRIN_WRITERS_SCALE=N runs N times the pairs and
kills, for the figures.

Usage: writers_test.py TOVRIN
"""

import contextlib
import multiprocessing
import os
import pathlib
import random
import signal
import subprocess
import tempfile
import time
import unittest

import durablib as d

SCALE = max(1, int(os.environ.get("TOVRIN_WRITERS_SCALE", "1")))
PAIRS = 1000 * SCALE
ALONE = 200 * SCALE
KILLS = 400 * SCALE
NAMES = [f"S{k:02d}" for k in range(1, 21)]
# Templates of a few bytes to several pages, so that the two runs' rewrites
# of one file overlap in every step.
TEMPLATES = {f"{name}.TMP": d.template_for(name, 40 + 1500 * k) for k, name in enumerate(NAMES)}
KILL_NAMES = ["10", "20", "110"]
IMAGE_BYTES = 320 * 1024 * 1024
FILE_SYSTEMS = {
    "ext4": ["mkfs.ext4", "-q", "-F"],
    "btrfs": ["mkfs.btrfs", "-q", "-f"],
}
SEED = int(os.environ.get("TOVRIN_FAULTS_SEED", "") or time.time())


@contextlib.contextmanager
def file_system(kind):
    """A fresh, empty file system of `kind`, mounted: its mount point."""
    with tempfile.TemporaryDirectory(prefix=f"tovrin-writers-{kind}-") as work:
        mount_point = pathlib.Path(work) / "mnt"
        mount_point.mkdir()
        if kind == "tmpfs":
            with d.mounted("tmpfs", mount_point, ["size=256m"], kind="tmpfs"):
                yield mount_point
            return
        image = pathlib.Path(work) / "disk.img"
        with open(image, "wb") as disk:
            disk.truncate(IMAGE_BYTES)
        d.command(*FILE_SYSTEMS[kind], image)
        with d.loop_device(image) as device:
            with d.mounted(device, mount_point):
                yield mount_point


def holds_nul(data, choices):
    return b"\0" in data and all(b"\0" not in c for c in choices)


def read_all_the_while(paths, choices, phase, counts, stop):
    """The reader: reads every file over and over until `stop`; counts,
    for the phase in force (`phase`: 0 one writer, 1 two, else idle),
    reads, bad reads (neither node's content nor the old one, whole) and
    bad reads that hold a NUL."""
    while not stop.is_set():
        now = phase.value
        if now not in (0, 1):
            time.sleep(0.001)
            continue
        for path in paths:
            try:
                data = path.read_bytes()
            except OSError:
                continue
            counts[3 * now] += 1
            if data not in choices[path.name]:
                counts[3 * now + 1] += 1
                counts[3 * now + 2] += holds_nul(data, choices[path.name])


class WritersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tovrin = d.public_tovrin(cls) if os.geteuid() == 0 else pathlib.Path(d.TOVRIN)

    def need_file_system(self, kind):
        d.require_root(f"a {kind} mount")
        if kind != "tmpfs":
            d.require_loop_devices()
            d.require_programs(FILE_SYSTEMS[kind][0], "losetup", "mount")

    # --- two writers ----------------------------------------------------

    def nodes(self, root):
        """The board on `root` with two nodes: their directories, and the
        whole content each node's run gives every file."""
        board = d.Board(root / "board", NAMES, TEMPLATES)
        conference = board.dir / "CONF2"
        conference.mkdir()
        callers = [("DANA WHITFIELD", "ASHEVILLE, NC", "21:04", "21:23"),
                   ("LEE PARK", "ROCHESTER, NY", "09:00", "09:31")]
        nodes, new = [], []
        for number, (name, city, logon, logoff) in enumerate(callers, 1):
            node = board.dir / f"NODE{number}"
            node.mkdir()
            log = d.caller_log("*", f"12-19-26 ({logon}) ({number})  {name} (28800E) (G) {city}",
                               "      Caller Number: 48,205",
                               f"12-19-26 ({logoff}) ({number})  {name} Off Normally", "*")
            (board.dir / f"CALLER{number}").write_bytes(log)
            (node / "TOVRIN.CFG").write_bytes(d.text_file(
                "..\\GEN", f"..\\CALLER{number}", d.file_list(NAMES), "Y", d.COLOURS))
            nodes.append(node)
            run = d.run_tovrin(self.tovrin, node)
            self.assertEqual(run.status, 0, run)
            new.append({n: (board.gen / n).read_bytes() for n in NAMES})
            self.assertIn(name.encode(), new[-1][NAMES[0]])
        for name in NAMES:
            os.link(board.gen / name, conference / name)
        run = d.run_tovrin(self.tovrin, nodes[0])
        self.assertEqual(len(run.in_place_lines()), 1, f"every file is rewritten in place\n{run}")
        return board, nodes, new

    def start(self, node):
        return subprocess.Popen([str(self.tovrin)], cwd=node, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def two_writers(self, kind):
        self.need_file_system(kind)
        with file_system(kind) as root:
            board, nodes, new = self.nodes(root)
            paths = [board.gen / n for n in NAMES]
            choices = {n: (new[0][n], new[1][n]) for n in NAMES}
            phase = multiprocessing.Value("i", 2)
            counts = multiprocessing.Array("l", 6)
            stop = multiprocessing.Event()
            reader = multiprocessing.Process(target=read_all_the_while,
                                             args=(paths, choices, phase, counts, stop))
            reader.start()
            self.addCleanup(lambda: (stop.set(), reader.join()))
            problems = []
            failed = 0

            def ended(run, what):
                nonlocal failed
                out, err = run.communicate(timeout=d.HANG_GUARD_SECONDS)
                if run.returncode != 0 or d.COURTESY not in out.decode("latin-1"):
                    failed += 1
                    problems.append(f"{what}: a run ended with {run.returncode}: "
                                    f"{err.decode(errors='replace')[-300:]}")

            phase.value = 0
            for k in range(ALONE):
                ended(self.start(nodes[k % 2]), f"alone {k}")
            phase.value = 1
            bad_files = 0
            for pair in range(PAIRS):
                runs = [self.start(node) for node in nodes]
                for run in runs:
                    ended(run, f"pair {pair}")
                for name in NAMES:
                    now = (board.gen / name).read_bytes()
                    if now not in choices[name]:
                        bad_files += 1
                        problems.append(f"pair {pair}: {name} holds neither node's whole "
                                        f"content ({len(now)} bytes"
                                        f"{', a NUL' if holds_nul(now, choices[name]) else ''})")
                        (board.gen / name).write_bytes(new[0][name])
                left = board.temporary_files()
                problems += [f"pair {pair}: {leftover} left behind" for leftover in left]
            phase.value = 2
            stop.set()
            reader.join()
            (reads1, bad1, nul1, reads2, bad2, nul2) = counts[:]
        d.figures(f"{kind}: two nodes rewriting {len(NAMES)} files in place: {PAIRS} pairs, "
                  f"{bad_files} bad final files, {failed} runs failed; reads with one writer "
                  f"{reads1} ({bad1} bad, {nul1} with NUL), with two {reads2} ({bad2} bad, "
                  f"{nul2} with NUL)")
        self.assertEqual(problems[:10], [])
        # The reads are figures, not a verdict: a reader that takes no lock
        # may see part of a rewrite in place, and even a NUL where the
        # kernel grows a file under it (seen on ext4 and btrfs with one
        # writer).
        self.assertGreater(reads2, 0, "the reader read nothing while both nodes ran")

    def test_two_writers_in_place_on_tmpfs(self):
        self.two_writers("tmpfs")

    def test_two_writers_in_place_on_ext4(self):
        self.two_writers("ext4")

    def test_two_writers_in_place_on_btrfs(self):
        self.two_writers("btrfs")

    # --- the kill loop --------------------------------------------------

    def kill_loop(self, kind, named):
        self.need_file_system(kind)
        # Named temporaries: tovrin with the fault injector, on a host
        # without unnamed files.
        tovrin = d.public_tovrin(self, with_faults=True) if named else self.tovrin
        env = {"TOVRIN_FAULT_NO_TMPFILE": "1"} if named else {}
        rng = random.Random(f"{SEED}:{kind}:{named}")
        with file_system(kind) as root:
            board = d.Board(root / "board", KILL_NAMES)
            started = time.monotonic()
            for _ in range(5):
                run = board.run(tovrin, env=env)
                self.assertEqual(run.status, 0, run)
            longest = (time.monotonic() - started) / 5 * 1.2
            statuses = {}
            left = most = 0
            seen = set()
            for kill in range(KILLS):
                board.set_caller(d.CALLER_A if kill % 2 else d.CALLER_B)
                environment = dict(os.environ, **env)
                # Broken off at a random moment: under LeakSanitizer its leak
                # check, a helper process of its own, would outlive the kill
                # and report that it lost the program.
                if "ASAN_OPTIONS" in environment:
                    environment["ASAN_OPTIONS"] += ":detect_leaks=0"
                run = subprocess.Popen([str(tovrin)], cwd=board.dir,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, env=environment)
                time.sleep(rng.uniform(0, longest))
                run.send_signal(signal.SIGKILL)
                status = run.wait(timeout=d.HANG_GUARD_SECONDS)
                key = "killed" if status == -signal.SIGKILL else str(status)
                statuses[key] = statuses.get(key, 0) + 1
                leftovers = set(board.temporary_files())
                left += len(leftovers - seen)
                most = max(most, len(leftovers))
                seen = leftovers
            final = board.run(tovrin, env=env)
            after = board.temporary_files()
        how = "named" if named else "unnamed"
        d.figures(f"{kind}: kill loop, {how} temporaries (seed {SEED}): {KILLS} runs, statuses "
                  f"{dict(sorted(statuses.items()))}, {left} temporaries left by killed runs "
                  f"(at most {most} at once), whole run at the end {final.status}, "
                  f"{len(after)} left after it")
        self.assertEqual({k: n for k, n in statuses.items() if k not in ("killed", "0")}, {},
                         "runs after killed ones stopped")
        self.assertEqual(final.status, 0, final)
        self.assertEqual(after, [])
        if named:
            self.assertGreater(left, 0, "no kill left a temporary: the loop proves nothing")

    def test_kill_loop_named_on_tmpfs(self):
        self.kill_loop("tmpfs", named=True)

    def test_kill_loop_unnamed_on_tmpfs(self):
        self.kill_loop("tmpfs", named=False)

    def test_kill_loop_named_on_ext4(self):
        self.kill_loop("ext4", named=True)

    def test_kill_loop_unnamed_on_ext4(self):
        self.kill_loop("ext4", named=False)

    def test_kill_loop_named_on_btrfs(self):
        self.kill_loop("btrfs", named=True)

    def test_kill_loop_unnamed_on_btrfs(self):
        self.kill_loop("btrfs", named=False)


if __name__ == "__main__":
    d.main()
