#!/usr/bin/env python3
"""The Windows programs under wine on a board whose files another program
holds the way DOSBox holds them, on device names, and on what a dead run
left.

Usage: windows_host_e2e.py TOVRIN TOVRIN_SETUP HOLD_FILE DEMO_DIRECTORY

HOLD_FILE is tests/windows/hold_file.cc built for Windows: it opens a file
with the C runtime's fopen, as DOSBox opens the host's files (reading and
writing shared, deletion not), and holds it until its input ends. The
programs run through testlib's command(), which tests/CMakeLists.txt points
at wine; a crash under wine ends with status 0, so every case looks at the
files and the output too.
"""

import os
import subprocess
import sys
import time
import unittest

from testlib import DEMO_NEXT_CALL, command, demo_board, host_path, record

TOVRIN = SETUP = HOLD = DEMO = ""


class Board(unittest.TestCase):
    def setUp(self):
        self.dir = demo_board(self, DEMO, "tovrin-windows-")
        self.gen = self.dir / "GEN"
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRIN_DRIVE_")}
        self.env["TOVRIN_DRIVE_C"] = host_path(self.dir)

    def run_program(self, program, *args, keys=b""):
        done = subprocess.run(command(program, *args), cwd=self.dir, input=keys, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def hold(self, path):
        """Holds `path` open as DOSBox does until the test ends."""
        holder = subprocess.Popen(command(HOLD, host_path(path)), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def release():
            if holder.returncode is None:
                holder.stdin.close()
                holder.wait(timeout=60)
                holder.stdout.close()
                holder.stderr.close()
        self.addCleanup(release)
        said = holder.stdout.readline()  # its C runtime writes text: CR LF
        if said.rstrip(b"\r\n") != b"held":
            self.fail(f"{HOLD} cannot hold {path}: {said!r}")
        return release

    def temporaries(self, directory):
        return sorted(p.name for p in directory.iterdir() if ".tovrin-" in p.name)

    def new_call(self):
        with open(self.dir / "CALLER", "ab") as log:
            log.write(b"".join(record(line) for line in DEMO_NEXT_CALL))

    def test_a_security_file_that_dosbox_shows_is_rewritten_in_place(self):
        status, _, err = self.run_program(TOVRIN)
        self.assertEqual((status, err), (0, ""))
        self.new_call()
        self.hold(self.gen / "20")
        status, out, err = self.run_program(TOVRIN)
        self.assertEqual(status, 0, out + err)
        self.assertIn("Updating Text files: 10 20 110", out)
        for name in ("10", "20", "110"):
            template = (self.gen / (name + ".TMP")).read_bytes()
            content = (self.gen / name).read_bytes()
            self.assertTrue(content.startswith(template), name)
            self.assertIn(b"OLIVE MARCHETTI", content, name)
        # Said once, for the directory, with what holds the file.
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn(host_path(self.gen), err)
        self.assertIn("DOSBox", err)
        self.assertEqual(self.temporaries(self.gen), [])

    def test_tovrin_cfg_held_stops_the_setup_and_keeps_the_file(self):
        config = (self.dir / "TOVRIN.CFG").read_bytes()
        release = self.hold(self.dir / "TOVRIN.CFG")
        status, out, err = self.run_program(SETUP, "a", keys=b".\nZ")
        self.assertEqual(status, 5, out + err)
        self.assertIn("Runtime error 005 at ", out)
        self.assertIn("TOVRIN.CFG", err)
        self.assertEqual((self.dir / "TOVRIN.CFG").read_bytes(), config)
        self.assertEqual(self.temporaries(self.dir), [])
        release()
        status, out, err = self.run_program(SETUP, "a", keys=b".\nZ")
        self.assertEqual((status, err), (0, ""), out)
        self.assertTrue((self.dir / "TOVRIN.CFG").read_bytes().startswith(b"GEN\r\nCALLER\r\n"))
        self.assertEqual(self.temporaries(self.dir), [])

    def test_a_device_name_is_no_file(self):
        # CON.TMP can be made on the Linux side; Windows would open the
        # console for it, and for CON.
        (self.gen / "CON.TMP").write_bytes(b"template\r\n")
        lines = (self.dir / "TOVRIN.CFG").read_bytes().split(b"\r\n")
        lines[2] = b"CON     *       "
        (self.dir / "TOVRIN.CFG").write_bytes(b"\r\n".join(lines))
        status, out, err = self.run_program(TOVRIN)
        self.assertEqual(status, 0, out + err)
        self.assertIn("You are missing security file:  CON", out)
        self.assertIn("CON.TMP is a device name on Windows (CON), never a file's", err)
        self.assertFalse((self.gen / "CON").exists())

    def test_a_later_run_sweeps_what_a_dead_run_left(self):
        dead, young = self.gen / ".20.tovrin-000000", self.gen / ".20.tovrin-000001"
        dead.write_bytes(b"a killed run's")
        young.write_bytes(b"maybe another machine's")
        eleven_minutes_ago = time.time() - 11 * 60
        os.utime(dead, (eleven_minutes_ago, eleven_minutes_ago))
        status, out, err = self.run_program(TOVRIN)
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("Updating Text files: 10 20 110", out)
        self.assertEqual(self.temporaries(self.gen), [young.name])


if __name__ == "__main__":
    TOVRIN, SETUP, HOLD, DEMO = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1], verbosity=2)
