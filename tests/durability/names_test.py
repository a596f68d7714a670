#!/usr/bin/env python3
"""The names a run finds and the names it removes.

Names as the directory holds them at the moment of each lookup, matched
without regard to case:
- a file list that names one file in three cases (news, NEWS, News) with
  only NEWS.TMP there gives one security file, not three; so does a list
  whose second slot names, in another case, the file its first slot made;
- a template that another program makes (in lower case, b.tmp) while the
  run is under way is found: slot A's template is a FIFO, so the run waits
  in it; meanwhile the test makes b.tmp for slot B, then writes A's content
  and closes; the run must rebuild A and B and end with status 0.

Temporary files of dead runs: the temporary file for a security file NAME
is ".NAME.tovrin-NNNNNN", NNNNNN from 000000 to 000007. A run removes such a
file, for the names on its list only, when it is a regular file with one
link, the runner's and not locked (flock), whatever its age, on a local file
system; it keeps everything else. Each case places one such file, or one
that differs from it in one respect, before a run and checks after it.

Usage: names_test.py TOVRIN
"""

import errno
import fcntl
import os
import subprocess
import time
import unittest

import durablib as d

LEFTOVER = b"What a run left, or a sysop's own file.\r\n"
OLD = 20 * 60  # seconds
NAMES = ["10", "20", "110"]


def security_files(board):
    """The files of GEN that are not templates."""
    return sorted(p.name for p in board.gen.iterdir() if not p.name.upper().endswith(".TMP"))


class FoundByNameTest(unittest.TestCase):

    def board(self, names, templates, slots=None):
        root = d.temporary_directory(self, "tovrin-names-")
        return d.Board(root / "board", names, templates, file_names=slots)

    def test_one_file_for_one_name_in_several_cases(self):
        cases = [
            # slots, the template there, the one security file's name upper-cased
            (["news", "NEWS", "News"], {"NEWS.TMP": d.template_for("NEWS", 900)}, "NEWS"),
            (["BULL", "bull"], {"bull.tmp": d.template_for("bull", 300)}, "BULL"),
        ]
        for slots, templates, meant in cases:
            with self.subTest(slots=slots):
                board = self.board(slots, templates)
                run = board.run()
                self.assertEqual(run.status, 0, run)
                self.assertIn(d.COURTESY, run.stdout, run)
                made = security_files(board)
                self.assertEqual(len(made), 1, f"security files made: {made}\n{run}")
                self.assertEqual(made[0].upper(), meant)
                [template] = templates.values()
                self.assertEqual((board.gen / made[0]).read_bytes(),
                                 d.expected(template, d.CALLER_A))

    def test_template_made_in_lower_case_during_the_run_is_found(self):
        template_a, template_b = d.template_for("A", 700), d.template_for("B", 400)
        board = self.board(["A", "B"], {})
        fifo = board.gen / "A.TMP"
        os.mkfifo(fifo)
        process = subprocess.Popen([d.TOVRIN], cwd=board.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # A writer can open the FIFO only once the run has opened it for
            # reading: from then on the run waits for A's template.
            deadline = time.monotonic() + d.HANG_GUARD_SECONDS
            while True:
                try:
                    writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                    break
                except OSError as error:
                    if error.errno != errno.ENXIO or process.poll() is not None or \
                            time.monotonic() > deadline:
                        raise AssertionError(f"tovrin never opened A.TMP: {error}; "
                                             f"status {process.poll()}")
                    time.sleep(0.01)
            (board.gen / "b.tmp").write_bytes(template_b)
            os.set_blocking(writer, True)
            os.write(writer, template_a)
            os.close(writer)
            stdout, stderr = process.communicate(timeout=d.HANG_GUARD_SECONDS)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        shown = f"status {process.returncode}\n{stdout.decode()}{stderr.decode()}"
        self.assertEqual(process.returncode, 0, shown)
        self.assertIn(d.COURTESY, stdout.decode(), shown)
        self.assertEqual(security_files(board), ["A", "B"], shown)
        self.assertEqual((board.gen / "A").read_bytes(), d.expected(template_a, d.CALLER_A))
        self.assertEqual((board.gen / "B").read_bytes(), d.expected(template_b, d.CALLER_A))


class SweepTest(unittest.TestCase):
    """Each case: a board whose security files 10, 20 and 110 exist, one
    temporary-shaped entry placed in GEN, a run, and the entry gone or
    kept. Every run rebuilds all three files as usual."""

    def board(self):
        root = d.temporary_directory(self, "tovrin-sweep-")
        board = d.Board(root / "board", NAMES)
        for name in NAMES:
            (board.gen / name).write_bytes(b"old\r\n")
        return board

    def leftover(self, board, name, age=OLD):
        path = board.gen / name
        path.write_bytes(LEFTOVER)
        os.chmod(path, 0o600)
        then = time.time() - age
        os.utime(path, (then, then))
        return path

    def swept(self, place):
        """Runs tovrin on a fresh board after `place(board)` made the entry
        it returns; whether the entry is gone, and the board."""
        board = self.board()
        path = place(board)
        run = board.run()
        self.assertEqual(run.status, 0, run)
        for name in NAMES:
            self.assertEqual((board.gen / name).read_bytes(),
                             d.expected(board.templates[f"{name}.TMP"], d.CALLER_A), run)
        gone = not os.path.lexists(path)
        if not gone and path.is_file() and not path.is_symlink():
            self.assertEqual(path.read_bytes(), LEFTOVER, "a kept file keeps its content")
        return gone, board

    def test_dead_runs_temporary_files_are_removed(self):
        for name, age in [(".10.tovrin-000000", OLD), (".20.tovrin-000003", OLD),
                          (".110.tovrin-000007", OLD), (".10.tovrin-000001", 0),
                          (".20.tovrin-000002", 540)]:
            with self.subTest(name=name, age=age):
                gone, _ = self.swept(lambda board: self.leftover(board, name, age))
                self.assertTrue(gone, f"{name}, {age} s old: the runner's, one link, unlocked: "
                                "a dead run's, to be removed whatever its age")

    def test_files_that_are_not_a_dead_runs_are_kept(self):
        def hard_linked(board):
            path = self.leftover(board, ".10.tovrin-000000")
            os.link(path, board.gen / "KEEP.ME")
            return path

        def locked(board, age=OLD):
            path = self.leftover(board, ".10.tovrin-000000", age)
            holder = os.open(path, os.O_RDONLY)
            self.addCleanup(os.close, holder)
            fcntl.flock(holder, fcntl.LOCK_EX)  # a live process: this one
            return path

        def symbolic_link(board):
            target = self.leftover(board, "TARGET")
            os.symlink("TARGET", board.gen / ".10.tovrin-000000")
            os.utime(board.gen / ".10.tovrin-000000", (0, 0), follow_symlinks=False)
            self.assertTrue(target.exists())
            return board.gen / ".10.tovrin-000000"

        def directory(board):
            path = board.gen / ".10.tovrin-000001"
            path.mkdir()
            os.utime(path, (time.time() - OLD,) * 2)
            return path

        cases = [
            ("hard-linked (two links)", hard_linked),
            ("of a name not on the list", lambda b: self.leftover(b, ".99.tovrin-000000")),
            ("locked by a live process", locked),
            ("locked by a live process, changed now", lambda b: locked(b, 0)),
            ("a sysop's .10.tovrin-backup", lambda b: self.leftover(b, ".10.tovrin-backup")),
            ("a sysop's .10.tovrin-00000", lambda b: self.leftover(b, ".10.tovrin-00000")),
            ("numbered past 000007", lambda b: self.leftover(b, ".10.tovrin-000008")),
            ("a symbolic link", symbolic_link),
            ("a directory", directory),
        ]
        if os.geteuid() == 0:
            def others(board):
                path = self.leftover(board, ".10.tovrin-000000")
                os.chown(path, d.OTHER, d.OTHER)
                return path
            cases.append(("another user's", others))
        else:
            d.figures("sweep: the case of another user's file needs root; left out")
        removed = []
        for label, place in cases:
            with self.subTest(label):
                gone, board = self.swept(place)
                if gone:
                    removed.append(label)
                self.assertFalse(gone, f"{label}: not a dead run's temporary file, yet removed")
                if label.startswith("hard-linked"):
                    self.assertEqual((board.gen / "KEEP.ME").read_bytes(), LEFTOVER)
        d.figures(f"sweep: removed though not a dead run's: {removed or 'none'}")


if __name__ == "__main__":
    d.main()
