#!/usr/bin/env python3
"""Every place of the run-time error stop, reached in the real programs by a
failing system call.

The fault injector of the test programs tovrin-faults and
tovrin-setup-faults (testing/fault_injection.h) makes one chosen call of the
host's system-call table fail: the Nth call of a kind (read, pread, write,
close, fsync, rename, open, fstat) on a file whose path matches a pattern,
with a chosen errno, or a transfer cut short or to nothing. Each row of
SITES names the program, the fault, the status and the report the run must
end with, and the files that then hold their new content; every other file
of the board keeps its bytes, and no temporary file is left. SITES holds at
least one row for every site the programs declare, which the suite reads
from their sources. ENDURED holds faults that the programs get through (a
transfer cut short, a call interrupted) or report themselves (an open that
fails).

Every row runs twice: with unnamed temporary files and with named ones, as
on a file system without unnamed files; the fault's pattern covers both.
Every row's fault must have been injected, as the injector's log shows, so
no row passes on a fault that never happened.

On the Windows programs under wine, which have no unnamed files, every row
runs once; WINDOWS holds the rows whose fault takes another form there, and
those that Windows has no counterpart of, each saying why.

Usage: error_sites_test.py TOVRIN TOVRIN_SETUP
"""

import collections
import pathlib
import re
import sys
import unittest

import faultlib as f

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SITE_HEADERS = ("config/error_sites.h", "updater/error_sites.h", "setup/error_sites.h")

SECURITY = ("GEN/10", "GEN/20", "GEN/110")
CONFIG = "TOVRIN.CFG"

# The updater's screen when it stops: before the title (TOVRIN.CFG), after it
# (the caller log), on the progress row (the security files).
BEFORE_TITLE = {}
AFTER_TITLE = {7: f.TITLE}


def updating(*done):
    return {7: f.TITLE, 10: f.progress_row(done)}


ALL_UPDATED = {**updating("10", "20", "110"), 13: f.COURTESY}
MISSING_CONFIG = {12: "    Unable to Locate configuration file,  Aborting!"}
MISSING_CALLER = {7: f.TITLE, 10: " Unable to Locate Caller File: CALLER  Aborting!"}


def missing_template(done, name):
    return {**updating(*done), 12: f" You are missing security file:  {name}",
            14: f" Make sure you have {name}.TMP in GEN"}


# The temporary files beside a security file and beside TOVRIN.CFG, unnamed
# ("#" and the inode) or named.
TEMPORARY_10 = "GEN/#*|GEN/.10.tovrin-*"
TEMPORARY_CFG = "board/#*|board/.TOVRIN.CFG.tovrin-*"

# A caller log without a separator above its last line.
NO_ENTRY = f.caller_log("12-19-26 (21:04)  DANA WHITFIELD (28800E) (G) ASHEVILLE, NC",
                        "12-19-26 (21:23)  DANA WHITFIELD Off Normally")

# program: "tovrin", "setup" (the board data import, then TOVRIN.CFG) or "edit"
# (tovrin-setup --edit);
# fault: TOVRIN_FAULT_CALL, or None; site: where the stop is reported, None
# for an end without one; screen: the updater's rows before the report, or
# the setup's whole standard output (None: it only has to end with the
# report); new: the files that then hold what a run without the fault
# writes; log: the caller log, if not the usual one.
Row = collections.namedtuple("Row", "name program fault status site screen new log")


def updater(name, fault, status, site, screen, new=(), log=None):
    return Row(name, "tovrin", fault, status, site, screen, tuple(new), log)


def setup(name, fault, status, site, new=(), out=None):
    return Row(name, "setup", fault, status, site, out, tuple(new), None)


def edit(name, fault, status, site, out=None):
    """tovrin-setup --edit over the board's TOVRIN.CFG, which it writes back as it was."""
    return Row(name, "edit", fault, status, site, out, (), None)


SITES = [
    # TOVRIN.CFG, read by the updater.
    updater("configuration read fails", "read:TOVRIN.CFG:1:EIO", 152, "0003:0010",
            BEFORE_TITLE),
    updater("configuration read at its end fails", "read:TOVRIN.CFG:2:EIO", 152, "0003:0010",
            BEFORE_TITLE),
    updater("configuration close fails", "close:TOVRIN.CFG:1:EIO", 152, "0003:0011",
            BEFORE_TITLE),
    # The caller log.
    updater("caller log size unknown", "fstat:board/CALLER:2:EIO", 152, "0010:0100",
            AFTER_TITLE),
    updater("caller log without an entry", None, 100, "0010:0101", AFTER_TITLE, log=NO_ENTRY),
    updater("caller log last line read fails", "pread:board/CALLER:1:EIO", 152, "0010:0102",
            AFTER_TITLE),
    updater("caller log separator read fails", "pread:board/CALLER:4:ESTALE", 152, "0010:0102",
            AFTER_TITLE),
    updater("caller log cut after its size was taken", "pread:board/CALLER:1:zero", 100,
            "0010:0103", AFTER_TITLE),
    updater("caller log close fails", "close:board/CALLER:1:EIO", 152, "0010:0104",
            AFTER_TITLE),
    # The security files.
    updater("security file refused", "open:GEN/10:1:EACCES", 5, "0010:0200", updating()),
    updater("second security file on a write-protected disk", "open:GEN/20:1:EROFS", 150,
            "0010:0200", updating("10"), new=SECURITY[:1]),
    updater("temporary file not created", "open:GEN|GEN/.10.tovrin-*:1+:EIO", 152,
            "0010:0200", updating()),
    updater("template read fails", "read:GEN/10.TMP:1:EIO", 152, "0010:0201", updating()),
    updater("second template read at its end fails", "read:GEN/20.TMP:2:EIO", 152, "0010:0201",
            updating("10"), new=SECURITY[:1]),
    updater("template copy write fails", "write:GEN/*:1:EIO", 152, "0010:0202", updating()),
    updater("template close fails", "close:GEN/10.TMP:1:EIO", 152, "0010:0203", updating()),
    updater("third template close fails", "close:GEN/110.TMP:1:EIO", 152, "0010:0203",
            updating("10", "20"), new=SECURITY[:2]),
    updater("banner line 1 write fails", "write:GEN/*:2:EIO", 152, "0010:0204", updating()),
    updater("banner line 1 on a full disk", "write:GEN/*:2:ENOSPC", 101, "0010:0205",
            updating()),
    updater("banner lines 2 and 3 write fails", "write:GEN/*:3:EIO", 152, "0010:0206",
            updating()),
    updater("banner lines 2 and 3 taken by no byte", "write:GEN/*:3:zero", 101, "0010:0207",
            updating()),
    updater("security file not put in place", "rename:GEN/10:1+:EIO", 152, "0010:0208",
            updating()),
    updater("second security file not put in place", "rename:GEN/20:1+:EROFS", 150,
            "0010:0208", updating("10"), new=SECURITY[:1]),
    updater("security file close fails", f"close:{TEMPORARY_10}:1:EIO", 152, "0010:0208",
            updating()),
    updater("template copy on a full disk", "write:GEN/*:1:ENOSPC", 101, "0010:0209",
            updating()),
    updater("second template copy over quota", "write:GEN/*:4:EDQUOT", 101, "0010:0209",
            updating("10"), new=SECURITY[:1]),
    # PCBOARD.DAT and the security list, read by the setup's import.
    setup("board file read fails", "read:board/PCBOARD.DAT:1:EIO", 152, "0020:0010"),
    setup("board file read at its end fails", "read:board/PCBOARD.DAT:2:EIO", 152, "0020:0010"),
    setup("board file close fails", "close:board/PCBOARD.DAT:1:EIO", 152, "0020:0011"),
    setup("security list read fails", "read:board/PWRD:1:EIO", 152, "0020:0020"),
    setup("security list read at its end fails", "read:board/PWRD:2:ESTALE", 152, "0020:0020"),
    setup("security list close fails", "close:board/PWRD:1:EIO", 152, "0020:0021"),
    # TOVRIN.CFG, written by the setup.
    setup("configuration on a full disk", f"write:{TEMPORARY_CFG}:1:ENOSPC", 101, "0020:0030"),
    setup("configuration data sync fails", f"fsync:{TEMPORARY_CFG}:1:EIO", 152, "0020:0031"),
    setup("configuration data sync on a full disk", f"fsync:{TEMPORARY_CFG}:1:ENOSPC", 101,
          "0020:0031"),
    setup("configuration close fails", f"close:{TEMPORARY_CFG}:1:EIO", 152, "0020:0031"),
    setup("configuration not put in place", "rename:board/TOVRIN.CFG:1+:EIO", 152, "0020:0031"),
    setup("configuration directory sync fails", "fsync:board:1:EIO", 152, "0020:0031",
          new=[CONFIG]),
    setup("configuration write fails", f"write:{TEMPORARY_CFG}:1:EIO", 152, "0020:0032"),
    # TOVRIN.CFG, read by tovrin-setup --edit: first by the reader the updater
    # uses (two reads and a close), then as a whole, to count its lines.
    edit("configuration read as a whole fails", "read:TOVRIN.CFG:3:EIO", 152, "0020:0040"),
    edit("configuration read as a whole at its end fails", "read:TOVRIN.CFG:4:EIO", 152,
         "0020:0040"),
    edit("configuration read as a whole not closed", "close:TOVRIN.CFG:2:EIO", 152, "0020:0041"),
]

ENDURED = [
    # Transfers cut short and calls interrupted: the run goes on as without.
    updater("configuration read a byte at a time", "read:TOVRIN.CFG:1+:short", 0, None,
            ALL_UPDATED, new=SECURITY),
    updater("caller log read a byte at a time", "pread:board/CALLER:1+:short", 0, None,
            ALL_UPDATED, new=SECURITY),
    updater("caller log read interrupted", "pread:board/CALLER:2:EINTR", 0, None, ALL_UPDATED,
            new=SECURITY),
    updater("template read a byte at a time", "read:GEN/20.TMP:1+:short", 0, None, ALL_UPDATED,
            new=SECURITY),
    updater("security files written a byte at a time", "write:GEN/*:1+:short", 0, None,
            ALL_UPDATED, new=SECURITY),
    updater("security file write interrupted", "write:GEN/*:2:EINTR", 0, None, ALL_UPDATED,
            new=SECURITY),
    updater("template close interrupted", "close:GEN/10.TMP:1:EINTR", 0, None, ALL_UPDATED,
            new=SECURITY),
    setup("board file read a byte at a time", "read:board/PCBOARD.DAT:1+:short", 0, None,
          new=[CONFIG], out=""),
    setup("configuration written a byte at a time", f"write:{TEMPORARY_CFG}:1+:short", 0, None,
          new=[CONFIG], out=""),
    setup("configuration data sync interrupted", f"fsync:{TEMPORARY_CFG}:1:EINTR", 0, None,
          new=[CONFIG], out=""),
    # Opens that fail are reported by the programs themselves, with status 0.
    updater("configuration not opened", "open:TOVRIN.CFG:1:EIO", 0, None, MISSING_CONFIG),
    updater("caller log not opened", "open:board/CALLER:1:EIO", 0, None, MISSING_CALLER),
    updater("caller log opened but not examined", "fstat:board/CALLER:1:EIO", 0, None,
            MISSING_CALLER),
    updater("second template not opened", "open:GEN/20.TMP:1:ENXIO", 0, None,
            missing_template(["10"], "20"), new=SECURITY[:1]),
    setup("board file not opened", "open:board/PCBOARD.DAT:1:EIO", 0, None,
          out="Error in locating PCBOARD.DAT,  Aborting ...\n"),
    setup("security list not opened", "open:board/PWRD:1:EIO", 0, None,
          out="Error in locating PWRD,  Aborting ...\n"),
    setup("configuration not created", "open:board|board/.TOVRIN.CFG.tovrin-*:1+:EIO", 0, None,
          out="Error opening TOVRIN.CFG, Aborting ...\n"),
    edit("configuration to edit not opened", "open:TOVRIN.CFG:1:EIO", 0, None,
         out="Error in locating TOVRIN.CFG,  Aborting ...\n"),
    edit("configuration to edit not opened as a whole", "open:TOVRIN.CFG:2:EIO", 0, None,
         out="Error in locating TOVRIN.CFG,  Aborting ...\n"),
    edit("configuration to edit read a byte at a time", "read:TOVRIN.CFG:1+:short", 0, None,
         out=""),
]

# The rows whose fault takes another form on the Windows programs (the
# calls of runtime/system_calls_win32.h), by program and name: the fields
# that differ there, such
# as the fault as Windows makes the same step (its calls counted as Windows
# makes them), or why the row has no counterpart on Windows (Skip).
Skip = collections.namedtuple("Skip", "why")
NO_INTERRUPTS = Skip("Windows interrupts no call: there is no EINTR to get through")
WINDOWS = {
    ("tovrin", "caller log read interrupted"): NO_INTERRUPTS,
    ("tovrin", "security file write interrupted"): NO_INTERRUPTS,
    ("tovrin", "template close interrupted"): NO_INTERRUPTS,
    ("setup", "configuration data sync interrupted"): NO_INTERRUPTS,
    ("setup", "configuration directory sync fails"): Skip(
        "Windows syncs no directory: the flush of the file renamed into it is the file's own"),
    # The plan looks at the first of the eight names (free) and the sweep
    # before the create at all eight: the create is the tenth open of a
    # temporary name. (An open that fails on every one of
    # them, as on Linux, makes the plan take all eight names for live runs'
    # and rewrite the file in place.)
    ("tovrin", "temporary file not created"): {"fault": "open:GEN/.10.tovrin-*:10:EIO"},
    # A new file is renamed through its handle and closed after: the close
    # that fails is a later one of the target's name (the plan's probes close
    # theirs first), and the new file is in place.
    ("tovrin", "security file close fails"): {"fault": "close:GEN/10:2:EIO", "new": SECURITY[:1]},
    ("setup", "configuration close fails"): {"fault": "close:board/TOVRIN.CFG:3:EIO",
                                              "new": (CONFIG,)},
}

# The board data import: PCBOARD.DAT names GEN, CALLER and the security list
# PWRD, which names 10 and 20; then the colour editor is left at once.
PCBOARD_DAT = f.text_file(*["0"] * 24, "GEN\\", *["0"] * 4, "CALLER", "0", "PWRD", *["0"] * 59)
PWRD = f.text_file(",0,5", ",10,30", ",20,60")
SETUP_ARGS = ["a"]
SETUP_KEYS = b".\rZ"
# --edit: Enter at the two paths, the multi-node question, the names 10, 20
# and 110 and the empty prompt after them; then Z.
EDIT_ARGS = ["--edit"]
EDIT_KEYS = b"\r" * 7 + b"Z"


def declared_sites():
    """Every site the programs declare: "SSSS:OOOO" -> the constant's name."""
    segments = dict(re.findall(r"inline constexpr std::uint16_t (k\w+Segment) = 0x([0-9A-Fa-f]+);",
                               (SOURCE / "runtime/run_error.h").read_text()))
    sites = {}
    for header in SITE_HEADERS:
        text = (SOURCE / header).read_text()
        segment = re.search(r"ErrorSite\{(k\w+Segment), offset\}", text).group(1)
        found = re.findall(r"inline constexpr ErrorSite (k\w+) = At\(0x([0-9A-Fa-f]+)\);", text)
        if len(found) != text.count("At(0x"):
            raise AssertionError(f"{header}: a site declared in a form this suite cannot read")
        for name, offset in found:
            sites[f"{int(segments[segment], 16):04X}:{int(offset, 16):04X}"] = name
    return sites


class ErrorSites(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # What each program writes without a fault: the new content the rows
        # expect of the files they name.
        cls.written = {}
        for program in ("tovrin", "setup", "edit"):
            board = cls.fresh_board()
            try:
                status, out = cls.run_program(board, program, {})
                if status != 0:
                    raise AssertionError(f"{program} ended with {status} without a fault: {out}")
                cls.written[program] = board.snapshot()
            finally:
                board.close()

    @staticmethod
    def fresh_board(log=None):
        board = f.Board(log=log)
        for path in SECURITY:
            (board.dir / path).write_bytes(f"old {path}\r\n".encode())
        (board.dir / "PCBOARD.DAT").write_bytes(PCBOARD_DAT)
        (board.dir / "PWRD").write_bytes(PWRD)
        return board

    @staticmethod
    def run_program(board, program, env, with_faults=False):
        """Runs `program` on `board`: the real one, or the one with the
        fault injector."""
        tovrin = board.tovrin_faults if with_faults else board.tovrin
        setup = board.setup_faults if with_faults else board.setup
        if program == "tovrin":
            return board.run(tovrin, env=env)
        if program == "edit":
            return board.run(setup, EDIT_ARGS, keys=EDIT_KEYS, env=env)
        return board.run(setup, SETUP_ARGS, keys=SETUP_KEYS, env=env)

    def test_every_declared_site_has_a_row(self):
        declared = declared_sites()
        self.assertEqual(sorted({row.site for row in SITES}), sorted(declared))
        self.assertTrue(all(row.site is None for row in ENDURED))
        # Each Windows difference is one row's.
        rows = {(row.program, row.name) for row in SITES + ENDURED}
        self.assertEqual(sorted(set(WINDOWS) - rows), [])

    def test_sites(self):
        self.check_rows(SITES)

    def test_a_fault_that_cannot_be_read_ends_the_run_before_it_starts(self):
        # No run goes on without the fault its test meant: status 125, no
        # screen, every file as it was.
        for fault in ("read:TOVRIN.CFG:0:EIO", "reed:TOVRIN.CFG:1:EIO", "close:GEN/*:1:short",
                      "read:TOVRIN.CFG:1:ENOSUCHERROR", "read:TOVRIN.CFG:1", "write::1:EIO",
                      "read:TOVRIN.CFG:1:EIO;write:GEN/*:x:EIO"):
            with self.subTest(fault):
                board = self.fresh_board()
                try:
                    before = board.snapshot()
                    status, out = self.run_program(board, "tovrin", f.host_faults(call=fault),
                                                   with_faults=True)
                    self.assertEqual((status, out), (125, ""))
                    self.assertEqual(board.snapshot(), before)
                finally:
                    board.close()

    def test_faults_endured_or_reported(self):
        self.check_rows(ENDURED)

    def check_rows(self, rows):
        runs = skipped = 0
        # Windows has no unnamed files: every temporary is named from birth.
        kinds = ("named",) if f.UNDER_WINE else ("unnamed", "named")
        for row in rows:
            if f.UNDER_WINE and (row.program, row.name) in WINDOWS:
                windows = WINDOWS[row.program, row.name]
                if isinstance(windows, Skip):
                    with self.subTest(row.name):
                        skipped += 1
                        self.skipTest(windows.why)
                    continue
                row = row._replace(**windows)
            for temporaries in kinds:
                with self.subTest(row.name, temporaries=temporaries):
                    self.check_row(row, temporaries)
                    runs += 1
        f.figures(f"error sites: {len(rows)} rows, {runs} runs, each its defined end"
                  + (f"; {skipped} rows without a Windows counterpart" if skipped else ""))

    def check_row(self, row, temporaries):
        board = self.fresh_board(row.log)
        try:
            self.check_run(row, temporaries, board)
        finally:
            board.close()

    def check_run(self, row, temporaries, board):
        # The injector's log lies outside the board, which must not change.
        log = board.root / "injected"
        faults = {"no_tmpfile": "1" if temporaries == "named" else "", "log": f.host_path(log)}
        if row.fault is not None:
            faults["call"] = row.fault
        before = board.snapshot()
        status, out = self.run_program(board, row.program, f.host_faults(**faults),
                                       with_faults=True)
        injected = log.read_text().splitlines() if log.exists() else []

        report = "" if row.site is None else f.run_error(row.status, row.site)
        self.assertEqual(status, row.status, out)
        if row.program == "tovrin":
            self.assertEqual(out, (f.screen(row.screen) if row.screen else "") + report)
        elif row.screen is not None:
            self.assertEqual(out, row.screen)
        else:
            self.assertTrue(out.endswith(report), out)
            self.assertEqual(out.count("Runtime error"), 1, out)

        if row.fault is None:
            self.assertEqual(injected, [])
        else:
            kind, _, rest = row.fault.partition(":")
            nth = rest.split(":")[-2]
            self.assertTrue(injected, f"{row.fault} was never injected")
            self.assertEqual({line.split(" ")[0] for line in injected}, {kind}, injected)
            if not nth.endswith("+"):
                self.assertEqual(len(injected), 1, injected)

        after = board.snapshot()
        written = self.written[row.program]
        self.assertEqual(sorted(after), sorted(before), "files came or went")
        for path in before:
            want = written[path] if path in row.new else before[path]
            self.assertEqual(after[path], want, path)
            if path in row.new:
                self.assertNotEqual(after[path], before[path], path)


if __name__ == "__main__":
    unittest.main(argv=f.configure(sys.argv), verbosity=2)
