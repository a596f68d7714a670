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
import shutil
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
        self.assertIn("the name is a device's, not a file's", err)
        self.assertFalse((self.gen / "CON").exists())

    def test_a_later_run_sweeps_what_a_dead_run_left(self):
        # A temporary that no one holds is a dead run's, whatever its age;
        # one held as a live run holds its own (deletion not shared) stays.
        old, young, live = (self.gen / f".20.tovrin-00000{k}" for k in range(3))
        old.write_bytes(b"a run's killed long ago")
        young.write_bytes(b"a run's killed just now")
        live.write_bytes(b"a live run's")
        eleven_minutes_ago = time.time() - 11 * 60
        os.utime(old, (eleven_minutes_ago, eleven_minutes_ago))
        self.hold(live)
        status, out, err = self.run_program(TOVRIN)
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("Updating Text files: 10 20 110", out)
        self.assertEqual(self.temporaries(self.gen), [live.name])


    # --- a full disk and two nodes, while DOSBox holds the file --------------

    def small_disk(self):
        """The board moved onto a tmpfs of its own, small enough to fill:
        its mount point. Root alone mounts one."""
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a small tmpfs")
        mount_point = self.dir.parent / (self.dir.name + "-disk")
        mount_point.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(mount_point)],
                       check=True)
        self.addCleanup(os.rmdir, mount_point)
        self.addCleanup(subprocess.run, ["umount", "--lazy", str(mount_point)], check=True)
        board = mount_point / "board"
        shutil.copytree(self.dir, board)
        self.dir, self.gen = board, board / "GEN"
        self.env["TOVRIN_DRIVE_C"] = host_path(board)
        return mount_point

    def test_a_full_disk_during_a_rewrite_in_place_keeps_the_old_file_whole(self):
        """GEN\\10 held as DOSBox holds it, so rewritten in place; its old
        content 14 bytes, its new one several pages; the disk filled but
        for N pages, N from 0 up: every run leaves the old content or the
        whole new one (Windows cannot reserve the room there)."""
        mount_point = self.small_disk()
        (self.gen / "10.TMP").write_bytes(b"Welcome back.\r\n" * 700)
        status, out, err = self.run_program(TOVRIN)
        self.assertEqual(status, 0, out + err)
        new = (self.gen / "10").read_bytes()
        old = b"The old file\r\n"
        statuses, cut = {}, 0
        # Room for the new file beside it as well, and the other two files.
        for pages in range(0, 2 * len(new) // 4096 + 12):
            (self.gen / "10").write_bytes(old)
            filler = mount_point / "FILLER"
            free = os.statvfs(mount_point)
            filler.write_bytes(b"\xff" * max(0, (free.f_bavail - pages) * free.f_frsize))
            release = self.hold(self.gen / "10")
            status, out, err = self.run_program(TOVRIN)
            release()
            filler.unlink()
            now = (self.gen / "10").read_bytes()
            statuses[status] = statuses.get(status, 0) + 1
            cut += now not in (old, new)
            with self.subTest(pages=pages):
                self.assertIn(now, (old, new), f"{len(now)} bytes\n{out}{err}")
                self.assertEqual((status, now == new) in ((0, True), (101, False)), True,
                                 f"status {status}\n{out}{err}")
                self.assertEqual(self.temporaries(self.gen), [])
        print(f"windows: full disk during a rewrite in place under wine: {pages + 1} page "
              f"counts, statuses {dict(sorted(statuses.items()))}, {cut} files cut",
              file=sys.stderr, flush=True)
        self.assertEqual(status, 0, "the last count leaves room for the new content")

    def test_two_nodes_rewriting_in_place_never_mix(self):
        """Two nodes' runs at once over the security files DOSBox holds, so
        rewritten in place: after every pair each file holds one node's
        whole content, and both runs ended with status 0."""
        names = ["10", "20", "110"]
        for name in names:
            (self.gen / (name + ".TMP")).write_bytes(f"Welcome to {name}.\r\n".encode() * 300)
        nodes, new = [], []
        for number, caller in enumerate(["DANA WHITFIELD", "LEE PARK"], 1):
            node = self.dir / f"NODE{number}"
            node.mkdir()
            (self.dir / f"CALLER{number}").write_bytes(b"".join(record(line) for line in [
                "*", f"12-19-26 (21:0{number}) ({number})  {caller} (28800E) (G) ASHEVILLE, NC",
                "      Caller Number: 48,205",
                f"12-19-26 (21:2{number}) ({number})  {caller} Off Normally", "*"]))
            (node / "TOVRIN.CFG").write_bytes(
                (self.dir / "TOVRIN.CFG").read_bytes()
                .replace(b"GEN\r\nCALLER\r\n", f"..\\GEN\r\n..\\CALLER{number}\r\n".encode())
                .replace(b"\r\n\r\n", b"\r\nY\r\n", 1))
            done = subprocess.run(command(TOVRIN), cwd=node, env=self.env, capture_output=True,
                                  timeout=120)
            self.assertEqual(done.returncode, 0, done)
            new.append({n: (self.gen / n).read_bytes() for n in names})
            self.assertIn(caller.encode(), new[-1]["10"])
            nodes.append(node)
        for name in names:
            self.hold(self.gen / name)
        pairs, bad, failed = 40, [], 0
        for pair in range(pairs):
            runs = [subprocess.Popen(command(TOVRIN), cwd=node, env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    for node in nodes]
            for run in runs:
                out, err = run.communicate(timeout=120)
                failed += run.returncode != 0 or b"in place" not in err
            for name in names:
                now = (self.gen / name).read_bytes()
                if now not in (new[0][name], new[1][name]):
                    bad.append(f"pair {pair}: {name}, {len(now)} bytes")
        print(f"windows: two nodes rewriting in place under wine: {pairs} pairs, {len(bad)} bad "
              f"final files, {failed} runs failed or not in place", file=sys.stderr, flush=True)
        self.assertEqual((bad[:5], failed), ([], 0))


if __name__ == "__main__":
    TOVRIN, SETUP, HOLD, DEMO = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1], verbosity=2)
