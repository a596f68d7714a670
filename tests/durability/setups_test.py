#!/usr/bin/env python3
"""Boards whose security files are more than a plain file in a directory
the runner owns. The host rewrites such files in place and keeps what they
are; so must tovrin:

- a security file that is a symbolic link to a file two conferences share:
  the link stays, with the same target text, and the file it points to
  gets the new content;
- a security file hard-linked from a second conference: both names get the
  new content and stay one file;
- a security directory the runner may not write, whose files it may;
- a sticky shared directory (1777) holding another account's writable
  file;
- a group-writable file of another user in the board's group, run by a
  second user of that group: owner, group and permission bits stay;
- the board on a FAT file system through FUSE (fusefat), where fchmod and
  fchown are not implemented;
- a file with an access control list, and one with an extended attribute:
  both stay.

Every run ends with status 0, the whole new content in every file, the
courtesy line on the screen and no temporary file left. Where a new file
cannot be put in the old one's place, tovrin rewrites the file in place and
says so on standard error, once per run and directory: one line that starts
"tovrin: ", holds "in place" and the directory's absolute path.

Runs as other users need root (the cases skip without it); the FAT case
needs /dev/fuse too. fusefat, mkfs.vfat, setfacl and getfacl come from
packages that tests/run.sh installs.

Usage: setups_test.py TOVRIN
"""

import os
import pathlib
import re
import stat
import subprocess
import unittest

import durablib as d

NAMES = ["10", "20", "110"]


def old_content(name):
    return f"The old file {name}\r\n".encode()


class SetupsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tovrin = d.public_tovrin(cls) if os.geteuid() == 0 else pathlib.Path(d.TOVRIN)

    def board(self, names=NAMES):
        root = d.public_directory(self, "tovrin-setups-")
        return d.Board(root / "board", names)

    def new_content(self, board, name):
        return d.expected(board.templates[f"{name}.TMP"], d.CALLER_A)

    def assert_rebuilt(self, board, run, names=NAMES):
        """Status 0, the courtesy line, every file its template and the
        banner, and no temporary file left."""
        self.assertEqual(run.status, 0, run)
        self.assertIn(d.COURTESY, run.stdout, run)
        for name in names:
            self.assertEqual((board.gen / name).read_bytes(), self.new_content(board, name),
                             f"GEN/{name}\n{run}")
        self.assertEqual(board.temporary_files(), [], run)

    def lines_naming(self, run, directory):
        """The in-place lines that name `directory`, as an absolute path or
        with its symbolic links resolved."""
        paths = {os.path.abspath(directory), os.path.realpath(directory)}
        pattern = "(" + "|".join(map(re.escape, paths)) + r")(?!/?[\w.-])"
        return [line for line in run.in_place_lines() if re.search(pattern, line)]

    def assert_in_place_reported(self, run, directory):
        lines = self.lines_naming(run, directory)
        self.assertEqual(len(lines), 1, f"one line telling of {directory} rewritten in place\n"
                         f"{run}")
        self.assertEqual(len(run.in_place_lines()), 1, run)

    def assert_at_most_one_line_per_directory(self, run, *directories):
        for directory in directories:
            self.assertLessEqual(len(self.lines_naming(run, directory)), 1, run)
        self.assertEqual(len(run.in_place_lines()), len(set(run.in_place_lines())), run)

    def need_root(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run tovrin as other users and to give files away")

    # --- links ---------------------------------------------------------------

    def test_symlinked_security_file_stays_a_link_and_its_target_gets_the_content(self):
        board = self.board()
        shared = board.dir / "SHARED"
        second = board.dir / "CONF2"
        shared.mkdir()
        second.mkdir()
        (shared / "10").write_bytes(old_content("10"))
        for conference in (board.gen, second):
            os.symlink("../SHARED/10", conference / "10")

        run = board.run(self.tovrin)
        self.assertEqual(run.status, 0, run)
        for link in (board.gen / "10", second / "10"):
            self.assertTrue(link.is_symlink(), f"{link} is no longer a symbolic link\n{run}")
            self.assertEqual(os.readlink(link), "../SHARED/10", run)
        self.assertEqual((shared / "10").read_bytes(), self.new_content(board, "10"), run)
        self.assertEqual((second / "10").read_bytes(), self.new_content(board, "10"), run)
        for name in ["20", "110"]:
            self.assertEqual((board.gen / name).read_bytes(), self.new_content(board, name), run)
        self.assertIn(d.COURTESY, run.stdout, run)
        self.assertEqual(board.temporary_files(), [], run)
        self.assert_at_most_one_line_per_directory(run, board.gen, shared)

    def test_hard_linked_security_file_keeps_both_names_on_one_file(self):
        board = self.board()
        second = board.dir / "CONF2"
        second.mkdir()
        (board.gen / "10").write_bytes(old_content("10"))
        os.link(board.gen / "10", second / "10")

        run = board.run(self.tovrin)
        self.assert_rebuilt(board, run)
        here, there = os.stat(board.gen / "10"), os.stat(second / "10")
        self.assertEqual((here.st_ino, here.st_nlink), (there.st_ino, 2),
                         f"GEN/10 and CONF2/10 are no longer one file\n{run}")
        self.assertEqual((second / "10").read_bytes(), self.new_content(board, "10"), run)
        self.assert_in_place_reported(run, board.gen)

    # --- permissions ---------------------------------------------------------

    def test_directory_the_runner_may_not_write_holding_files_it_may(self):
        self.need_root()
        board = self.board()
        os.chmod(board.gen, 0o755)  # root's: no new name can be made there
        for name in NAMES:
            path = board.gen / name
            path.write_bytes(old_content(name))
            os.chown(path, d.OWNER, d.OWNER)
            os.chmod(path, 0o644)

        run = board.run(self.tovrin, user=d.OWNER)
        self.assert_rebuilt(board, run)
        for name in NAMES:
            status = os.stat(board.gen / name)
            self.assertEqual((status.st_uid, stat.S_IMODE(status.st_mode)), (d.OWNER, 0o644),
                             f"GEN/{name}")
        self.assert_in_place_reported(run, board.gen)

    def test_sticky_shared_directory_holding_another_accounts_writable_files(self):
        self.need_root()
        board = self.board()
        os.chmod(board.gen, 0o1777)
        for name in NAMES:
            path = board.gen / name
            path.write_bytes(old_content(name))
            os.chown(path, d.OWNER, d.OWNER)
            os.chmod(path, 0o666)

        run = board.run(self.tovrin, user=d.OTHER)
        self.assert_rebuilt(board, run)
        for name in NAMES:
            self.assertEqual(os.stat(board.gen / name).st_uid, d.OWNER, f"GEN/{name}")
        self.assert_in_place_reported(run, board.gen)

    def test_group_writable_file_of_another_user_keeps_owner_group_and_mode(self):
        self.need_root()
        board = self.board()
        os.chown(board.gen, d.OWNER, d.SHARED_GROUP)
        os.chmod(board.gen, 0o775)
        for name in NAMES:
            path = board.gen / name
            path.write_bytes(old_content(name))
            os.chown(path, d.OWNER, d.SHARED_GROUP)
            os.chmod(path, 0o664)

        run = board.run(self.tovrin, user=d.OTHER, group=d.OTHER, groups=[d.SHARED_GROUP])
        self.assert_rebuilt(board, run)
        for name in NAMES:
            status = os.stat(board.gen / name)
            self.assertEqual((status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)),
                             (d.OWNER, d.SHARED_GROUP, 0o664), f"GEN/{name}: owner, group, mode")
        self.assert_in_place_reported(run, board.gen)

    def test_set_id_bits_stay_when_the_files_owner_runs_tovrin(self):
        """Linux clears the set-user-ID bit, and the set-group-ID bit of a
        group-executable file, at every write by anyone but root. The
        file's owner may set them again, and tovrin does, on both ways: a
        new file in a directory the owner may write, and a rewrite in place
        in one it may not. Another account that rewrites the file in place
        may not: there the bits go as Linux means them to go."""
        self.need_root()
        modes = {"10": 0o4644, "20": 0o6774, "110": 0o2664}
        dropped = {"10": 0o0644, "20": 0o0774, "110": 0o2664}
        cases = [("replaced, by its owner", d.OWNER, 0o755, d.OWNER, modes),
                 ("in place, by its owner", 0, 0o755, d.OWNER, modes),
                 ("in place, by another account of its group", 0, 0o755, d.OTHER, dropped)]
        for what, directory_owner, directory_mode, runner, want in cases:
            with self.subTest(what):
                board = self.board()
                os.chown(board.gen, directory_owner, d.SHARED_GROUP)
                os.chmod(board.gen, directory_mode)
                for name in NAMES:
                    path = board.gen / name
                    path.write_bytes(old_content(name))
                    os.chown(path, d.OWNER, d.SHARED_GROUP)
                    os.chmod(path, modes[name] | 0o020)  # the group may write
                run = board.run(self.tovrin, user=runner, group=runner, groups=[d.SHARED_GROUP])
                self.assert_rebuilt(board, run)
                found = {n: stat.S_IMODE(os.stat(board.gen / n).st_mode) for n in NAMES}
                self.assertEqual({n: oct(m) for n, m in found.items()},
                                 {n: oct(want[n] | 0o020) for n in NAMES}, f"{what}\n{run}")
                self.assertEqual(bool(run.in_place_lines()), "in place" in what, run)

    # --- what the file system holds beside the bytes ------------------------

    def test_access_control_list_and_extended_attribute_stay(self):
        d.require_programs("setfacl", "getfacl", "setfattr")
        board = self.board()
        for name in NAMES:
            (board.gen / name).write_bytes(old_content(name))
        try:
            d.command("setfacl", "-m", f"u:{d.OWNER}:rw", board.gen / "10")
            d.command("setfattr", "-n", "user.tovrin-test", "-v", "kept", board.gen / "20")
        except AssertionError as refused:
            self.skipTest(f"the file system of {board.gen} takes no ACL or user attribute: "
                          f"{refused}")

        run = board.run(self.tovrin)
        self.assert_rebuilt(board, run)
        acl = d.command("getfacl", "--omit-header", "--numeric", "--absolute-names",
                        board.gen / "10").stdout.decode()
        with self.subTest("access control list of GEN/10"):
            self.assertIn(f"user:{d.OWNER}:rw-", acl.splitlines())
        with self.subTest("extended attribute of GEN/20"):
            try:
                value = os.getxattr(board.gen / "20", "user.tovrin-test")
            except OSError as error:
                value = f"none ({error.strerror})"
            self.assertEqual(value, b"kept")
        self.assert_at_most_one_line_per_directory(run, board.gen)


class FatBoardTest(unittest.TestCase):
    """The whole board on a FAT image mounted through fusefat."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a FUSE file system for every user")
        d.require_fuse()
        d.require_programs("fusefat", "mkfs.vfat", "umount")
        work = d.public_directory(self, "tovrin-fat-")
        image = work / "board.img"
        with open(image, "wb") as disk:
            disk.truncate(32 * 1024 * 1024)
        d.command("mkfs.vfat", "-n", "TOVRIN", image)
        self.mount_point = work / "mnt"
        self.mount_point.mkdir()
        d.command("fusefat", "-o", "rw+", image, self.mount_point)
        self.addCleanup(d.unmount, self.mount_point)
        if not d.is_mounted(self.mount_point):
            raise AssertionError("fusefat did not mount the image")

    def test_board_on_fat_through_fuse_gets_whole_files_created_and_replaced(self):
        board = d.Board(self.mount_point / "board", NAMES)
        for log, what in [(d.CALLER_A, "first run (new files)"),
                          (d.CALLER_B, "second run (files replaced)")]:
            board.set_caller(log)
            run = board.run()
            self.assertEqual(run.status, 0, f"{what}\n{run}")
            self.assertIn(d.COURTESY, run.stdout, f"{what}\n{run}")
            for name in NAMES:
                self.assertEqual((board.gen / name).read_bytes(),
                                 d.expected(board.templates[f"{name}.TMP"], log),
                                 f"{what}: GEN/{name}")
            self.assertEqual(board.temporary_files(), [], what)


if __name__ == "__main__":
    d.main()
