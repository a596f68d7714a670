#!/usr/bin/env python3
"""The zip for Windows: its exact list of files, and what each must be.

Usage: windows_zip_test.py ZIP VERSION WITH_WATCHER OBJDUMP

WITH_WATCHER is 1 where the build has tovrin-watch.exe, which the zip then
holds. OBJDUMP is mingw-w64's objdump, which lists what a program imports.
"""

import subprocess
import sys
import tempfile
import unittest
import zipfile

ZIP = VERSION = OBJDUMP = ""
WITH_WATCHER = False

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
        self.assertEqual(list(self.entries), [self.folder + name for name in names])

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
        self.assertIn("TOVRIN_DRIVE_", self.entries[self.folder + "tovrin.txt"].decode())
        self.assertIn("winpthreads", self.entries[self.folder + "COPYRIGHT.txt"].decode())
        self.assertIn("Permission is hereby granted",
                      self.entries[self.folder + "COPYRIGHT.txt"].decode())


if __name__ == "__main__":
    ZIP, VERSION = sys.argv[1], sys.argv[2]
    WITH_WATCHER = sys.argv[3] == "1"
    OBJDUMP = sys.argv[4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
