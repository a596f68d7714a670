#!/usr/bin/env python3
"""--help and --version of the real programs, and the command lines around them.

Usage: command_line_e2e.py TOVRIN TOVRIN_SETUP DEMO_DIRECTORY VERSION

Each case runs in a fresh copy of the demo board. --help and --version,
each as the one argument, answer on standard output and touch no file; any
other command line runs the program as before.
"""

import os
import subprocess
import sys
import unittest

from testlib import HOST_PATHS, command, demo_board, host_path, linux_only

PROGRAMS = {}
DEMO = ""
VERSION = ""
# Where --help sends the reader: the manual page on Linux, its text file
# beside the program on Windows.
MANUAL_PAGE = "{}.txt" if HOST_PATHS == "windows" else "{}(1)"


def snapshot(directory):
    """Every entry under `directory` with its bytes and modification time."""
    result = {}
    for path in sorted(directory.rglob("*")):
        info = path.stat()
        content = path.read_bytes() if path.is_file() else None
        result[str(path.relative_to(directory))] = (content, info.st_mtime_ns, info.st_mode)
    return result


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = demo_board(self, DEMO, "tovrin-cmdline-")

    def run_program(self, program, *args, keys=b""):
        done = subprocess.run(command(PROGRAMS[program], *args), cwd=self.dir, input=keys,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def test_help_and_version_answer_and_touch_nothing(self):
        for program in PROGRAMS:
            for option in ("--help", "--version"):
                with self.subTest(program=program, option=option):
                    before = snapshot(self.dir)
                    status, out, err = self.run_program(program, option)
                    self.assertEqual(status, 0)
                    self.assertEqual(err, "")
                    self.assertEqual(snapshot(self.dir), before)
                    if option == "--version":
                        self.assertEqual(out, f"{program} {VERSION}\n")
                        continue
                    self.assertTrue(out.startswith(f"Usage: {program}"), out)
                    for needed in ("TOVRIN.CFG", "TOVRIN_DRIVE_", "Exit status", "255",
                                   MANUAL_PAGE.format(program)) + (
                                       ("--check",) if program == "tovrin" else ()):
                        self.assertIn(needed, out)
                    for line in out.splitlines():
                        self.assertLessEqual(len(line), 79, line)

    def test_check_reports_and_changes_nothing(self):
        # The board as a run would find it, and as a run would fail on it: the
        # check reads both and leaves every byte and time stamp as it was.
        env = dict(os.environ, TOVRIN_DRIVE_C=host_path(self.dir))
        cases = [
            ("a sound board", lambda: None, 0, "result: ready: "),
            ("security files there already",
             lambda: subprocess.run(command(PROGRAMS["tovrin"]), cwd=self.dir, capture_output=True,
                                    check=True), 0, "result: ready: "),
            ("a missing template", lambda: (self.dir / "GEN" / "20.TMP").unlink(), 1,
             "result: failing: "),
        ]
        for what, prepare, status, result in cases:
            with self.subTest(what):
                prepare()
                before = snapshot(self.dir)
                done = subprocess.run(command(PROGRAMS["tovrin"], "--check"), cwd=self.dir, env=env,
                                      capture_output=True, timeout=60)
                out = done.stdout.decode()
                self.assertEqual((done.returncode, done.stderr), (status, b""), out)
                self.assertEqual(snapshot(self.dir), before)
                self.assertTrue(out.startswith(f"tovrin --check in {host_path(self.dir)}: "), out)
                self.assertTrue(out.splitlines()[-1].startswith(result), out)
                # Plain lines: no screen, no bell, no escape sequence.
                self.assertFalse(any(c in out for c in "\a\x1b\r"), out)

    def test_check_only_as_the_one_argument(self):
        for args in (["--check", "x"], ["x", "--check"], ["--checkx"]):
            with self.subTest(args=args):
                status, out, _ = self.run_program("tovrin", *args)
                self.assertEqual(status, 0)
                self.assertIn("<Courtesy of Quenwick>", out)
                self.assertNotIn("result:", out)

    @linux_only("/dev/full, a device that is always full")
    def test_an_answer_that_cannot_be_written_fails(self):
        with open("/dev/full", "wb") as full:
            done = subprocess.run([PROGRAMS["tovrin"], "--help"], cwd=self.dir, stdout=full,
                                  stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr,
                         b"tovrin: cannot write to standard output: No space left on device\n")

    def test_tovrin_still_ignores_every_other_command_line(self):
        for args in (["--helpx"], ["--help", "--version"], ["--version", "x"], ["-h"],
                     ["--HELP"], ["--"]):
            with self.subTest(args=args):
                for name in ("10", "20", "110"):
                    (self.dir / "GEN" / name).unlink(missing_ok=True)
                status, out, _ = self.run_program("tovrin", *args)
                self.assertEqual(status, 0)
                self.assertIn("<Courtesy of Quenwick>", out)
                self.assertIn("Updating Text files: 10 20 110", out)
                template = (self.dir / "GEN" / "10.TMP").read_bytes()
                self.assertTrue((self.dir / "GEN" / "10").read_bytes().startswith(template))

    def test_setup_still_asks_unless_the_first_argument_is_a(self):
        config = (self.dir / "TOVRIN.CFG").read_bytes()
        for args in (["--helpx"], ["--help", "a"], ["--version", "--help"], ["A"]):
            with self.subTest(args=args):
                # No keys: the manual dialog's first question, then the end of
                # the input ends the run as if interrupted.
                status, out, _ = self.run_program("tovrin-setup", *args)
                self.assertEqual(status, 255)
                self.assertIn("Enter the path and name of your caller file", out)
                self.assertEqual((self.dir / "TOVRIN.CFG").read_bytes(), config)

    def test_setup_a_still_imports_whatever_follows(self):
        imported = None
        for args in (["a"], ["a", "--help"], ["a", "--version"]):
            with self.subTest(args=args):
                (self.dir / "TOVRIN.CFG").unlink()
                status, _, _ = self.run_program("tovrin-setup", *args, keys=b".\nZ")
                self.assertEqual(status, 0)
                written = (self.dir / "TOVRIN.CFG").read_bytes()
                self.assertTrue(written.startswith(b"GEN\r\nCALLER\r\n"), written)
                imported = imported or written
                self.assertEqual(written, imported)


if __name__ == "__main__":
    PROGRAMS["tovrin"] = os.path.abspath(sys.argv[1])
    PROGRAMS["tovrin-setup"] = os.path.abspath(sys.argv[2])
    DEMO, VERSION = os.path.abspath(sys.argv[3]), sys.argv[4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
