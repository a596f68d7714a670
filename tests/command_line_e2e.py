#!/usr/bin/env python3
"""--help and --version of the real programs, and the command lines around them.

Usage: command_line_e2e.py TOVRIN TOVRIN_SETUP DEMO_DIRECTORY VERSION

Each case runs in a fresh copy of the demo board. --help and --version,
each as the one argument, answer on standard output and touch no file; any
other command line runs the program as before, and the arguments it ignores
are named in one line on standard error.
"""

import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import unittest

from testlib import HOST_PATHS, command, demo_board, host_path, linux_only, run_command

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
        done = run_command(command(PROGRAMS[program], *args), cwd=self.dir, input=keys,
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
             lambda: run_command(command(PROGRAMS["tovrin"]), cwd=self.dir, capture_output=True,
                                 check=True), 0, "result: ready: "),
            ("a missing template", lambda: (self.dir / "GEN" / "20.TMP").unlink(), 1,
             "result: failing: "),
        ]
        for what, prepare, status, result in cases:
            with self.subTest(what):
                prepare()
                before = snapshot(self.dir)
                done = run_command(command(PROGRAMS["tovrin"], "--check"), cwd=self.dir, env=env,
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

    def test_tovrin_names_the_arguments_it_ignores_and_runs(self):
        cases = [
            (["-h"], "tovrin: ignoring the argument -h; did you mean --help?\n"),
            (["--chek"], "tovrin: ignoring the argument --chek; did you mean --check?\n"),
            (["-V"], "tovrin: ignoring the argument -V; did you mean --version?\n"),
            # What a logoff batch file may pass: named, and the run goes on.
            (["1"], "tovrin: ignoring the argument 1\n"),
            (["1", "--chek"], "tovrin: ignoring the arguments 1 --chek; did you mean --check?\n"),
            (["--check", "x"],
             "tovrin: ignoring the arguments --check x; --check counts only as the one argument\n"),
            # The console's own option is never named.
            (["--background=dark"], ""),
            ([], ""),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                for name in ("10", "20", "110"):
                    (self.dir / "GEN" / name).unlink(missing_ok=True)
                status, out, err = self.run_program("tovrin", *args)
                self.assertEqual((status, err), (0, line))
                self.assertIn("Updating Text files: 10 20 110", out)
                self.assertIn("<Courtesy of Quenwick>", out)
                template = (self.dir / "GEN" / "10.TMP").read_bytes()
                self.assertTrue((self.dir / "GEN" / "10").read_bytes().startswith(template))

    @linux_only("a pseudo-terminal")
    def test_on_the_screens_terminal_the_line_comes_below_the_final_screen(self):
        # Before the run, the run's screen would clear it at once.
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        proc = subprocess.Popen([PROGRAMS["tovrin"], "-h"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        shown = b""
        try:
            while True:
                # The bound only guards against a program that hangs.
                ready, _, _ = select.select([master], [], [], 60)
                self.assertTrue(ready, shown)
                try:
                    data = os.read(master, 4096)
                except OSError:  # EIO: the program has ended
                    data = b""
                if not data:
                    break
                shown += data
        finally:
            os.close(master)
        self.assertEqual(proc.wait(60), 0)
        line = b"tovrin: ignoring the argument -h; did you mean --help?"
        self.assertIn(b"<Courtesy of Quenwick>", shown)
        self.assertGreater(shown.rfind(line), shown.rfind(b"<Courtesy of Quenwick>"), shown)
        self.assertEqual(shown.count(line), 1, shown)

    def test_setup_names_the_arguments_it_ignores_on_standard_error_and_below_its_frame(self):
        dialog = b"CALLER\nGEN\nN\n10\n*\nZ"
        cases = [
            (["edit"], "ignoring the argument edit; did you mean --edit?", dialog),
            (["-e"], "ignoring the argument -e; did you mean --edit?", dialog),
            (["-a"], "ignoring the argument -a; did you mean a?", dialog),
            (["A"], "ignoring the argument A; did you mean a?", dialog),
            (["--edit", "x"], "ignoring the arguments --edit x; --edit counts only as the one "
             "argument", dialog),
            (["a", "-h"], "ignoring the argument -h; did you mean --help?", b".\nZ"),
            (["--background=light"], "", dialog),
            (["a"], "", b".\nZ"),
        ]
        wrote = f"tovrin-setup: wrote {host_path((self.dir / 'TOVRIN.CFG').resolve())}\n"
        for args, text, keys in cases:
            with self.subTest(args=args):
                told = f"tovrin-setup: {text}\n" if text else ""
                # The run goes on and writes the file, and says where.
                (self.dir / "TOVRIN.CFG").unlink()
                status, _, err = self.run_program("tovrin-setup", *args, keys=keys)
                self.assertEqual((status, err), (0, told + wrote))
                # While it asks, the row below the frame says it too.
                status, out, err = self.run_program("tovrin-setup", *args)
                self.assertEqual(status, 255)
                self.assertTrue(err.startswith(told + "tovrin-setup: the keys on standard input "
                                                      "ran out"), err)
                rows = out.splitlines()
                self.assertTrue(rows[23].startswith("\u2558\u2550"), out)  # the frame's last row
                self.assertEqual(rows[24:25], [text[:1].upper() + text[1:]] if text else [], out)

    def test_setup_says_at_its_start_that_tovrin_cfg_cannot_be_written(self):
        (self.dir / "TOVRIN.CFG").unlink()
        (self.dir / "TOVRIN.CFG").mkdir()
        status, out, err = self.run_program("tovrin-setup")
        self.assertEqual(status, 255)
        rows = out.splitlines()
        self.assertIn("Enter the path and name of your caller file", out)
        # The system's reason follows (Linux: "Is a directory").
        self.assertTrue(rows[24].startswith("TOVRIN.CFG cannot be written here: "), out)
        # Nothing was made on the way.
        self.assertEqual(sorted(p.name for p in (self.dir / "TOVRIN.CFG").iterdir()), [])


if __name__ == "__main__":
    PROGRAMS["tovrin"] = os.path.abspath(sys.argv[1])
    PROGRAMS["tovrin-setup"] = os.path.abspath(sys.argv[2])
    DEMO, VERSION = os.path.abspath(sys.argv[3]), sys.argv[4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
