#!/usr/bin/env python3
"""End-to-end runs of the real tovrin binary on boards in temporary directories.

Usage: updater_e2e.py TOVRIN_BINARY DEMO_DIRECTORY

Standard output is a pipe, so the program writes its final screen as plain
text rows (row 1 first, trailing blanks dropped) and then any run-time error
report; standard input is empty, so anything waiting for a key would end.
"""

import os
import subprocess
import sys
import unittest

from testlib import COURTESY, TITLE, command, demo_board, record, run_command, screen

TOVRIN = ""
DEMO = ""

# The demo's newest call, DANA WHITFIELD at 28800E from ASHEVILLE, NC, on
# 12-19-26 from 21:04 to 21:23, in the demo's colours.
DEMO_BANNER = (
    b" " * 13 + b"@X0BThe @X0BLast @X0BUser @X0BOn @X0BWas: @X0EDANA WHITFIELD @X0Bfrom "
    b"@X0AASHEVILLE, NC \r\n"
    + b" " * 20 + b"@X0BAt @X0D28800 @X0BBaud (ARQ) @X0Bon @X0EDecember @X0E19th @X0E2026 \r\n"
    + b" " * 29 + b"@X0Bfrom @X0F9:04 @X0FPM @X0Bto @X0F9:23 @X0FPM \r\n\r\n"
)


class Board(unittest.TestCase):
    def setUp(self):
        self.dir = demo_board(self, DEMO, "tovrin-e2e-")
        self.gen = self.dir / "GEN"

    def run_tovrin(self, *args):
        done = run_command(command(TOVRIN, *args), cwd=self.dir, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout.decode("utf-8")

    def write_log(self, *lines):
        (self.dir / "CALLER").write_bytes(b"".join(record(line) for line in lines))

    def files(self):
        return sorted(p.name for p in self.gen.iterdir())

    def test_demo_board(self):
        status, out = self.run_tovrin("arguments", "are", "ignored")
        self.assertEqual(status, 0)
        self.assertEqual(out, screen({7: TITLE, 10: " Updating Text files: 10 20 110",
                                      13: COURTESY}))
        for name in ("10", "20", "110"):
            template = (self.gen / (name + ".TMP")).read_bytes()
            self.assertEqual((self.gen / name).read_bytes(), template + DEMO_BANNER, name)
        self.assertEqual(self.files(), ["10", "10.TMP", "110", "110.TMP", "20", "20.TMP"])

    def test_second_run_gives_the_same_files(self):
        self.run_tovrin()
        first = (self.gen / "20").read_bytes()
        status, _ = self.run_tovrin()
        self.assertEqual(status, 0)
        self.assertEqual((self.gen / "20").read_bytes(), first)

    def test_missing_configuration(self):
        (self.dir / "TOVRIN.CFG").unlink()
        status, out = self.run_tovrin()
        self.assertEqual(status, 0)
        self.assertEqual(out, screen({12: "    Unable to Locate configuration file,  Aborting!"}))
        self.assertEqual(self.files(), ["10.TMP", "110.TMP", "20.TMP"])

    def test_skipped_entries_change_nothing(self):
        for logon, logoff in [
            ("12-20-26 (08:00)  TOM HARLAN (Local) (G) HOMETOWN, OH", "12-20-26 (08:30)  bye"),
            ("12-20-26 (09:00)  LEE PARK (9600) (G) ROCHESTER, NY",
             "12-20-26 (09:05)  LEE PARK Off Abnormally"),
        ]:
            with self.subTest(logon=logon):
                (self.gen / "10").write_bytes(b"old")
                self.write_log("*", logon, "      Caller Number: 1", logoff, "*")
                status, out = self.run_tovrin()
                self.assertEqual(status, 0)
                self.assertEqual(out, screen({7: TITLE}))
                self.assertEqual((self.gen / "10").read_bytes(), b"old")
                self.assertEqual(self.files(), ["10", "10.TMP", "110.TMP", "20.TMP"])

    def test_caller_file_missing(self):
        (self.dir / "CALLER").unlink()
        status, out = self.run_tovrin()
        self.assertEqual(status, 0)
        self.assertEqual(out, screen({7: TITLE,
                                      10: " Unable to Locate Caller File: CALLER  Aborting!"}))
        self.assertEqual(self.files(), ["10.TMP", "110.TMP", "20.TMP"])

    def test_log_without_entry_is_a_read_error(self):
        for log in ([], ["*"], ["12-20-26 (08:00)  A (2400) (G) B", "end", "x"]):
            with self.subTest(records=len(log)):
                self.write_log(*log)
                status, out = self.run_tovrin()
                self.assertEqual(status, 100)
                self.assertEqual(out, screen({7: TITLE}) + "Runtime error 100 at 0010:0101.\n")
                self.assertEqual(self.files(), ["10.TMP", "110.TMP", "20.TMP"])

    def test_missing_template(self):
        (self.gen / "20.TMP").unlink()
        (self.gen / "20").write_bytes(b"old 20")
        status, out = self.run_tovrin()
        self.assertEqual(status, 0)
        self.assertEqual(out, screen({
            7: TITLE,
            10: " Updating Text files: 10",
            12: " You are missing security file:  20",
            14: " Make sure you have 20.TMP in GEN",
        }))
        self.assertEqual((self.gen / "20").read_bytes(), b"old 20")
        self.assertEqual(self.files(), ["10", "10.TMP", "110.TMP", "20"])

    def test_security_file_that_cannot_be_replaced(self):
        (self.gen / "20").mkdir()
        status, out = self.run_tovrin()
        self.assertEqual(status, 5)
        self.assertEqual(out, screen({7: TITLE, 10: " Updating Text files: 10"})
                         + "Runtime error 005 at 0010:0200.\n")
        self.assertEqual(self.files(), ["10", "10.TMP", "110.TMP", "20", "20.TMP"])


if __name__ == "__main__":
    TOVRIN, DEMO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
