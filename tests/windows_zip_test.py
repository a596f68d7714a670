#!/usr/bin/env python3
"""The zip for Windows: its exact list of files, what each must be, and
README.txt's commands followed as they are written, under wine.

Usage: windows_zip_test.py ZIP VERSION WITH_WATCHER OBJDUMP [WINE_PREFIX]

WITH_WATCHER is 1 where the build has tovrin-watch.exe, which the zip then
holds. OBJDUMP is mingw-w64's objdump, which lists what a program imports.
WINE_PREFIX is where the commands' wine prefix is made, fresh; without it,
or without wine, those cases skip.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from testlib import run_command, temporary_directory

ZIP = VERSION = OBJDUMP = WINE_PREFIX = ""
WITH_WATCHER = False
# The demo board's files, as the zip holds them below demo\.
DEMO_FILES = ["CALLER", "GEN/10.TMP", "GEN/110.TMP", "GEN/20.TMP", "PCBOARD.DAT", "PWRD",
              "TOVRIN.CFG"]

# What the programs may import: the system's own libraries, never one of
# mingw-w64's (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll),
# which a Windows machine does not have.
PROGRAM_IMPORTS = {"KERNEL32.dll", "msvcrt.dll"}
SYSTEM_LIBRARIES = {"KERNEL32.dll", "msvcrt.dll", "SHELL32.dll", "ADVAPI32.dll", "USER32.dll"}


class Zip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ZIP) as archive:
            cls.entries = {info.filename: archive.read(info) for info in archive.infolist()}
        cls.folder = f"tovrin-{VERSION}-windows-x86_64/"

    def imports(self, name):
        with tempfile.NamedTemporaryFile(suffix=".exe") as program:
            program.write(self.entries[self.folder + name])
            program.flush()
            dump = subprocess.run([OBJDUMP, "-p", program.name], stdout=subprocess.PIPE,
                                  check=True).stdout.decode()
        return {line.split("DLL Name:")[1].strip() for line in dump.splitlines()
                if "DLL Name:" in line}

    def test_exact_list_of_files(self):
        names = ["tovrin.exe", "tovrin-setup.exe"] + (["tovrin-watch.exe"] if WITH_WATCHER else [])
        names += ["README.txt", "tovrin.txt", "tovrin-setup.txt", "COPYRIGHT.txt"]
        names += ["demo/" + name for name in DEMO_FILES]
        self.assertEqual(list(self.entries), [self.folder + name for name in names])

    def test_the_demo_board_is_the_boards_bytes(self):
        demo = pathlib.Path(__file__).resolve().parent.parent / "demo"
        for name in DEMO_FILES:
            with self.subTest(name):
                self.assertEqual(self.entries[self.folder + "demo/" + name],
                                 (demo / name).read_bytes())

    def test_the_programs_carry_their_manifest(self):
        for name in [n for n in self.entries if n.endswith(".exe")]:
            with self.subTest(name):
                data = self.entries[name]
                start = data.find(b"<assembly ")
                self.assertGreater(start, 0, "no manifest")
                manifest = data[start:data.find(b"</assembly>", start)].decode()
                self.assertRegex(manifest, r"<longPathAware[^>]*>true</longPathAware>")
                for windows in ("35138b9a-5d96-4fbd-8e2d-a2440225f93a",   # 7
                                "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",   # 8
                                "1f676c76-80e1-4239-95bb-83d0f6d0da78",   # 8.1
                                "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"):  # 10 and 11
                    self.assertIn(f'<supportedOS Id="{{{windows}}}"/>', manifest)

    def test_programs_are_x86_64_console_programs_of_the_system_libraries_alone(self):
        for name in [n for n in self.entries if n.endswith(".exe")]:
            with self.subTest(name):
                data = self.entries[name]
                self.assertEqual(data[:2], b"MZ")
                pe = int.from_bytes(data[0x3C:0x40], "little")
                self.assertEqual(data[pe:pe + 4], b"PE\0\0")
                self.assertEqual(int.from_bytes(data[pe + 4:pe + 6], "little"), 0x8664)
                optional = pe + 24
                self.assertEqual(int.from_bytes(data[optional:optional + 2], "little"), 0x20B)
                subsystem = int.from_bytes(data[optional + 68:optional + 70], "little")
                self.assertEqual(subsystem, 3, "not a console program")
                short = name[len(self.folder):]
                imports = self.imports(short)
                if short in ("tovrin.exe", "tovrin-setup.exe"):
                    self.assertEqual(imports, PROGRAM_IMPORTS)
                else:
                    self.assertLessEqual(imports, SYSTEM_LIBRARIES)

    def test_texts_have_windows_line_ends_and_say_what_they_must(self):
        for short in ("README.txt", "tovrin.txt", "tovrin-setup.txt", "COPYRIGHT.txt"):
            with self.subTest(short):
                text = self.entries[self.folder + short]
                self.assertGreater(len(text), 1000)
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "a LF without its CR")
                self.assertNotIn(b"\x08", text, "overstruck (bold or underlined) letters")
                text.decode("utf-8")
        readme = self.entries[self.folder + "README.txt"].decode()
        self.assertTrue(readme.startswith(f"Tovrin {VERSION} for Windows"), readme[:80])
        for needed in ("TOVRIN_DRIVE_C=D:\\DOSBox\\C", "rewritten in place", "Runtime error 005",
                       "tovrin --check", "255"):
            self.assertIn(needed, readme)
        for page in ("tovrin.txt", "tovrin-setup.txt"):
            manual = self.entries[self.folder + page].decode()
            self.assertIn("TOVRIN_DRIVE_", manual)
            # Written for Windows, not the Linux manual page.
            for linux in ("SIGKILL", "SIGTERM", "inotifywait", "systemd", "systemctl", "chown",
                          "/srv", "Linux", "unix2dos", "(1)", "/dev/null", "stty"):
                self.assertNotIn(linux, manual, page)
            for windows in ("Ctrl-Break", "D:\\DOSBox\\C", "%ERRORLEVEL%", "attrib -r"):
                self.assertIn(windows, manual, page)
        tovrin_manual = self.entries[self.folder + "tovrin.txt"].decode()
        for windows in ("Task Scheduler", "attributes", "Ctrl-C", "device"):
            self.assertIn(windows, tovrin_manual)
        self.assertIn("winpthreads", self.entries[self.folder + "COPYRIGHT.txt"].decode())
        self.assertIn("Permission is hereby granted",
                      self.entries[self.folder + "COPYRIGHT.txt"].decode())


def indented_block(text, after):
    """The lines indented by four blanks that follow the line ending in
    `after` (blank lines inside the block end it), without the indent."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.rstrip().endswith(after))
    block = []
    for line in lines[start + 1:]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            break
    return block


class Readme(unittest.TestCase):
    """README.txt as a new user reads it: the zip unpacked where it says, and
    its commands typed as they stand."""

    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ZIP) as archive:
            cls.readme = archive.read(f"tovrin-{VERSION}-windows-x86_64/README.txt").decode()
            cls.names = archive.namelist()
        cls.readme = cls.readme.replace("\r\n", "\n")
        cls.folder = f"C:\\tovrin-{VERSION}-windows-x86_64"

    def test_it_unpacks_where_the_commands_look(self):
        self.assertIn(f"Unzip tovrin-{VERSION}-windows-x86_64.zip into C:\\", self.readme)
        self.assertIn(f"\n    {self.folder}\n", self.readme)
        self.assertEqual({n.split("/")[0] for n in self.names}, {self.folder[3:]})
        # Every program a command names is in the zip's folder.
        named = set(re.findall(re.escape(self.folder) + r"\\([\w.-]+\.exe)", self.readme))
        self.assertEqual(named, {n.split("/")[1] for n in self.names if n.endswith(".exe")})
        self.assertNotIn("when it is in the zip", self.readme)
        self.assertNotIn("C:\\Tovrin\\", self.readme)

    def test_cmd_and_powershell_give_the_same_commands(self):
        for cmd_after, powershell_after in (("In cmd (a Command Prompt):", "In PowerShell, the same:"),
                                            ("and 25 rows, in cmd:", "or in PowerShell:")):
            with self.subTest(cmd_after):
                cmd = indented_block(self.readme, cmd_after)
                powershell = indented_block(self.readme, powershell_after)
                self.assertEqual(len(cmd), len(powershell))
                for typed_in_cmd, typed_in_powershell in zip(cmd, powershell):
                    if typed_in_cmd.startswith("set "):
                        variable, value = typed_in_cmd[4:].split("=", 1)
                        self.assertEqual(typed_in_powershell, f'$env:{variable} = "{value}"')
                    elif typed_in_cmd.startswith("cd /d "):
                        self.assertEqual(typed_in_powershell, "cd " + typed_in_cmd[6:])
                    elif ".exe" in typed_in_cmd or typed_in_cmd.startswith("md "):
                        self.assertEqual(typed_in_powershell, typed_in_cmd)
        # A folder is made before it is entered.
        cmd = indented_block(self.readme, "and 25 rows, in cmd:")
        self.assertEqual(cmd[0], "md " + cmd[1][len("cd /d "):])

    def test_task_scheduler_lines_for_two_nodes(self):
        lines = [line.strip() for line in self.readme.splitlines()
                 if line.strip().startswith("schtasks /Create")]
        self.assertEqual(len(lines), 2, lines)
        for node, line in zip(("NODE1", "NODE2"), lines):
            self.assertIn(f'/TN "Tovrin {node}"', line)
            self.assertIn(f'/TR "\\"{self.folder}\\tovrin-watch.exe\\" D:\\DOSBox\\C\\TOVRIN\\{node}"',
                          line)
            self.assertIn("/SC ONLOGON", line)

    def wine(self):
        from winelib import Wine, crash_marks, skip_unless
        if not WINE_PREFIX or shutil.which("wine") is None:
            self.skipTest("no wine, or no prefix for it given")
        skip_unless([])
        wine = Wine(WINE_PREFIX)
        self.addCleanup(wine.stop)
        return wine, crash_marks

    def run_commands(self, wine, lines, keys, cwd):
        """The lines typed into one cmd session: as a batch file, with `keys`
        for what reads the keyboard."""
        batch = wine.prefix / "drive_c" / "readme.bat"
        batch.write_bytes(("\r\n".join(lines) + "\r\n").encode("utf-8"))
        done = run_command([wine.loader, "cmd", "/c", "C:\\readme.bat"], under_wine=True, cwd=cwd,
                           env=wine.env, input=keys, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=300)
        batch.unlink()
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode(
            "utf-8", "replace")

    def test_the_first_run_on_the_demo_board_as_written(self):
        wine, crash_marks = self.wine()
        drive_c = wine.prefix / "drive_c"
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(drive_c)  # "Unzip ... into C:\"
        commands = indented_block(self.readme, "In cmd (a Command Prompt):")
        commands += indented_block(self.readme, "Z in the colour editor to\nwrite the file:"
                                   .split("\n")[-1])
        self.assertEqual(commands[-1], self.folder + "\\tovrin-setup.exe a")
        # At the setup's question: C:\ and Enter; then Z.
        status, out, err = self.run_commands(wine, commands, b"C:\\\r\nZ", drive_c)
        self.assertEqual(crash_marks(err + out), [], err)
        self.assertEqual(status, 0, out + err)
        demo = drive_c / "TovrinDemo"
        self.assertIn("result: ready", out)
        self.assertIn("<Courtesy of Quenwick>", out)
        for name in ("10", "20", "110"):
            content = (demo / "GEN" / name).read_bytes()
            self.assertTrue(content.startswith((demo / "GEN" / (name + ".TMP")).read_bytes()))
            self.assertIn(b"DANA WHITFIELD", content)
        self.assertIn("DANA WHITFIELD", out)  # type GEN\10
        self.assertEqual((demo / "TOVRIN.CFG").read_bytes()[:13], b"GEN\r\nCALLER\r\n")
        self.assertEqual(err, "tovrin-setup: wrote C:\\TovrinDemo\\TOVRIN.CFG\n")
        # The zip's own folder is as it came.
        with zipfile.ZipFile(ZIP) as archive:
            for info in archive.infolist():
                self.assertEqual((drive_c / info.filename).read_bytes(), archive.read(info))

    def test_setting_up_a_node_as_written(self):
        wine, crash_marks = self.wine()
        drive_c = wine.prefix / "drive_c"
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(drive_c)
        # A board under DOSBox's drive C:, D:\DOSBox\C, whose PCBOARD.DAT
        # names its files as a real one does, from the drive's root.
        d = temporary_directory(self, "tovrin-zip-d-")
        board = d / "DOSBox" / "C" / "PCB"
        shutil.copytree(pathlib.Path(__file__).resolve().parent.parent / "demo", board,
                        ignore=shutil.ignore_patterns("*.py", "__pycache__", "TOVRIN.CFG"))
        lines = (board / "PCBOARD.DAT").read_bytes().split(b"\r\n")
        lines = [b"C:\\PCB\\" + line if line in (b"GEN\\", b"CALLER", b"PWRD") else line
                 for line in lines]
        (board / "PCBOARD.DAT").write_bytes(b"\r\n".join(lines))
        wine.map_drive("d", d)
        commands = indented_block(self.readme, "and 25 rows, in cmd:")
        # Enter alone takes C:\PCB; then Z.
        status, out, err = self.run_commands(wine, commands, b"\r\nZ", drive_c)
        self.assertEqual(crash_marks(err + out), [], err)
        self.assertEqual((status, err),
                         (0, "tovrin-setup: wrote D:\\DOSBox\\C\\TOVRIN\\NODE1\\TOVRIN.CFG\n"), out)
        self.assertIn("result: ready", out)
        node = d / "DOSBox" / "C" / "TOVRIN" / "NODE1"
        self.assertTrue((node / "TOVRIN.CFG").read_bytes().startswith(
            b"C:\\PCB\\GEN\r\nC:\\PCB\\CALLER\r\n10      20      110     "))


if __name__ == "__main__":
    ZIP, VERSION = sys.argv[1], sys.argv[2]
    WITH_WATCHER = sys.argv[3] == "1"
    OBJDUMP = sys.argv[4]
    WINE_PREFIX = sys.argv[5] if len(sys.argv) > 5 else ""
    unittest.main(argv=sys.argv[:1], verbosity=2)
