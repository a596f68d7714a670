#!/usr/bin/env python3
"""A board under a real DOSBox, with tovrin run by the watcher on the Linux side.

Usage: dosbox_test.py TOVRIN_WATCH TOVRIN DEMO_DIR

One headless DOSBox session (SDL's dummy drivers) mounts the board's
directory as C: and a directory of probes as D:. Its batch file first
probes how DOSBox shows files the Linux side changes under a mounted drive,
then does what the host does when a call ends: it appends the call's records
to C:\\PCB\\CALLER. The watcher, tovrin-watch, runs tovrin on the Linux side;
once the rebuild is done the test deletes C:\\WAIT.FLG, which the batch file
loops on. DOS then types each security file into a file of its own and lists
the security directory, and each test below checks one thing DOS saw.

The two sides meet through files: DOS writes C:\\OUT\\PROBING when it is
ready for the probes, and the test deletes D:\\PROBE.FLG when they are laid
out. Every wait has a time limit, after which the test says which step did
not come. dosbox (Debian's 0.74) must be installed.
"""

import os
import pathlib
import pwd
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

from testlib import DEMO_NEXT_CALL, caller_log, temporary_directory

WATCH = TOVRIN = DEMO = ""
LIMIT = 30.0  # seconds for one step of either side

NEW_BANNER = (
    b" " * 14 + b"@X0BThe @X0BLast @X0BUser @X0BOn @X0BWas: @X0EOLIVE MARCHETTI @X0Bfrom "
    b"@X0ABANGOR, ME \r\n"
    + b" " * 20 + b"@X0BAt @X0D14400 @X0BBaud (ARQ) @X0Bon @X0EDecember @X0E20th @X0E2026 \r\n"
    + b" " * 29 + b"@X0Bfrom @X0F8:15 @X0FAM @X0Bto @X0F8:27 @X0FAM \r\n\r\n"
)
# A line of CP437 box drawing in one template: DOS must pass these bytes on too.
RULE = b"\xda" + b"\xc4" * 40 + b"\xbf\r\n"
SECURITY = ["10", "20", "110"]
BOARD_FILES = SECURITY + [name + ".TMP" for name in SECURITY]

# The probes of D:, laid out before DOSBox starts: a file that a rebuild
# replaces, and its temporary as tovrin names one.
OLD_S10 = b"old banner\r\n"
NEW_S10 = b"new banner\r\n"
TEMPORARY = ".S10.tovrin-000000"
CREATED = b"created after the mount\r\n"

PROBES = r"""DIR D:\ > C:\OUT\DIR0.TXT
ECHO ready> C:\OUT\PROBING
:P
IF EXIST D:\PROBE.FLG GOTO P
IF EXIST D:\NEW.TXT ECHO seen> C:\OUT\EXIST1.TXT
DIR D:\ > C:\OUT\DIR1.TXT
TYPE D:\S10 > C:\OUT\S10
TYPE D:\NEW.TXT > C:\OUT\NEW.TXT
D:
RESCAN
C:
IF EXIST D:\NEW.TXT ECHO seen> C:\OUT\EXIST2.TXT
DIR D:\ > C:\OUT\DIR2.TXT
DIR D:\SUB > C:\OUT\SUB.TXT
"""
BOARD = r"""DIR C:\PCB\GEN > C:\OUT\GEN0.TXT
TYPE C:\CALL.REC >> C:\PCB\CALLER
:W
IF EXIST C:\WAIT.FLG GOTO W
TYPE C:\PCB\GEN\10 > C:\OUT\10
TYPE C:\PCB\GEN\20 > C:\OUT\20
TYPE C:\PCB\GEN\110 > C:\OUT\110
DIR C:\PCB\GEN > C:\OUT\GEN1.TXT
RESCAN
DIR C:\PCB\GEN > C:\OUT\GEN2.TXT
ECHO done> C:\OUT\DONE
"""

# Quiet and fast: no sound, no devices, no extended memory to set up.
DOSBOX_CONF = """[sdl]
fullscreen=false
output=surface
[dosbox]
memsize=4
[render]
frameskip=10
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=false
ems=false
umb=false
[ipx]
ipx=false
[autoexec]
"""


def dos_text(text):
    return text.replace("\n", "\r\n").encode("ascii")


def listing(text):
    """The files of a DIR listing: {"NAME.EXT": size}, directories left out."""
    files = {}
    for line in text.decode("cp437").split("\r\n"):
        found = re.match(r"^(.{8}) (.{3}) +([\d,]+) \d\d-\d\d-\d{4}", line)
        if found:
            base, ext = found.group(1).strip(), found.group(2).strip()
            files[base + ("." + ext if ext else "")] = int(found.group(3).replace(",", ""))
    return files


class Session:
    """The DOSBox session and the watcher beside it, run once for all tests."""

    def __init__(self, root):
        self.root = root
        self.c = root / "c"
        self.d = root / "d"
        self.out = self.c / "OUT"
        self.gen = self.c / "PCB" / "GEN"
        self.node = self.c / "TOVRIN" / "NODE1"
        # The watcher goes on as the account that runs the test (root stops
        # it without one).
        self.env = dict(os.environ, TOVRIN_DRIVE_C=str(self.c),
                        TOVRIN_USER=pwd.getpwuid(os.geteuid()).pw_name)
        self.failure = None

    def lay_out(self):
        (self.c / "PCB").mkdir(parents=True)
        shutil.copytree(pathlib.Path(DEMO) / "GEN", self.gen)
        with open(self.gen / "10.TMP", "ab") as template:
            template.write(RULE)
        shutil.copy(pathlib.Path(DEMO) / "CALLER", self.c / "PCB" / "CALLER")
        self.node.mkdir(parents=True)
        lines = (pathlib.Path(DEMO) / "TOVRIN.CFG").read_bytes().split(b"\r\n")
        lines[0:2] = [b"C:\\PCB\\GEN", b"C:\\PCB\\CALLER"]
        (self.node / "TOVRIN.CFG").write_bytes(b"\r\n".join(lines))
        (self.c / "CALL.REC").write_bytes(caller_log(*DEMO_NEXT_CALL))
        (self.c / "WAIT.FLG").write_bytes(b"")
        self.out.mkdir()
        (self.c / "RUN.BAT").write_bytes(dos_text("@ECHO OFF\n" + PROBES + BOARD))
        self.d.mkdir()
        (self.d / "S10").write_bytes(OLD_S10)
        (self.d / TEMPORARY).write_bytes(NEW_S10)
        (self.d / "PROBE.FLG").write_bytes(b"")
        (self.d / "SUB").mkdir()
        (self.root / "home").mkdir()
        (self.root / "dosbox.conf").write_text(DOSBOX_CONF)

    def wait_for(self, what, ready):
        """Waits until ready() holds; records what did not come otherwise."""
        deadline = time.monotonic() + LIMIT
        while not ready():
            if self.dosbox is not None and self.dosbox.poll() is not None and not ready():
                self.failure = f"DOSBox ended (status {self.dosbox.returncode}) before {what}"
                return False
            if time.monotonic() > deadline:
                self.failure = f"no {what} within {LIMIT:.0f} s"
                return False
            time.sleep(0.02)
        return True

    def start_watcher(self):
        self.watch_err = open(self.root / "watch.err", "w+")
        env = dict(self.env, TOVRIN_WATCH_LOG=str(self.root / "runs.log"))
        self.watcher = subprocess.Popen(
            [WATCH, str(self.node), str(self.c / "PCB" / "CALLER"), TOVRIN],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.watch_err,
            env=env, start_new_session=True)

    def start_dosbox(self):
        env = dict(self.env, HOME=str(self.root / "home"), SDL_VIDEODRIVER="dummy",
                   SDL_AUDIODRIVER="dummy")
        self.dosbox_log = open(self.root / "dosbox.log", "w+")
        self.dosbox = subprocess.Popen(
            ["dosbox", "-conf", str(self.root / "dosbox.conf"), "-noconsole",
             "-c", f"mount c {self.c}", "-c", f"mount d {self.d}", "-c", "c:",
             "-c", "call RUN.BAT", "-c", "exit"],
            stdin=subprocess.DEVNULL, stdout=self.dosbox_log, stderr=subprocess.STDOUT,
            env=env, start_new_session=True)

    def rebuilt(self):
        try:
            return all(NEW_BANNER in (self.gen / name).read_bytes() for name in SECURITY)
        except FileNotFoundError:
            return False

    def run(self):
        self.dosbox = None
        self.lay_out()
        # Before the emulator starts, as the guide says: the security files
        # exist when DOSBox reads the directory.
        first = subprocess.run([TOVRIN], cwd=self.node, env=self.env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=LIMIT)
        if first.returncode != 0 or not (self.gen / "110").exists():
            self.failure = f"the first tovrin run failed: {first}"
            return
        self.start_watcher()
        if not self.wait_for("watch", lambda: "watching" in self.text("watch.err")):
            return
        self.start_dosbox()
        if not self.wait_for("C:\\OUT\\PROBING from DOS", (self.out / "PROBING").exists):
            return
        os.rename(self.d / TEMPORARY, self.d / "S10")
        (self.d / "NEW.TXT").write_bytes(CREATED)
        (self.d / "SUB" / "LATE.TXT").write_bytes(CREATED)
        os.unlink(self.d / "PROBE.FLG")
        if not self.wait_for("rebuild by the watcher's tovrin", self.rebuilt):
            return
        os.unlink(self.c / "WAIT.FLG")
        if not self.wait_for("C:\\OUT\\DONE from DOS", (self.out / "DONE").exists):
            return
        try:
            self.dosbox.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            self.failure = "DOSBox did not end after its batch file"

    def text(self, name):
        path = self.root / name
        return path.read_text(errors="replace") if path.exists() else ""

    def stop(self):
        for process in (getattr(self, "dosbox", None), getattr(self, "watcher", None)):
            if process is not None and process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()

    def close(self):
        for log in (getattr(self, "watch_err", None), getattr(self, "dosbox_log", None)):
            if log is not None:
                log.close()

    def report(self):
        return (f"{self.failure}\n--- watcher:\n{self.text('watch.err')}"
                f"--- DOSBox:\n{self.text('dosbox.log')}--- DOS wrote: "
                f"{sorted(p.name for p in self.out.iterdir()) if self.out.exists() else []}")


class DosBoxBoard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for program in ("dosbox",):
            if shutil.which(program) is None:
                raise RuntimeError(f"{program} is not installed (Debian package dosbox)")
        cls.root = temporary_directory(cls, "tovrin-dosbox-")
        cls.session = Session(cls.root)
        try:
            cls.session.run()
        finally:
            cls.session.stop()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        if self.session.failure:
            self.fail(self.session.report())

    def dos_wrote(self, name):
        path = self.session.out / name
        self.assertTrue(path.exists(), f"DOS wrote no C:\\OUT\\{name}")
        return path.read_bytes()

    def test_dos_sees_the_new_banner_byte_for_byte(self):
        session = self.session
        self.assertEqual((session.c / "PCB" / "CALLER").read_bytes()[-len(DEMO_NEXT_CALL) * 64:],
                         caller_log(*DEMO_NEXT_CALL),
                         "DOS did not append the call to C:\\PCB\\CALLER")
        for name in SECURITY:
            with self.subTest(name):
                written = (session.gen / name).read_bytes()
                template = (session.gen / (name + ".TMP")).read_bytes()
                self.assertEqual(written, template + NEW_BANNER)
                self.assertEqual(self.dos_wrote(name), written)
        self.assertIn(RULE, self.dos_wrote("10"))

    def test_the_listing_holds_only_the_boards_files(self):
        # Before the call, and after the rebuild both as the host sees the
        # directory it has looked into already and, after RESCAN, as it is
        # on the disk: no temporary of the rebuild in any.
        gen0 = listing(self.dos_wrote("GEN0.TXT"))
        self.assertEqual(sorted(gen0), sorted(BOARD_FILES))
        sizes = {name: (self.session.gen / name).stat().st_size for name in BOARD_FILES}
        for name in ("GEN1.TXT", "GEN2.TXT"):
            with self.subTest(name):
                self.assertEqual(listing(self.dos_wrote(name)), sizes)

    def test_a_file_replaced_by_a_rename_shows_its_new_content_without_rescan(self):
        self.assertEqual(self.dos_wrote("S10"), NEW_S10)
        self.assertEqual(listing(self.dos_wrote("DIR1.TXT")).get("S10"), len(NEW_S10))

    def test_a_file_created_after_the_mount_opens_but_is_listed_only_after_rescan(self):
        self.assertEqual(self.dos_wrote("NEW.TXT"), CREATED)
        self.assertEqual(self.dos_wrote("EXIST1.TXT"), b"", "IF EXIST saw it before RESCAN")
        self.assertNotIn("NEW.TXT", listing(self.dos_wrote("DIR1.TXT")))
        self.assertEqual(self.dos_wrote("EXIST2.TXT"), b"seen\r\n", "IF EXIST after RESCAN")
        self.assertEqual(listing(self.dos_wrote("DIR2.TXT")).get("NEW.TXT"), len(CREATED))

    def test_a_directory_is_read_when_dos_first_looks_into_it(self):
        # D:\SUB was not looked into before LATE.TXT was made in it.
        self.assertEqual(listing(self.dos_wrote("SUB.TXT")), {"LATE.TXT": len(CREATED)})

    def test_a_dot_file_is_listed_by_its_short_name(self):
        self.assertEqual(listing(self.dos_wrote("DIR0.TXT")),
                         {"S10": len(OLD_S10), "S10~1.TOV": len(NEW_S10), "PROBE.FLG": 0})
        # Renamed over S10 on the host, it is gone from the next listing.
        self.assertNotIn("S10~1.TOV", listing(self.dos_wrote("DIR1.TXT")))


if __name__ == "__main__":
    WATCH, TOVRIN, DEMO = (str(pathlib.Path(a).resolve()) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
