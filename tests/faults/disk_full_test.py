#!/usr/bin/env python3
"""A full disk at every point of a rebuild and of the setup's TOVRIN.CFG.

The file size limit (RLIMIT_FSIZE, SIGXFSZ ignored) makes every write past
N bytes of a file fail, as a full disk does; N runs over every byte count
from 0 to past the largest new file. After each run every security file and
TOVRIN.CFG holds its old bytes or the whole new ones, no temporary file is
left, and the run ended with its defined status and report: a write cut
short, of the template's copy or of a banner piece, is run-time error 101 at
the site of that write.

On the Windows programs under wine only the disk whose syncs fail applies:
the file size limit is Linux's own, and wine turns a write that starts right
at it into a device failure rather than a full disk.

Usage: disk_full_test.py TOVRIN TOVRIN_SETUP
"""

import resource
import sys
import unittest

import faultlib as f

# Templates around the 512-byte blocks of the copy, a 1Ah that ends a block
# (dropped) and one that does not (copied); rebuilt in this order.
TEMPLATES = {
    "MID": b"m" * 700,
    "EMPTY": b"",
    "ONE": b"1",
    "BLOCK": b"b" * 511 + b"\x1a",
    "FULL": b"f" * 512,
    "OVER": b"o" * 513,
    "TWO": b"t" * 100 + b"\x1a" + b"t" * 922 + b"\x1a" + b"T" * 300,
}
# The file size limit, which only Linux has: under wine a write that starts
# at the limit fails as a device failure (152), not as a full disk.
SIZE_LIMIT_IS_LINUX = "the file size limit (RLIMIT_FSIZE) is Linux's own, and wine turns a " \
    "write that starts right at it into a device failure"

# The setup's manual dialog and colour editor, then TOVRIN.CFG is written.
SETUP_KEYS = b"CALLER\nGEN\nn\n10\n20\n*\nA4\nZ"


class DiskFull(unittest.TestCase):
    def setUp(self):
        self.board = f.Board(names=list(TEMPLATES), templates=TEMPLATES)
        self.addCleanup(self.board.close)

    def old_files(self):
        for name in TEMPLATES:
            (self.board.gen / name).write_bytes(b"old " + name.encode() * 40)

    @f.linux_only(SIZE_LIMIT_IS_LINUX)
    def test_rebuild_at_every_byte(self):
        board = self.board
        status, out = board.run(board.tovrin)
        self.assertEqual(status, 0, out)
        new = {n: (board.gen / n).read_bytes() for n in TEMPLATES}
        banner = new["EMPTY"]
        piece1 = banner.index(b"\r\n") + 2
        cases = cut = lost = 0
        for limit in range(0, max(len(b) for b in new.values()) + 2):
            self.old_files()
            old = {n: (board.gen / n).read_bytes() for n in TEMPLATES}
            status, out = board.run(board.tovrin, limits=[(resource.RLIMIT_FSIZE, limit)])
            cases += 1

            # The first file too big for the limit fails; those before it are new.
            done = []
            failed = None
            for name in TEMPLATES:
                if len(new[name]) > limit:
                    failed = name
                    break
                done.append(name)
            with self.subTest(limit=limit):
                for name in TEMPLATES:
                    if not (board.gen / name).exists():
                        lost += 1
                        self.fail(f"{name} is gone")
                    now = (board.gen / name).read_bytes()
                    cut += now not in (old[name], new[name])
                    want = new[name] if name in done else old[name]
                    self.assertEqual(now, want, name)
                self.assertEqual(board.temporary_files(), [])
                if failed is None:
                    self.assertEqual(status, 0)
                    self.assertEqual(out, f.screen({7: f.TITLE, 10: f.progress_row(done),
                                                    13: f.COURTESY}))
                    continue
                copied = len(f.copied_template(TEMPLATES[failed]))
                if limit < copied:
                    site = "0010:0209"
                elif limit < copied + piece1:
                    site = "0010:0205"
                else:
                    site = "0010:0207"
                self.assertEqual(status, 101)
                self.assertEqual(out, f.screen({7: f.TITLE, 10: f.progress_row(done)})
                                 + f.run_error(101, site))
        f.figures(f"disk full, rebuild: {cases} limits, {cut} files cut, {lost} lost")
        self.assertEqual((cut, lost), (0, 0))

    @f.linux_only(SIZE_LIMIT_IS_LINUX)
    def test_configuration_at_every_byte(self):
        board = self.board
        old = board.config_bytes
        status, out = board.run(board.setup, keys=SETUP_KEYS)
        self.assertEqual(status, 0, out)
        new = (board.dir / "TOVRIN.CFG").read_bytes()
        self.assertNotEqual(new, old)
        cases = cut = 0
        for limit in range(0, len(new) + 2):
            (board.dir / "TOVRIN.CFG").write_bytes(old)
            status, out = board.run(board.setup, keys=SETUP_KEYS,
                                    limits=[(resource.RLIMIT_FSIZE, limit)])
            cases += 1
            with self.subTest(limit=limit):
                now = (board.dir / "TOVRIN.CFG").read_bytes()
                cut += now not in (old, new)
                self.assertEqual(board.temporary_files(), [])
                if limit >= len(new):
                    self.assertEqual((status, out, now), (0, "", new))
                else:
                    self.assertEqual(status, 101)
                    self.assertTrue(out.endswith(f.run_error(101, "0020:0030")), out)
                    self.assertEqual(now, old)
        f.figures(f"disk full, TOVRIN.CFG: {cases} limits, {cut} files cut")
        self.assertEqual(cut, 0)

    def test_configuration_on_a_disk_whose_syncs_fail(self):
        """TOVRIN.CFG is synced to the disk before it replaces the old file,
        and its directory after; a sync that fails is a failed write (EIO:
        152, the drive not ready). Where the data's sync fails the old file
        stays; where the directory's fails, the new file is in place and the
        run still says that it is not known to be on the disk. Both with and
        without unnamed temporary files. The security files are synced the
        same way, and tovrin ends the same way, at their commit (0010:0208):
        where the data's sync fails every security file keeps its old
        content, where the directory's fails the new ones are in place."""
        board = self.board
        old = board.config_bytes
        status, out = board.run(board.setup, keys=SETUP_KEYS)
        self.assertEqual(status, 0, out)
        new = (board.dir / "TOVRIN.CFG").read_bytes()
        for tmpfile in ("", "1"):
            for sync, kept in (("data", old), ("directory", new)):
                with self.subTest(sync=sync, named_temporaries=bool(tmpfile)):
                    if sync == "directory" and f.UNDER_WINE:
                        self.skipTest("Windows syncs no directory: the flush of the file "
                                      "renamed into it is the file's own")
                    (board.dir / "TOVRIN.CFG").write_bytes(old)
                    env = f.host_faults(sync=sync, no_tmpfile=tmpfile)
                    status, out = board.run(board.setup_faults, keys=SETUP_KEYS, env=env)
                    self.assertEqual(status, 152, out)
                    self.assertTrue(out.endswith(f.run_error(152, "0020:0031")), out)
                    self.assertEqual((board.dir / "TOVRIN.CFG").read_bytes(), kept)
                    self.assertEqual(board.temporary_files(), [])
                    (board.dir / "TOVRIN.CFG").write_bytes(old)
                    self.old_files()
                    before = {n: (board.gen / n).read_bytes() for n in TEMPLATES}
                    status, out = board.run(board.tovrin_faults, env=env)
                    self.assertEqual(status, 152, out)
                    self.assertTrue(out.endswith(f.run_error(152, "0010:0208")), out)
                    self.assertEqual(board.temporary_files(), [])
                    after = {n: (board.gen / n).read_bytes() for n in TEMPLATES}
                    self.assertEqual(board.run(board.tovrin)[0], 0)
                    new_files = {n: (board.gen / n).read_bytes() for n in TEMPLATES}
                    self.assertEqual(after, before if sync == "data" else new_files)


if __name__ == "__main__":
    unittest.main(argv=f.configure(sys.argv), verbosity=2)
