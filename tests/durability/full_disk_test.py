#!/usr/bin/env python3
"""A full disk during a rewrite in place, at every count of free pages.

Each file system is small and filled up by a filler file but for N free
pages (tmpfs and btrfs: 4 KiB pages; FAT: 4 KiB clusters), N from 0 to past
what the new contents need. Then tovrin rewrites two security files in
place: GROW, whose old content is a few bytes and whose new content is
several pages, and SHRINK, the other way round. After every run each file
holds its old content or its whole new one, the run ended with 0 (every
file new) or 101 (the file that did not fit and those after it old), and no
temporary is left.

- tmpfs and btrfs: every security file has a second name (a hard link),
  so it is rewritten in place. btrfs copies on write: an overwrite needs
  room of its own, so there tovrin refuses (101) a file whose whole new
  content the free space does not hold, and leaves it untouched.
- FAT through FUSE (fusefat), where no room can be reserved ahead, and
  renames refused (tovrin with the fault injector), as on a FAT file system
  that will not rename a file over another: each new file is written whole
  beside the old one and then copied into it.

Needs root (mounts, loop devices, FUSE): each file system skips, saying so,
without them; mkfs.btrfs, fusefat and mkfs.vfat come from the packages
that tests/run.sh installs.

Usage: full_disk_test.py TOVRIN
"""

import contextlib
import errno
import os
import pathlib
import tempfile
import unittest

import durablib as d

PAGE = 4096
NAMES = ["GROW", "SHRINK"]
TEMPLATES = {"GROW.TMP": d.template_for("GROW", 3 * PAGE + 700),
             "SHRINK.TMP": d.template_for("SHRINK", 300)}
OLD = {"GROW": b"Old GROW.\r\n", "SHRINK": d.template_for("old SHRINK", 4 * PAGE + 100)}
# Enough free pages for both new contents and their file systems' own
# needs, and some more: the sweep goes past the point where both fit.
# btrfs keeps room of its own for its metadata, which a file's writes
# reserve in large steps, and so needs many more.
MOST_PAGES = {"tmpfs": 24, "fat": 24, "btrfs": 160}


@contextlib.contextmanager
def small_file_system(kind, work):
    mount_point = work / "mnt"
    mount_point.mkdir()
    if kind == "tmpfs":
        with d.mounted("tmpfs", mount_point, ["size=2m"], kind="tmpfs"):
            yield mount_point
        return
    image = work / "disk.img"
    if kind == "btrfs":
        with open(image, "wb") as disk:
            disk.truncate(128 * 1024 * 1024)
        d.command("mkfs.btrfs", "-q", "-f", "--mixed", image)
        with d.loop_device(image) as device:
            with d.mounted(device, mount_point):
                yield mount_point
        return
    with open(image, "wb") as disk:
        disk.truncate(4 * 1024 * 1024)
    d.command("mkfs.vfat", "-s", "8", "-S", "512", "-n", "TOVRIN", image)
    d.command("fusefat", "-o", "rw+", image, mount_point)
    try:
        if not d.is_mounted(mount_point):
            raise AssertionError("fusefat did not mount the image")
        yield mount_point
    finally:
        d.unmount(mount_point)


def read_only(path):
    return bool(os.statvfs(path).f_flag & os.ST_RDONLY)


def free_pages(path):
    status = os.statvfs(path)
    return status.f_bavail * status.f_frsize // PAGE


def write_until_full(path, chunk):
    """Appends `chunk` to `path` until the disk refuses more."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    try:
        while True:
            try:
                if os.write(fd, chunk) < len(chunk):
                    break
            except OSError as full:
                # fusefat says EPERM for a full disk.
                if full.errno not in (errno.ENOSPC, errno.EFBIG, errno.EPERM):
                    raise
                break
        # Where the file system allocates late, the sync may be refused
        # too; fusefat has no sync at all.
        with contextlib.suppress(OSError):
            os.fsync(fd)
    finally:
        os.close(fd)


def fill_counted(mount_point, pages):
    """Fills the file system but for `pages` free pages by writing as many
    pages as it says it has free, less those: no file removed, no file cut
    (fusefat mixes up the clusters of a FAT that gave some back)."""
    count = max(0, free_pages(mount_point) - pages)
    fd = os.open(mount_point / "FILLER", os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    try:
        for _ in range(count):
            os.write(fd, b"\xff" * PAGE)
    finally:
        os.close(fd)


def fill_but(mount_point, pages):
    """Fills the file system but for `pages` free pages (as near as the file
    system's own bookkeeping lets): `pages` files of one page each hold
    their room while FILLER takes the rest, then they go (a removal needs no
    room, where a truncate may on btrfs)."""
    spares = [mount_point / f"SPARE{k}" for k in range(pages)]
    for spare in spares:
        spare.write_bytes(b"\xee" * PAGE)
    os.sync()
    write_until_full(mount_point / "FILLER", b"\xff" * (64 * PAGE))
    write_until_full(mount_point / "FILLER", b"\xff" * PAGE)
    os.sync()
    for spare in spares:
        spare.unlink()
    os.sync()


def lost_by_fusefat(run, data, whole):
    """Whether `data` is what fusefat leaves of a write that it took whole
    on a full disk and did not keep: the run ended as if all was well, and
    the file holds the new content up to a cluster's end. The program has
    no way to know (the kernel keeps the length the writes gave until its
    cache of the file's attributes expires); the figures count it apart."""
    return (run.status == 0 and len(data) < len(whole) and len(data) % PAGE == 0 and
            whole.startswith(data))


class FullDiskTest(unittest.TestCase):
    def sweep(self, kind, linked=False, renames_refused=False):
        d.require_root(f"a {kind} mount")
        if kind == "btrfs":
            d.require_loop_devices()
            d.require_programs("mkfs.btrfs", "losetup", "mount")
        if kind == "fat":
            d.require_fuse()
            d.require_programs("fusefat", "mkfs.vfat", "umount")
        # Renames refused, as on a FAT file system that will not rename a
        # file over another: the new file, whole, is copied into the old one.
        tovrin = d.public_tovrin(self, with_faults=renames_refused)
        env = {"TOVRIN_FAULT_CALL": "rename:GEN/*:1+:EXDEV"} if renames_refused else None
        runs = cut = in_place = lost = aborted = 0
        statuses = {}
        # fusefat is not to be trusted with a disk that it filled once, nor
        # with clusters given back: a fresh FAT image for every count, filled
        # by counting.
        fresh = kind == "fat"
        remake = False
        with contextlib.ExitStack() as stack:
            pages = 0
            while pages <= MOST_PAGES[kind]:
                if pages == 0 or fresh or remake:
                    remake = False
                    stack.close()
                    scratch = stack.enter_context(
                        tempfile.TemporaryDirectory(prefix=f"tovrin-full-{kind}-"))
                    root = stack.enter_context(small_file_system(kind, pathlib.Path(scratch)))
                    board = d.Board(root / "board", NAMES, TEMPLATES)
                    run = board.run(tovrin)
                    self.assertEqual(run.status, 0, run)
                    new = {n: (board.gen / n).read_bytes() for n in NAMES}
                    if linked:
                        (board.dir / "CONF2").mkdir()
                        for name in NAMES:
                            os.link(board.gen / name, board.dir / "CONF2" / name)
                try:
                    for name in NAMES:
                        # The same file, in place; only cut, never grown by
                        # a truncate (which fusefat refuses).
                        with open(board.gen / name, "r+b") as old:
                            old.write(OLD[name])
                            if os.fstat(old.fileno()).st_size > len(OLD[name]):
                                old.truncate(len(OLD[name]))
                    (fill_counted if fresh else fill_but)(root, pages)
                    free = free_pages(root)
                    run = board.run(tovrin, env=env)
                    forced_read_only = kind == "btrfs" and read_only(root)
                except OSError as error:
                    if error.errno != errno.EROFS or kind != "btrfs":
                        raise
                    forced_read_only = True
                if forced_read_only:
                    # btrfs, out of room for its own metadata, may abort a
                    # transaction and turn the whole file system read-only
                    # (the kernel's log says "Transaction ... aborted
                    # (-ENOSPC)"), whoever wrote. That count is tried again
                    # on a new image, a few times at most.
                    aborted += 1
                    self.assertLessEqual(aborted, 5, "btrfs turned read-only again and again")
                    remake = True
                    continue
                if not fresh:
                    (root / "FILLER").unlink()
                runs += 1
                statuses[run.status] = statuses.get(run.status, 0) + 1
                in_place += bool(run.in_place_lines())
                with self.subTest(pages=pages, free=free):
                    found = {n: (board.gen / n).read_bytes() for n in NAMES}
                    shown = {n: d.describe(found[n], {"old": OLD[n], "new": new[n]})
                             for n in NAMES}
                    if kind == "fat":
                        for name in NAMES:
                            if lost_by_fusefat(run, found[name], new[name]):
                                shown[name] = "new"
                                lost += 1
                    cut += sum(what not in ("old", "new") for what in shown.values())
                    self.assertEqual([w for w in shown.values() if w not in ("old", "new")],
                                     [], f"{shown}\n{run}")
                    self.assertEqual(board.temporary_files(), [], run)
                    if run.status == 0:
                        self.assertEqual(shown, {n: "new" for n in NAMES}, run)
                    else:
                        # fusefat answers a full disk with EPERM, which is 5
                        # to tovrin as to any program, or takes a write that
                        # it then does not keep: a new file found shorter
                        # than it was written is 152, before anything changed.
                        self.assertIn(run.status, (101, 5, 152) if kind == "fat" else (101,), run)
                        # The first file that did not fit and those after it are old.
                        after = False
                        for name in NAMES:
                            after = after or shown[name] == "old"
                            if after:
                                self.assertEqual(shown[name], "old", run)
                pages += 1
        d.figures(f"{kind}: full disk during rewrites in place: {runs} runs from 0 to "
                  f"{MOST_PAGES[kind]} free pages, statuses {dict(sorted(statuses.items()))}, "
                  f"{in_place} runs rewrote in place, {cut} files cut" +
                  (f", {lost} files whose writes fusefat took and lost" if kind == "fat" else "") +
                  (f", {aborted} counts tried again after btrfs turned read-only" if aborted
                   else ""))
        self.assertEqual(run.status, 0, f"with {MOST_PAGES[kind]} pages free\n{run}")
        if linked:
            self.assertEqual(in_place, runs, "every run rewrites in place")
        if renames_refused:
            self.assertGreater(in_place, 0, "no run rewrote in place")

    def test_full_tmpfs_at_every_page_count(self):
        self.sweep("tmpfs", linked=True)

    def test_full_btrfs_at_every_page_count(self):
        self.sweep("btrfs", linked=True)

    def test_full_fat_through_fuse_at_every_page_count(self):
        self.sweep("fat", renames_refused=True)


if __name__ == "__main__":
    d.main()
