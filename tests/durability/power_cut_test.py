#!/usr/bin/env python3
"""A power cut right after a run: every security file holds the run's whole
new content once the board's file system comes back.

Each trial makes a file system on a loop image (ext4, xfs, btrfs), puts a
board on it and runs tovrin for caller A, then syncs the file system, so
that A's files are on the disk. Then it runs tovrin for caller B and stops
the file system as a power cut would: the shutdown ioctl of ext4, xfs and
btrfs with the flag that neither flushes the log nor writes data back (as
xfstests' godown does). After a remount every security file must be B's:
its template and B's banner, whole. A file that is empty, or still A's, or
anything else is a file the power cut cost.

The cut comes at two moments. At once when B's run has ended: a run that
has ended has its files on the disk. And after the file system's metadata
commit, so that whatever the run left to the file system's own time (the
renames above all) has reached the disk, but not the data that write-back
would write much later: where a run leaves its data to write-back, that
cut finds empty files. ext4 and btrfs are mounted with commit=1 for that
and waited on for 3 s. xfs has no such mount option; its log is pushed to
the disk every fs.xfs.xfssyncd_centisecs (30 s by default), which the xfs
trial sets to its least, 1 s, before its mount (the mount arms the timer)
and sets back after it, and then waits 3 s: the same commit of the same
metadata, sooner. Data write-back (vm.dirty_expire_centisecs, 30 s by
default) is not due in any of the waits. A canary file written just before
each cut and never synced must not come through it whole: a shutdown that
kept it would have been no power cut.

Needs root and loop devices (skips, saying so, without them), and mkfs.xfs
and mkfs.btrfs (xfsprogs, btrfs-progs: tests/run.sh installs them).

Usage: power_cut_test.py TOVRIN
"""

import contextlib
import os
import pathlib
import tempfile
import time
import unittest

import durablib as d

# Eight security files, templates from a few bytes to more than two blocks
# of the file system.
TEMPLATE_SIZES = [24, 300, 512, 1000, 4096, 5000, 8192, 9000]
NAMES = [str(10 * (k + 1)) for k in range(len(TEMPLATE_SIZES))]
TEMPLATES = {f"{name}.TMP": d.template_for(name, size)
             for name, size in zip(NAMES, TEMPLATE_SIZES)}
IMAGE_BYTES = 320 * 1024 * 1024  # above mkfs.xfs's least
WAIT_SECONDS = 3
XFS_LOG_INTERVAL = pathlib.Path("/proc/sys/fs/xfs/xfssyncd_centisecs")

FILE_SYSTEMS = {
    "ext4": (["mkfs.ext4", "-q", "-F"], ["commit=1"]),
    "xfs": (["mkfs.xfs", "-q", "-f"], []),
    "btrfs": (["mkfs.btrfs", "-q", "-f"], ["commit=1"]),
}


@contextlib.contextmanager
def xfs_log_pushed_every_second():
    before = XFS_LOG_INTERVAL.read_text().strip()
    XFS_LOG_INTERVAL.write_text("100\n")
    try:
        yield
    finally:
        XFS_LOG_INTERVAL.write_text(before + "\n")


class PowerCutTest(unittest.TestCase):
    """Each trial on a file system of its own. The cut comes either after the
    file system's metadata commit (what a run leaves to the file system has
    reached the disk, its data not) or at once when the run has ended (what
    the run itself put on the disk). Either way every file must be B's: a
    run that has ended has its files on the disk."""

    @classmethod
    def setUpClass(cls):
        d.require_root("loop devices and mounts")
        d.require_loop_devices()
        d.require_programs("mkfs.ext4", "mkfs.xfs", "mkfs.btrfs", "losetup", "mount", "sync")
        cls.files = {}
        for log in (d.CALLER_A, d.CALLER_B):
            cls.files[log] = {n: d.expected(TEMPLATES[f"{n}.TMP"], log) for n in NAMES}

    def holds(self, board, log, when):
        for name in NAMES:
            path = board.gen / name
            self.assertEqual(path.read_bytes() if path.exists() else None,
                             self.files[log][name], f"{when}: GEN/{name}")

    def power_cut(self, kind, wait):
        with tempfile.TemporaryDirectory(prefix=f"tovrin-power-{kind}-") as work:
            image = pathlib.Path(work) / "disk.img"
            mount_point = pathlib.Path(work) / "mnt"
            mount_point.mkdir()
            with open(image, "wb") as disk:
                disk.truncate(IMAGE_BYTES)
            d.command(*FILE_SYSTEMS[kind][0], image)
            with contextlib.ExitStack() as interval:
                # Before the mount: the mount arms the log's timer with the
                # interval in force then.
                if kind == "xfs" and wait:
                    interval.enter_context(xfs_log_pushed_every_second())
                found, canary_kept = self.trial(kind, wait, image, mount_point)
        # A shutdown that wrote back what nobody synced was no power cut, and
        # would prove nothing.
        self.assertFalse(canary_kept, f"{kind}: data written just before the shutdown "
                         "survived it: the shutdown was not a power cut")
        choices = {"A's": self.files[d.CALLER_A], "B's": self.files[d.CALLER_B]}
        shown = {name: d.describe(found[name], {k: v[name] for k, v in choices.items()})
                 for name in NAMES}
        when = f"{wait} s after B's run" if wait else "as B's run ended"
        d.figures(f"{kind}: power cut {when}: " +
                  ", ".join(f"{name} {what}" for name, what in shown.items()))
        lost = {name: what for name, what in shown.items() if what != "B's"}
        self.assertEqual(lost, {}, f"{kind}: security files that are not B's whole new "
                         f"content after a power cut {when}")

    def trial(self, kind, wait, image, mount_point):
        """The board, both runs, the cut and the remount on `image`: what each
        security file holds after the remount, and whether a canary written
        just before the cut and never synced came through whole."""
        options = FILE_SYSTEMS[kind][1]
        canary_bytes = b"Written just before the cut, never synced.\r\n" * 100
        with d.loop_device(image) as device:
            with d.mounted(device, mount_point, options):
                board = d.Board(mount_point / "board", NAMES, TEMPLATES, log=d.CALLER_A)
                run = board.run()
                self.assertEqual(run.status, 0, run)
                self.holds(board, d.CALLER_A, "after A's run")
                d.sync_file_system(mount_point)

                board.set_caller(d.CALLER_B)
                run = board.run()
                self.assertEqual(run.status, 0, run)
                self.assertIn(d.COURTESY, run.stdout, run)
                self.holds(board, d.CALLER_B, "after B's run, before the power cut")
                time.sleep(wait)
                (board.dir / "CANARY").write_bytes(canary_bytes)
                try:
                    d.shut_down(mount_point)
                except OSError as refused:
                    self.skipTest(f"this kernel's {kind} refuses the shutdown ioctl "
                                  f"({refused.strerror}): no power cut to be had")
            with d.mounted(device, mount_point, options):
                found = {}
                for name in NAMES:
                    path = mount_point / "board" / "GEN" / name
                    found[name] = path.read_bytes() if path.exists() else None
                canary = mount_point / "board" / "CANARY"
                return found, canary.exists() and canary.read_bytes() == canary_bytes

    def test_ext4_power_cut_after_the_commit(self):
        self.power_cut("ext4", WAIT_SECONDS)

    def test_xfs_power_cut_after_the_commit(self):
        self.power_cut("xfs", WAIT_SECONDS)

    def test_btrfs_power_cut_after_the_commit(self):
        self.power_cut("btrfs", WAIT_SECONDS)

    def test_ext4_power_cut_as_the_run_ends(self):
        self.power_cut("ext4", 0)

    def test_xfs_power_cut_as_the_run_ends(self):
        self.power_cut("xfs", 0)

    def test_btrfs_power_cut_as_the_run_ends(self):
        self.power_cut("btrfs", 0)


if __name__ == "__main__":
    d.main()
