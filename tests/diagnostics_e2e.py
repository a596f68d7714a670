#!/usr/bin/env python3
"""The line on standard error for each failure of the real programs.

Usage: diagnostics_e2e.py TOVRIN TOVRIN_SETUP DEMO_DIRECTORY

Each case runs in a fresh copy of the demo board, breaks one thing and
checks the exit status, the one line on standard error ("PROGRAM: WHAT NAME
(PATH): REASON") and, where a failure is reported on the screen, that the
screen still says what it said. A run that succeeds says nothing there.
"""

import os
import pathlib
import re
import resource
import signal
import subprocess
import sys
import unittest

from testlib import (HOST_PATHS, UNDER_WINE, caller_log, command, demo_board, host_path,
                     programs_others_may_run, run_command)

# What gives TOVRIN.CFG CR LF line ends, in the host's own words.
LINE_END_REMEDY = ("powershell -c \"(Get-Content 'TOVRIN.CFG') | Set-Content 'TOVRIN.CFG'\""
                   if UNDER_WINE else "unix2dos TOVRIN.CFG, from Debian's dos2unix package")

TOVRIN = SETUP = DEMO = ""

# The system's reasons, as each host words them: Linux's strerror, and on
# Windows the system's messages (under wine, wine's own words).
REASONS = {
    "posix": {"NO_FILE": "No such file or directory", "NO_PATH": "No such file or directory",
              "IS_DIR": "Is a directory", "NOT_DIR": "Not a directory"},
    "windows": {"NO_FILE": "File not found", "NO_PATH": "Path not found",
                "IS_DIR": "Access denied", "NOT_DIR": "Path not found"},
}[HOST_PATHS]


def expected(line, d):
    """The line of a case: its reasons as this host words them, and each path
    below the board `d` as the programs show it."""
    text = line.format(d=d, **REASONS)
    if HOST_PATHS == "windows":
        text = re.sub(re.escape(str(d)) + r"[^)]*", lambda m: host_path(m.group(0)), text)
    return text


class Diagnostics(unittest.TestCase):
    def setUp(self):
        self.fresh_board()

    def fresh_board(self):
        """A new copy of the demo board, drive C: mapped to it; returns its path."""
        # The programs name the directory as the system resolves it.
        self.dir = pathlib.Path(os.path.realpath(demo_board(self, DEMO, "tovrin-diagnostics-")))
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRIN_DRIVE_")}
        self.env["TOVRIN_DRIVE_C"] = host_path(self.dir)
        return self.dir

    def run_program(self, program, *args, keys=b"", stdout=subprocess.PIPE, preexec=None):
        done = run_command(command(program, *args), cwd=self.dir, input=keys, stdout=stdout,
                           stderr=subprocess.PIPE, env=self.env, timeout=60,
                           preexec_fn=preexec)
        out = done.stdout.decode("utf-8") if done.stdout is not None else None
        return done.returncode, out, done.stderr.decode("utf-8")

    def set_config_line(self, number, text):
        lines = (self.dir / "TOVRIN.CFG").read_bytes().split(b"\r\n")
        lines[number - 1] = text.encode("ascii")
        (self.dir / "TOVRIN.CFG").write_bytes(b"\r\n".join(lines))

    def test_tovrin_without_its_configuration_says_what_to_do(self):
        (self.dir / "TOVRIN.CFG").unlink()
        status, _, err = self.run_program(TOVRIN, stdout=subprocess.DEVNULL)
        self.assertEqual(status, 0)
        self.assertEqual(err, expected("tovrin: cannot open TOVRIN.CFG ({d}/TOVRIN.CFG): {NO_FILE}; "
                                       "run tovrin in the node's configuration directory, or "
                                       "write the file with tovrin-setup\n", self.dir))

    def test_tovrin_failures(self):
        entry = ["12-20-26 (08:00)  A (2400) (G) B", "end", "x"]

        def log(*lines):
            return lambda d: (d / "CALLER").write_bytes(caller_log(*lines))

        cases = [
            # (what, how to break the board, status, the line, what the screen shows)
            ("caller log missing", lambda d: (d / "CALLER").unlink(), 0,
             "cannot open caller log CALLER ({d}/CALLER): {NO_FILE}",
             "Unable to Locate Caller File: CALLER  Aborting!"),
            ("caller log is a directory",
             lambda d: ((d / "CALLER").unlink(), (d / "CALLER").mkdir()), 0,
             "cannot open caller log CALLER ({d}/CALLER): {IS_DIR}",
             "Unable to Locate Caller File: CALLER  Aborting!"),
            ("caller log on a mapped drive, missing",
             lambda d: self.set_config_line(2, "C:\\PCB\\CALLER"), 0,
             "cannot open caller log C:\\PCB\\CALLER ({d}/PCB/CALLER): {NO_PATH}",
             "Unable to Locate Caller File: C:\\PCB\\CALLER  Aborting!"),
            ("caller log on an unmapped drive",
             lambda d: self.set_config_line(2, "Q:\\PCB\\CALLER"), 0,
             "cannot open caller log Q:\\PCB\\CALLER (drive Q: not mapped): "
             "set TOVRIN_DRIVE_Q to the directory of drive Q:",
             "Unable to Locate Caller File: Q:\\PCB\\CALLER  Aborting!"),
            ("caller log not named", lambda d: self.set_config_line(2, ""), 0,
             "cannot open caller log: line 2 of TOVRIN.CFG names no file",
             "Unable to Locate Caller File:   Aborting!"),
            # Read as one line, the file's line 2 seems to name the log.
            ("TOVRIN.CFG with lines ended by LF alone",
             lambda d: (d / "TOVRIN.CFG").write_bytes(
                 (d / "TOVRIN.CFG").read_bytes().replace(b"\r\n", b"\n")), 0,
             "cannot open caller log: line 2 of TOVRIN.CFG names no file; the lines of "
             "TOVRIN.CFG end with LF alone, so they read as one line: each must end with CR LF "
             f"({LINE_END_REMEDY}, or write the file anew with tovrin-setup)",
             "Unable to Locate Caller File:   Aborting!"),
            ("template missing", lambda d: (d / "GEN" / "20.TMP").unlink(), 0,
             "cannot open template GEN\\20.TMP ({d}/GEN/20.TMP): {NO_FILE}; not rebuilt: 20 110",
             "You are missing security file:  20"),
            ("security directory on an unmapped drive",
             lambda d: self.set_config_line(1, "D:\\GEN"), 0,
             "cannot open template D:\\GEN\\10.TMP (drive D: not mapped): "
             "set TOVRIN_DRIVE_D to the directory of drive D:; not rebuilt: 10 20 110",
             "You are missing security file:  10"),
            ("file list without its closing slot", lambda d: self.set_config_line(3, "10      "), 0,
             "cannot open template: a slot of the file list (line 3 of TOVRIN.CFG) holds no name; "
             "end the list with a slot of *",
             "You are missing security file:"),
            ("caller log without an entry", log(*entry), 100,
             "cannot read caller log CALLER ({d}/CALLER): no caller entry: fewer than two "
             "records, or no separator record above the last line",
             "Runtime error 100 at "),
            ("caller log of one record", log("*"), 100,
             "cannot read caller log CALLER ({d}/CALLER): no caller entry: fewer than two "
             "records, or no separator record above the last line",
             "Runtime error 100 at "),
            ("security file is a directory", lambda d: (d / "GEN" / "20").mkdir(), 5,
             "cannot create security file GEN\\20 ({d}/GEN/20): {IS_DIR}",
             "Runtime error 005 at "),
            ("security directory is a file",
             lambda d: (self.set_config_line(1, "FLAT"), (d / "FLAT").write_bytes(b"")), 0,
             "cannot open template FLAT\\10.TMP ({d}/FLAT/10.TMP): {NOT_DIR}; "
             "not rebuilt: 10 20 110",
             "You are missing security file:  10"),
        ]
        # Linux alone has a file size limit to cut a write short, and other
        # accounts that this test may run the program as.
        if not UNDER_WINE:
            cases += [
                # A file size limit fails a write as a full disk does.
                ("a write cut short", lambda d: self.limit_file_size(100), 101,
                 "cannot write security file GEN\\10 ({d}/GEN/10): File too large",
                 "Runtime error 101 at "),
            ]
        if not UNDER_WINE and os.geteuid() == 0:
            cases.append(
                ("security directory not writable", lambda d: self.as_nobody(d / "GEN"), 5,
                 "cannot create security file GEN\\10 ({d}/GEN/10): Permission denied",
                 "Runtime error 005 at "))
        for what, breaks, status, line, screen in cases:
            self.preexec = None
            self.tovrin = TOVRIN
            with self.subTest(what):
                d = self.fresh_board()
                breaks(d)
                got_status, out, err = self.run_program(self.tovrin, preexec=self.preexec)
                self.assertEqual(got_status, status)
                self.assertEqual(err, "tovrin: " + expected(line, d) + "\n")
                self.assertIn(screen, out)

    def limit_file_size(self, size):
        def apply():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        self.preexec = apply

    def as_nobody(self, read_only_directory):
        """Runs the program as nobody, who may read the board but not write
        `read_only_directory` (root writes everywhere)."""
        for path in [self.dir, *self.dir.rglob("*")]:
            path.chmod(0o755 if path.is_dir() else 0o644)
        read_only_directory.chmod(0o555)
        # nobody may not enter the build tree of a clone in a private directory.
        self.tovrin, = programs_others_may_run(self, TOVRIN)

        def apply():
            os.setgid(65534)
            os.setuid(65534)
        self.preexec = apply

    def test_setup_failures(self):
        short_board = "\r\n".join(["x"] * 31) + "\r\n"
        cases = [
            ("PCBOARD.DAT missing", lambda d: None, b"C:\\NOWHERE\n", 0,
             "cannot open C:\\NOWHERE\\PCBOARD.DAT ({d}/NOWHERE/PCBOARD.DAT): {NO_PATH}",
             "Error in locating PCBOARD.DAT,  Aborting ..."),
            ("PCBOARD.DAT on an unmapped drive", lambda d: None, b"E:\\PCB\n", 0,
             "cannot open E:\\PCB\\PCBOARD.DAT (drive E: not mapped): "
             "set TOVRIN_DRIVE_E to the directory of drive E:",
             "Error in locating PCBOARD.DAT,  Aborting ..."),
            ("security list missing", lambda d: (d / "PWRD").unlink(), b".\n", 0,
             "cannot open security list PWRD ({d}/PWRD): {NO_FILE}",
             "Error in locating PWRD,  Aborting ..."),
            ("security list not named",
             lambda d: (d / "PCBOARD.DAT").write_bytes(short_board.encode("ascii")), b".\n", 0,
             "cannot open security list: line 32 of PCBOARD.DAT names no file",
             "Error in locating ,  Aborting ..."),
            ("TOVRIN.CFG is a directory",
             lambda d: ((d / "TOVRIN.CFG").unlink(), (d / "TOVRIN.CFG").mkdir()), b".\nZ", 0,
             "cannot create TOVRIN.CFG ({d}/TOVRIN.CFG): {IS_DIR}",
             "Error opening TOVRIN.CFG, Aborting ..."),
        ]
        for what, breaks, keys, status, line, screen in cases:
            with self.subTest(what):
                d = self.fresh_board()
                breaks(d)
                got_status, out, err = self.run_program(SETUP, "a", keys=keys)
                self.assertEqual(got_status, status)
                self.assertEqual(err, "tovrin-setup: " + expected(line, d) + "\n")
                self.assertIn(screen, out)

    def test_success_and_ordinary_ends_say_nothing_but_where_the_file_went(self):
        status, _, err = self.run_program(TOVRIN)
        self.assertEqual((status, err), (0, ""))
        (self.dir / "CALLER").write_bytes(caller_log(
            "*", "12-20-26 (08:00)  TOM HARLAN (Local) (G) HOMETOWN, OH", "bye", "*"))
        status, _, err = self.run_program(TOVRIN)
        self.assertEqual((status, err), (0, ""))
        # The setup names the file it wrote, once the screen is given back.
        status, _, err = self.run_program(SETUP, "a", keys=b".\nZ")
        self.assertEqual((status, err),
                         (0, f"tovrin-setup: wrote {host_path((self.dir / 'TOVRIN.CFG').resolve())}\n"))
        # Keys that end before Z end the run as an interruption does, with
        # a line that says so: nothing was written.
        status, _, err = self.run_program(SETUP, keys=b"CALLER\n")
        self.assertEqual((status, err), (255, "tovrin-setup: the keys on standard input ran out "
                                              "in the dialog, before the Z that writes "
                                              "TOVRIN.CFG: nothing was written\n"))


if __name__ == "__main__":
    TOVRIN, SETUP, DEMO = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
