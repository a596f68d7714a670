#!/usr/bin/env python3
"""`tovrin --check` held against a real run: for each board, the check on one
copy and a real `tovrin` on an identical copy; what the check says a run
would do must be what the run did (the rules are in oraclelib.py).

Usage: oracle_test.py TOVRIN_BINARY DEMO_DIRECTORY [--as-nobody] [TEST ...]

Fixed boards, each a case where the two once disagreed, and random boards
from a seed: TOVRIN_ORACLE_SEED (else a random one) and TOVRIN_ORACLE_BOARDS
boards (300 unless told). A mismatch prints the seed, the board and both
programs' output; TOVRIN_ORACLE_SEED=S with the board's number in
TOVRIN_ORACLE_ONLY runs that board alone. Run as root, about half the
boards run as nobody (their copies are nobody's, and root sets the
attributes only root may set); run as another user, every board runs as
that user and the cases that need root skip. --as-nobody, given to root,
runs the whole suite so. Under wine (a Windows build's tests, see testlib.py)
the boards are those Windows can have: no Linux links or extended
attributes, and no other accounts.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

import oraclelib as ol
import testlib
from testlib import programs_others_may_run, record, remove_tree, temporary_directory

TOVRIN = ""
DEMO = ""

DEMO_COLOURS = ol.COLOURS
OTHER_HOST = b"".join(f"12-20-26 (0{i}:00) NODE7 another host's line {i}\n".encode()
                      for i in range(4))


class Oracle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = temporary_directory(cls, "tovrin-oracle-")
        os.chmod(cls.work, 0o755)
        cls.tovrin = (programs_others_may_run(cls, TOVRIN)[0] if ol.other_accounts_possible()
                      else TOVRIN)

    def place(self, name):
        place = self.work / name
        place.mkdir()
        return place

    def new_board(self, as_nobody=False):
        place = self.place(self.id().rsplit(".", 1)[-1])
        root = place / "proto"
        root.mkdir()
        return ol.Board(root, as_nobody=as_nobody), place

    def demo(self, board, names=("10", "20", "110"), ends=b"\r\n", multi=""):
        """The demo board's templates and log, with TOVRIN.CFG listing `names`."""
        shutil.copytree(os.path.join(DEMO, "GEN"), board.path("GEN"))
        shutil.copy(os.path.join(DEMO, "CALLER"), board.path("CALLER"))
        board.config(["GEN", "CALLER", ol.slot_list(names), multi, DEMO_COLOURS], ends)

    def assertAgree(self, board, place):
        trial = ol.try_board(board, self.tovrin, place)
        if trial.mismatches:
            self.fail("the check and the run disagree\n" + trial.report())


class FixedBoards(Oracle):
    """The demo board, and boards on which the check and the run were seen
    to disagree."""

    def case_demo_board(self, board):
        self.demo(board)
        board.note("the demo board as it is")

    def case_configuration_ends_with_lf_alone(self, board):
        self.demo(board)
        board.config(["GEN", "CALLER", ol.slot_list(["10"]), "", "   15"],
                     [b"\r\n"] * 4 + [b"\n"])
        board.note("only the last line of TOVRIN.CFG ends with LF alone")

    def case_configuration_ends_with_lf_alone_and_log_of_one_record(self, board):
        self.case_configuration_ends_with_lf_alone(board)
        board.write("CALLER", record("*"))
        board.note("a log of one record")

    def case_quiet_entry_and_missing_template(self, board):
        self.demo(board, ["10", "NEWS"])
        board.write("CALLER", ol.log_bytes(
            ol.entry("DANA WHITFIELD") +
            ["*", "12-20-26 (08:00)  TOM HARLAN (Local) (G) HOMETOWN, OH",
             "      Minutes Used: 3", "12-20-26 (08:30)  TOM HARLAN Off Normally", "*"]))
        board.note("newest entry a local logon; no NEWS.TMP")

    def case_one_name_in_two_spellings(self, board):
        self.demo(board, ["news", "NEWS"])
        board.write("GEN/NEWS.TMP", b"@X0FThe news\r\n")
        board.note("list news NEWS, template NEWS.TMP, no security file yet")

    def case_security_attribute_run_by_its_owner(self, board):
        if not ol.other_accounts_possible():
            self.skipTest("needs root, to set a security.* attribute and run as nobody")
        self.demo(board, ["10"])
        board.write("GEN/10", b"old 10\r\n")
        board.as_nobody = True
        board.finish()
        os.setxattr(board.path("GEN/10"), "security.tovrin", b"label")
        board.note("GEN/10 nobody's, with security.tovrin set by root; run as nobody")

    def case_all_temporary_names_taken(self, board):
        self.demo(board, ["10"])
        board.write("GEN/10", b"old 10\r\n")
        for i in range(8):
            board.write(f"GEN/.10.tovrin-{i:06d}", b"another run's temporary\r\n")
        board.note(".10.tovrin-000000 to -000007 fresh files of the runner's")

    def case_log_with_another_hosts_lines(self, board):
        self.demo(board)
        board.write("CALLER", board.path("CALLER").read_bytes() + OTHER_HOST)
        board.note(f"{len(OTHER_HOST)} bytes of another host's lines appended to the log")

    def case_in_place_notice_once_per_directory(self, board):
        if testlib.UNDER_WINE:
            self.skipTest("Linux links: wine follows them where Windows has links of its own")
        self.demo(board, [])
        ol.Generator(0, False).two_spellings(board, {"names": []}, None)
        board.config(["GEN", "CALLER", ol.slot_list(["S1", "S2"]), "", DEMO_COLOURS])

    def case_files_rebuilt_one_after_another(self, board):
        self.demo(board, ["B.TMP", "B"])
        board.write("GEN/B.TMP.TMP", b"template of B.TMP\r\n")
        board.write("GEN/B.TMP", b"old B.TMP\r\n")
        board.note("list B.TMP B; B.TMP.TMP is the template of B.TMP, itself B's")


def fixed_case(build):
    def test(self):
        board, place = self.new_board()
        build(self, board)
        board.finish()
        self.assertAgree(board, place)
    test.__doc__ = build.__name__.replace("case_", "").replace("_", " ")
    return test


for _name in [n for n in vars(FixedBoards) if n.startswith("case_")]:
    setattr(FixedBoards, "test_" + _name[len("case_"):], fixed_case(getattr(FixedBoards, _name)))


class RandomBoards(Oracle):
    def test_random_boards(self):
        seed = int(os.environ.get("TOVRIN_ORACLE_SEED") or random.randrange(1 << 32))
        count = int(os.environ.get("TOVRIN_ORACLE_BOARDS") or 300)
        only = os.environ.get("TOVRIN_ORACLE_ONLY")
        indices = [int(only)] if only else range(count)
        generator = ol.Generator(seed, ol.other_accounts_possible())
        failed = []
        for index in indices:
            place = self.place(f"random{index}")
            board = generator.board(index, place / "proto")
            trial = ol.try_board(board, self.tovrin, place)
            if trial.mismatches:
                failed.append((index, trial))
            else:
                remove_tree(place)
        print(f"seed {seed}: {len(indices)} boards, {len(failed)} mismatching", file=sys.stderr)
        if failed:
            shown = "\n".join(f"=== board {i} (TOVRIN_ORACLE_SEED={seed} "
                              f"TOVRIN_ORACLE_ONLY={i})\n{t.report()}" for i, t in failed[:5])
            summary = "\n".join(f"board {i}: {t.mismatches[0]}" for i, t in failed)
            self.fail(f"seed {seed}: the check and the run disagree on {len(failed)} of "
                      f"{len(indices)} boards\n{summary}\n{shown}")


def run_as_nobody(tovrin, demo, tests):
    """The whole suite as nobody, on copies of the suite, the program and
    the demo board that nobody can read (the tree may be root's alone).
    Status 77 (skipped) where the suite cannot switch to nobody."""
    if not ol.other_accounts_possible():
        print("skipped: only root can run the suite as nobody", file=sys.stderr)
        return 77
    place = tempfile.mkdtemp(prefix="tovrin-oracle-nobody-")
    try:
        os.chmod(place, 0o755)
        here = os.path.dirname(os.path.abspath(__file__))
        for name in ("oracle_test.py", "oraclelib.py", "testlib.py"):
            shutil.copy(os.path.join(here, name), place)
        shutil.copy(tovrin, os.path.join(place, "tovrin"))
        shutil.copytree(demo, os.path.join(place, "demo"))
        for path in [place, *(os.path.join(d, f) for d, ds, fs in os.walk(place)
                              for f in ds + fs)]:
            os.chmod(path, 0o755)
        done = subprocess.run(["setpriv", f"--reuid={ol.NOBODY.pw_uid}",
                               f"--regid={ol.NOBODY.pw_gid}", "--clear-groups", sys.executable,
                               os.path.join(place, "oracle_test.py"),
                               os.path.join(place, "tovrin"), os.path.join(place, "demo"),
                               *tests], cwd=place)
        return done.returncode
    finally:
        shutil.rmtree(place)


if __name__ == "__main__":
    TOVRIN, DEMO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if sys.argv[3:4] == ["--as-nobody"]:
        sys.exit(run_as_nobody(TOVRIN, DEMO, sys.argv[4:]))
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
