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
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from testlib import (DEMO_NEXT_CALL, command, demo_board, host_path, record, run_command,
                     temporary_directory)
from winelib import Wine, WinePane

TOVRIN = SETUP = HOLD = DEMO = ""


class Board(unittest.TestCase):
    def setUp(self):
        self.dir = demo_board(self, DEMO, "tovrin-windows-")
        self.gen = self.dir / "GEN"
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRIN_DRIVE_")}
        self.env["TOVRIN_DRIVE_C"] = host_path(self.dir)

    def run_program(self, program, *args, keys=b""):
        done = run_command(command(program, *args), cwd=self.dir, input=keys, env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def hold(self, path, *how):
        """Holds `path` open as DOSBox does (or as `how` says: deny-write,
        deny-all) until the test ends."""
        holder = subprocess.Popen(command(HOLD, host_path(path), *how), stdin=subprocess.PIPE,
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
        self.assertEqual((status, err),
                         (0, f"tovrin-setup: wrote {host_path(self.dir / 'TOVRIN.CFG')}\n"), out)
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

    def set_lines(self, **lines):
        """TOVRIN.CFG with some of its lines replaced (line1="C:\\GEN" ...)."""
        config = (self.dir / "TOVRIN.CFG").read_bytes().split(b"\r\n")
        for key, value in lines.items():
            config[int(key[4:]) - 1] = value.encode("latin-1")
        (self.dir / "TOVRIN.CFG").write_bytes(b"\r\n".join(config))

    def test_device_names_and_names_windows_cannot_hold(self):
        # A slot of each: the files before it are rebuilt, it and the ones
        # after it are not, and standard error says why, in the folder it
        # was looked for in.
        cases = [
            ("CON", "CON.TMP is a device name on Windows (CON), never a file's", "CON.TMP"),
            ("nul", "nul.TMP is a device name on Windows (nul), never a file's", "nul.TMP"),
            ("A?B", "Invalid name", "A?B.TMP"),
            ('A"B', "Invalid name", 'A"B.TMP'),
            ("A<B", "Invalid name", "A<B.TMP"),
            ("A|B", "Invalid name", "A|B.TMP"),
        ]
        for slot, reason, template in cases:
            with self.subTest(slot):
                for name in ("10", "20"):
                    (self.gen / name).unlink(missing_ok=True)
                self.set_lines(line3=f"10      {slot:<8}20      *       ")
                status, out, err = self.run_program(TOVRIN)
                self.assertEqual(status, 0, out + err)
                self.assertIn(f"You are missing security file:  {slot}", out)
                self.assertEqual(err, f"tovrin: cannot open template GEN\\{template} "
                                      f"({host_path(self.gen)}\\{template}): {reason}; "
                                      f"not rebuilt: {slot} 20\n")
                self.assertTrue((self.gen / "10").exists())
                self.assertFalse((self.gen / "20").exists())
        # A DOS name's final dot is no part of it: the slot TRAIL. has the
        # template TRAIL..TMP and rebuilds TRAIL, as on Linux.
        shutil.copy(self.gen / "10.TMP", self.gen / "TRAIL..TMP")
        self.set_lines(line3="TRAIL.  *       ")
        status, out, err = self.run_program(TOVRIN)
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("Updating Text files: TRAIL.", out)
        rebuilt = (self.gen / "TRAIL").read_bytes()
        self.assertTrue(rebuilt.startswith((self.gen / "10.TMP").read_bytes()))
        self.assertIn(b"DANA WHITFIELD", rebuilt)

    def test_a_caller_log_named_as_a_device(self):
        for device in ("NUL", "CON", "COM1.LOG"):
            with self.subTest(device):
                self.set_lines(line2=device)
                status, out, err = self.run_program(TOVRIN)
                self.assertEqual(status, 0, out + err)
                self.assertIn(f"Unable to Locate Caller File: {device}", out)
                folder_name = device.split(".")[0]
                self.assertEqual(
                    err, f"tovrin: cannot open caller log {device} ({host_path(self.dir)}\\{device}): "
                         f"{device} is a device name on Windows"
                         + ("" if folder_name == device else f" ({folder_name})")
                         + ", never a file's\n")

    def test_tovrin_cfg_held_by_a_program_that_denies_others(self):
        config = (self.dir / "TOVRIN.CFG").read_bytes()
        # Writers denied: tovrin reads it, tovrin-setup cannot replace it.
        release = self.hold(self.dir / "TOVRIN.CFG", "deny-write")
        status, out, err = self.run_program(TOVRIN)
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("Updating Text files: 10 20 110", out)
        status, out, err = self.run_program(SETUP, "a", keys=b".\nZ")
        self.assertEqual(status, 0, out + err)
        self.assertIn("Error opening TOVRIN.CFG, Aborting ...", out)
        self.assertEqual(err, f"tovrin-setup: cannot create TOVRIN.CFG "
                              f"({host_path(self.dir)}\\TOVRIN.CFG): Sharing violation\n")
        self.assertEqual((self.dir / "TOVRIN.CFG").read_bytes(), config)
        release()
        # Readers denied too: tovrin cannot read it.
        release = self.hold(self.dir / "TOVRIN.CFG", "deny-all")
        status, out, err = self.run_program(TOVRIN)
        self.assertEqual(status, 0, out + err)
        self.assertIn("Unable to Locate configuration file,  Aborting!", out)
        self.assertEqual(err, f"tovrin: cannot open TOVRIN.CFG "
                              f"({host_path(self.dir)}\\TOVRIN.CFG): Sharing violation\n")
        release()
        self.assertEqual(self.temporaries(self.dir), [])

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
            done = run_command(command(TOVRIN), cwd=node, env=self.env, capture_output=True,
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
            for run, node in zip(runs, nodes):
                out, err = run.communicate(timeout=120)
                status = run.returncode
                if status == 1 and out == b"" and err == b"":
                    # Wine did not start it (see run_command): it runs now.
                    done = run_command(command(TOVRIN), cwd=node, env=self.env,
                                       capture_output=True, timeout=120)
                    status, err = done.returncode, done.stderr
                failed += status != 0 or b"in place" not in err
            for name in names:
                now = (self.gen / name).read_bytes()
                if now not in (new[0][name], new[1][name]):
                    bad.append(f"pair {pair}: {name}, {len(now)} bytes")
        print(f"windows: two nodes rewriting in place under wine: {pairs} pairs, {len(bad)} bad "
              f"final files, {failed} runs failed or not in place", file=sys.stderr, flush=True)
        self.assertEqual((bad[:5], failed), ([], 0))


class Folders(unittest.TestCase):
    """A board in a folder of any name and any length: the drive map from the
    environment to each file, the messages that show the folder, and the
    setup."""

    # A name of 60 characters, four times: the board's files lie more than
    # 260 characters deep.
    LONG = "/".join(c * 60 for c in "wxyz")
    FOLDERS = [("Cyrillic", "Доска"), ("CJK", "掲示板"), ("Latin-1", "Bürger"),
               ("over MAX_PATH", LONG)]

    def setUp(self):
        self.base = temporary_directory(self, "tovrin-windows-folders-")

    def board(self, name):
        """A copy of the demo board in the folder `name`, whose PCBOARD.DAT names
        its files from the drive's root (C:\\GEN\\, C:\\CALLER, C:\\PWRD), so
        that every name goes through the drive map; and the node's folder, which
        holds TOVRIN.CFG: the board's own, or beside it for a board deeper
        than a current folder may lie (MAX_PATH, for Windows as for wine)."""
        board = self.base / name
        shutil.copytree(DEMO, board)
        lines = (board / "PCBOARD.DAT").read_bytes().split(b"\r\n")
        lines = [b"C:\\" + line if line in (b"GEN\\", b"CALLER", b"PWRD") else line
                 for line in lines]
        (board / "PCBOARD.DAT").write_bytes(b"\r\n".join(lines))
        (board / "TOVRIN.CFG").unlink()
        node = board if len(host_path(board)) < 200 else self.base / "NODE1"
        node.mkdir(exist_ok=True)
        return board, node

    def run_program(self, node, drive_map, program, *args, keys=b""):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRIN_DRIVE_")}
        env["TOVRIN_DRIVE_C"] = drive_map
        done = run_command(command(program, *args), cwd=node, input=keys, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def set_up_and_run(self, board, node, drive_map):
        """tovrin-setup a from the board's PCBOARD.DAT, then tovrin."""
        status, out, err = self.run_program(node, drive_map, SETUP, "a", keys=b"C:\nZ")
        # The setup names the file it wrote, in the folder's own letters.
        self.assertEqual((status, err),
                         (0, f"tovrin-setup: wrote {host_path(node / 'TOVRIN.CFG')}\n"), out)
        self.assertTrue((node / "TOVRIN.CFG").read_bytes()
                        .startswith(b"C:\\GEN\r\nC:\\CALLER\r\n10      20      110     "))
        status, out, err = self.run_program(node, drive_map, TOVRIN)
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("Updating Text files: 10 20 110", out)
        for security in ("10", "20", "110"):
            content = (board / "GEN" / security).read_bytes()
            self.assertTrue(content.startswith((board / "GEN" / (security + ".TMP"))
                                               .read_bytes()), security)
            self.assertIn(b"DANA WHITFIELD", content)
        for folder in (node, board, board / "GEN"):
            self.assertEqual([p.name for p in folder.iterdir() if ".tovrin-" in p.name], [])

    def test_updater_and_setup_in_folders_of_any_name_and_length(self):
        for what, name in self.FOLDERS:
            with self.subTest(what):
                board, node = self.board(name)
                shown = host_path(board)
                self.assertGreater(len(shown + "\\GEN\\110.TMP"), 260 if name == self.LONG else 0)
                self.set_up_and_run(board, node, shown)
                # A failure names the folder as Windows writes it, in UTF-8.
                (board / "GEN" / "20.TMP").unlink()
                status, out, err = self.run_program(node, shown, TOVRIN)
                self.assertEqual(status, 0, out + err)
                self.assertEqual(err, f"tovrin: cannot open template C:\\GEN\\20.TMP "
                                      f"({shown}\\GEN\\20.TMP): File not found; "
                                      "not rebuilt: 20 110\n")

    def test_drive_maps_as_typed(self):
        # cmd's set keeps the quotes and a blank before the line's end; the
        # extended form \\?\ takes any length, and replaces too.
        for name in ("Доска", self.LONG):
            board, node = self.board(name)
            shown = host_path(board)
            for typed in (f'"{shown}"', f" {shown} ", f'"{shown}" ', f"\\\\?\\{shown}",
                          f'"\\\\?\\{shown}\\"'):
                with self.subTest(folder=name[:10], typed=typed[:12]):
                    for security in ("10", "20", "110"):
                        (board / "GEN" / security).unlink(missing_ok=True)
                    (node / "TOVRIN.CFG").unlink(missing_ok=True)
                    self.set_up_and_run(board, node, typed)

    def test_help_speaks_windows(self):
        for program in (TOVRIN, SETUP):
            with self.subTest(os.path.basename(program)):
                done = run_command(command(program, "--help"), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=120)
                out = done.stdout.decode("utf-8")
                self.assertEqual((done.returncode, done.stderr), (0, b""), out)
                for linux in ("Linux", "/srv", "terminal", "(1)", "directory"):
                    self.assertNotIn(linux, out)
                for windows in ("set TOVRIN_DRIVE_C=C:\\BBS", "folder", "Ctrl-Break",
                                "%ERRORLEVEL%", ".txt"):
                    self.assertIn(windows, out)


class Console(WinePane):
    """The line on standard error, written to a console window on code page
    437 and on 65001 (UTF-8): wine's console on a tmux pane shows the folder's
    own letters on either."""

    SIZE = (240, 40)  # wide enough for the whole line

    @classmethod
    def setUpClass(cls):
        if shutil.which("tmux") is None or shutil.which("wineserver") is None:
            raise unittest.SkipTest("tmux or wine is not installed")
        cls.prefix = tempfile.TemporaryDirectory(prefix="tovrin-windows-console-")
        cls.wine = Wine(pathlib.Path(cls.prefix.name) / "wine")

    @classmethod
    def tearDownClass(cls):
        cls.wine.stop()
        cls.prefix.cleanup()

    def tearDown(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stderr=subprocess.DEVNULL)

    def test_names_show_right_on_code_page_437_and_65001(self):
        folder = self.dir / "Доска 掲示板 Bürger"
        shutil.copytree(DEMO, folder)
        (folder / "GEN" / "20.TMP").unlink()
        lines = (folder / "TOVRIN.CFG").read_bytes().split(b"\r\n")
        lines[0], lines[1] = b"C:\\GEN", b"C:\\CALLER"
        (self.dir / "run" / "TOVRIN.CFG").write_bytes(b"\r\n".join(lines))
        shown = self.wine.windows_path(folder)
        for code_page in ("437", "65001"):
            with self.subTest(code_page):
                # Standard error stays on the console.
                self.start("cmd", "/c", f"chcp {code_page} > nul & {host_path(TOVRIN)}",
                           before=f"TOVRIN_DRIVE_C='{shown}'", redirections="")
                self.wait_for("the end", lambda rows: (self.dir / "status").exists())
                text = "".join(self.pane_text())
                self.assertIn(f"({shown}\\GEN\\20.TMP): File not found", text)
                self.restart()


if __name__ == "__main__":
    TOVRIN, SETUP, HOLD, DEMO = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1], verbosity=2)
