#!/usr/bin/env python3
"""Every file the programs open, missing, unreadable, unwritable or a
directory; an unmapped drive; a security directory that does not exist; too
few file descriptors. Each case ends with its defined report and status and
leaves every other file as it was.

Permission bits only count for users other than root, so when the tests run
as root these cases run as nobody (the board belongs to nobody then). No
case is skipped: one that cannot run fails and says why.

Usage: inputs_test.py TOVRIN TOVRIN_SETUP
"""

import ctypes
import os
import resource
import struct
import sys
import unittest

import faultlib as f

MISSING_CONFIG = {12: "    Unable to Locate configuration file,  Aborting!"}


def caller_report(name):
    return {7: f.TITLE, 10: f" Unable to Locate Caller File: {name}  Aborting!"}


def template_report(done, slot, name, directory="GEN"):
    return {7: f.TITLE, 10: f.progress_row(done),
            12: f" You are missing security file:  {slot}".rstrip(),
            14: f" Make sure you have {name}.TMP in {directory}"}


def remove(path):
    path.unlink()


def unreadable(path):
    os.chmod(path, 0)


def read_only(path):
    os.chmod(path, 0o444)


def directory(path):
    path.unlink(missing_ok=True)
    path.mkdir()
    if f.need_unprivileged_user():
        os.chown(path, f.NOBODY, f.NOBODY)


def closed_directory(path):
    os.chmod(path, 0o555)


class Inotify:
    """The few inotify calls a watcher of the caller log makes."""
    CLOSE_WRITE, MODIFY = 0x08, 0x02

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")

    def watch(self, path, mask):
        if self.libc.inotify_add_watch(self.fd, os.fsencode(path), mask) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch", str(path))

    def events(self):
        """The events so far, as (watch, mask) pairs."""
        found = []
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return found
        at = 0
        while at < len(data):
            wd, mask, _, length = struct.unpack_from("iIII", data, at)
            found.append((wd, mask))
            at += 16 + length
        return found

    def close(self):
        os.close(self.fd)


class Inputs(unittest.TestCase):
    def setUp(self):
        self.board = f.Board()
        self.addCleanup(lambda: self.board.close())
        if f.need_unprivileged_user():
            # Fail, not skip, where nobody cannot be switched to.
            status, _ = self.board.run("/bin/true", as_nobody=True)
            self.assertEqual(status, 0, "cannot run as nobody")

    def fresh_board(self):
        self.board.close()
        self.board = f.Board()
        return self.board

    def check_updater(self, status, rows, report="", rebuilt=(), env=None, limits=()):
        board = self.board
        before = board.snapshot()
        got_status, out = board.run(board.tovrin, env=env, limits=limits, as_nobody=True)
        self.assertEqual((got_status, out), (status, f.screen(rows) + report))
        after = board.snapshot()
        for path, data in before.items():
            name = os.path.basename(path)
            if name in rebuilt:
                self.assertTrue(after[path].startswith(board.templates[name]), path)
            else:
                self.assertEqual(after.get(path), data, path)
        new_names = sorted(set(after) - set(before))
        self.assertEqual(new_names, sorted(f"GEN/{n}" for n in rebuilt
                                           if f"GEN/{n}" not in before))

    def test_updater_inputs(self):
        board = self.board
        gen, cfg, caller = board.gen, board.dir / "TOVRIN.CFG", board.dir / "CALLER"
        cases = [
            ("TOVRIN.CFG missing", lambda: remove(cfg), 0, MISSING_CONFIG, "", ()),
            ("TOVRIN.CFG unreadable", lambda: unreadable(cfg), 0, MISSING_CONFIG, "", ()),
            ("TOVRIN.CFG a directory", lambda: directory(cfg), 0, MISSING_CONFIG, "", ()),
            ("caller log missing", lambda: remove(caller), 0, caller_report("CALLER"), "", ()),
            ("caller log unreadable", lambda: unreadable(caller), 0, caller_report("CALLER"), "",
             ()),
            ("caller log a directory", lambda: directory(caller), 0, caller_report("CALLER"), "",
             ()),
            ("caller log on an unmapped drive",
             lambda: board.write_config(f.file_list(board.names), caller="X:\\CALLER"), 0,
             caller_report("X:\\CALLER"), "", ()),
            ("second template missing", lambda: remove(gen / "20.TMP"), 0,
             template_report(["10"], "20      ", "20"), "", ("10",)),
            ("second template unreadable", lambda: unreadable(gen / "20.TMP"), 0,
             template_report(["10"], "20      ", "20"), "", ("10",)),
            ("second template a directory", lambda: directory(gen / "20.TMP"), 0,
             template_report(["10"], "20      ", "20"), "", ("10",)),
            ("security directory missing",
             lambda: board.write_config(f.file_list(board.names), security_directory="NOGEN"), 0,
             template_report([], "10      ", "10", "NOGEN"), "", ()),
            ("security directory on an unmapped drive",
             lambda: board.write_config(f.file_list(board.names), security_directory="X:\\GEN"),
             0, template_report([], "10      ", "10", "X:\\GEN"), "", ()),
            ("second security file read-only",
             lambda: ((gen / "20").write_bytes(b"old"), read_only(gen / "20")), 5,
             {7: f.TITLE, 10: f.progress_row(["10"])}, f.run_error(5, "0010:0200"), ("10",)),
            ("second security file a directory", lambda: directory(gen / "20"), 5,
             {7: f.TITLE, 10: f.progress_row(["10"])}, f.run_error(5, "0010:0200"), ("10",)),
            ("security directory closed to new files", lambda: closed_directory(gen), 5,
             {7: f.TITLE, 10: f.progress_row([])}, f.run_error(5, "0010:0200"), ()),
        ]
        for what, spoil, status, rows, report, rebuilt in cases:
            with self.subTest(what):
                board = self.fresh_board()
                gen, cfg, caller = board.gen, board.dir / "TOVRIN.CFG", board.dir / "CALLER"
                spoil()
                self.check_updater(status, rows, report, rebuilt)
        # The same drive mapped: the board as usual.
        board = self.fresh_board()
        board.write_config(f.file_list(board.names), "X:\\GEN", "X:\\CALLER")
        status, out = board.run(board.tovrin, env={"TOVRIN_DRIVE_X": str(board.dir)})
        self.assertEqual(status, 0, out)
        f.figures(f"inputs, tovrin: {len(cases)} spoiled inputs, each its defined end")

    def test_read_only_inputs(self):
        """The caller log and the templates are only read: mode 0444 (as a
        sysop guards them, or as a read-only share gives them) is no
        obstacle, and a run leaves their bytes and modes as they were."""
        everything = {7: f.TITLE, 10: f.progress_row(self.board.names), 13: f.COURTESY}
        cases = [("caller log", lambda b: [b.dir / "CALLER"]),
                 ("one template", lambda b: [b.gen / "20.TMP"]),
                 ("caller log and every template",
                  lambda b: [b.dir / "CALLER", *(b.gen / f"{n}.TMP" for n in b.names)])]
        for what, inputs in cases:
            with self.subTest(what):
                board = self.fresh_board()
                for path in inputs(board):
                    read_only(path)
                modes = {p: p.stat().st_mode for p in inputs(board)}
                self.check_updater(0, everything, rebuilt=tuple(board.names))
                self.assertEqual({p: p.stat().st_mode for p in inputs(board)}, modes)

    def test_inputs_are_not_closed_after_writing(self):
        """A watcher that starts a run when the caller log is closed after
        writing must not be started again by the run's own close."""
        board = self.board
        watcher = Inotify()
        self.addCleanup(watcher.close)
        inputs = [board.dir / "CALLER", *(board.gen / f"{n}.TMP" for n in board.names)]
        for path in inputs:
            watcher.watch(path, Inotify.CLOSE_WRITE | Inotify.MODIFY)
        status, out = board.run(board.tovrin)
        self.assertEqual(status, 0, out)
        self.assertEqual(watcher.events(), [])
        with open(board.dir / "CALLER", "ab"):
            pass
        self.assertEqual(len(watcher.events()), 1, "the watch sees no close after writing")

    def test_updater_with_few_file_descriptors(self):
        # Below 4 the loader itself cannot open the program's libraries.
        ends = {
            (0, f.screen(MISSING_CONFIG)): "configuration report",
            (0, f.screen(caller_report("CALLER"))): "caller log report",
            (0, f.screen(template_report([], "10      ", "10"))): "template report",
            (4, f.screen({7: f.TITLE, 10: f.progress_row([])}) + f.run_error(4, "0010:0200")):
                "run-time error 4",
            (0, f.screen({7: f.TITLE, 10: f.progress_row(self.board.names), 13: f.COURTESY})):
                "all rebuilt",
        }
        seen = []
        for limit in range(4, 12):
            with self.subTest(descriptors=limit):
                board = self.fresh_board()
                before = board.snapshot()
                result = board.run(board.tovrin, limits=[(resource.RLIMIT_NOFILE, limit)])
                self.assertIn(result, ends)
                seen.append(ends[result])
                self.assertEqual(board.temporary_files(), [])
                if ends[result] != "all rebuilt":
                    self.assertEqual(board.snapshot(), before)
        f.figures(f"inputs, tovrin with 4 to 11 file descriptors: {seen}")
        self.assertIn("run-time error 4", seen)
        self.assertEqual(seen[-1], "all rebuilt")

    def test_setup_with_few_file_descriptors(self):
        ends = {
            (0, "Error in locating PCBOARD.DAT,  Aborting ...\n"): "PCBOARD.DAT report",
            (0, "Error in locating PWRD,  Aborting ...\n"): "security list report",
            (0, "Error opening TOVRIN.CFG, Aborting ...\n"): "TOVRIN.CFG report",
            (0, ""): "TOVRIN.CFG written",
        }
        seen = []
        for limit in range(4, 12):
            with self.subTest(descriptors=limit):
                board = self.fresh_board()
                (board.dir / "PCBOARD.DAT").write_bytes(
                    f.text_file(*["0"] * 24, "GEN\\", *["0"] * 4, "CALLER", "0", "PWRD"))
                (board.dir / "PWRD").write_bytes(f.text_file(",0,5", ",10,30"))
                result = board.run(board.setup, ["a"], keys=b".\rZ",
                                   limits=[(resource.RLIMIT_NOFILE, limit)])
                self.assertIn(result, ends)
                seen.append(ends[result])
                self.assertEqual(board.temporary_files(), [])
                config = (board.dir / "TOVRIN.CFG").read_bytes()
                written = ends[result] == "TOVRIN.CFG written"
                self.assertEqual(config == board.config_bytes, not written)
        f.figures(f"inputs, tovrin-setup with 4 to 11 file descriptors: {seen}")
        self.assertEqual(seen[-1], "TOVRIN.CFG written")

    def check_setup(self, message, keys, limits=()):
        board = self.board
        before = board.snapshot()
        status, out = board.run(board.setup, ["a"], keys=keys, limits=limits, as_nobody=True)
        self.assertEqual((status, out), (0, message + "\n"))
        self.assertEqual(board.snapshot(), before)

    def test_setup_inputs(self):
        def import_board():
            (self.board.dir / "PCBOARD.DAT").write_bytes(
                f.text_file(*["0"] * 24, "GEN\\", *["0"] * 4, "CALLER", "0", self.list_name,
                            *["0"] * 59))
            (self.board.dir / "PWRD").write_bytes(f.text_file(",0,5", ",10,30", ",20,60"))
            if f.need_unprivileged_user():
                for name in ("PCBOARD.DAT", "PWRD"):
                    os.chown(self.board.dir / name, f.NOBODY, f.NOBODY)

        no_board = "Error in locating PCBOARD.DAT,  Aborting ..."
        no_list = "Error in locating PWRD,  Aborting ..."
        no_config = "Error opening TOVRIN.CFG, Aborting ..."
        d = lambda name: self.board.dir / name  # noqa: E731
        cases = [
            ("PCBOARD.DAT missing", lambda: remove(d("PCBOARD.DAT")), no_board),
            ("PCBOARD.DAT unreadable", lambda: unreadable(d("PCBOARD.DAT")), no_board),
            ("PCBOARD.DAT a directory", lambda: directory(d("PCBOARD.DAT")), no_board),
            ("security list missing", lambda: remove(d("PWRD")), no_list),
            ("security list unreadable", lambda: unreadable(d("PWRD")), no_list),
            ("security list a directory", lambda: directory(d("PWRD")), no_list),
            ("TOVRIN.CFG read-only", lambda: read_only(d("TOVRIN.CFG")), no_config),
            ("TOVRIN.CFG a directory", lambda: directory(d("TOVRIN.CFG")), no_config),
            ("board directory closed to new files", lambda: closed_directory(self.board.dir),
             no_config),
        ]
        self.list_name = "PWRD"
        for what, spoil, message in cases:
            with self.subTest(what):
                self.fresh_board()
                import_board()
                spoil()
                self.check_setup(message, b".\rZ")
        with self.subTest("board directory on an unmapped drive"):
            self.fresh_board()
            import_board()
            self.check_setup(no_board, b"X:\rZ")
        with self.subTest("security list on an unmapped drive"):
            self.list_name = "X:\\PWRD"
            self.fresh_board()
            import_board()
            self.check_setup("Error in locating X:\\PWRD,  Aborting ...", b".\rZ")
        f.figures(f"inputs, tovrin-setup: {len(cases) + 2} spoiled inputs, each its defined end, "
                  "TOVRIN.CFG kept")


if __name__ == "__main__":
    unittest.main(argv=f.configure(sys.argv), verbosity=2)
