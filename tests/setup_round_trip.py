#!/usr/bin/env python3
"""Round trip: tovrin-setup writes TOVRIN.CFG, tovrin builds its banner from it.

Usage: setup_round_trip.py TOVRIN_SETUP TOVRIN DEMO_DIRECTORY

Each run gives every banner word its own colour in the colour editor (letters
A to Y are words 1 to 25) and then checks, word by word, the @X codes of the
banner that tovrin appends to each security file. Once through the manual
dialog on a multi-node board, once through the import of the demo board's
PCBOARD.DAT, a single-node board. And --edit over what the dialog wrote:
Enter at every question and Z give the same bytes back, and the names it
offers are the ones tovrin rebuilds.
"""

import pathlib
import re
import subprocess
import sys
import unittest

from testlib import caller_log, command, demo_board, run_command

SETUP = TOVRIN = DEMO = ""

# The words tovrin shows: line 1 words 1-8, line 2 words 9-19 (13-19 on a
# single-node board), line 3 words 20-25; the fixed ones with their texts.
FIXED = {1: "The", 2: "Last", 3: "User", 4: "On", 5: "Was:", 9: "On", 10: "[", 12: "]",
         16: "on", 20: "from", 23: "to"}


def banner_words(multi_node):
    return [list(range(1, 9)), list(range(9 if multi_node else 13, 20)), list(range(20, 26))]


def colour_keys(colour_of):
    """The editor's keys: each letter (upper and lower case by turns), its colour, Z."""
    keys = ""
    for word in range(1, 26):
        letter = chr(64 + word)
        keys += (letter if word % 2 else letter.lower()) + str(colour_of(word)) + "\n"
    return keys + "Z"


class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.dir = demo_board(self, DEMO, "tovrin-round-trip-")
        (self.dir / "TOVRIN.CFG").unlink()
        # Node 1 of a multi-node board logs into CALLER1, with the node in
        # brackets before the caller's name.
        (self.dir / "CALLER1").write_bytes(caller_log(
            "*",
            "12-20-26 (14:05) (1) LEE PARK (9600) (G) ROCHESTER, NY",
            "      Caller Number: 48,300",
            "12-20-26 (14:31) (1) LEE PARK Off Normally",
            "*",
        ))

    def run_program(self, program, keys=""):
        done = run_command(command(*program), cwd=self.dir, input=keys.encode("latin-1"),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout.decode("utf-8", "replace"))
        return done.stdout.decode("utf-8", "replace")

    def check_banners(self, names, multi_node, colour_of):
        for name in names:
            with self.subTest(security_file=name):
                template = (self.dir / "GEN" / (name + ".TMP")).read_bytes()
                written = (self.dir / "GEN" / name).read_bytes()
                self.assertTrue(written.startswith(template))
                lines = written[len(template):].decode("ascii").split("\r\n")
                self.assertEqual(lines[3:], ["", ""])  # a blank line closes the banner
                for line, words in zip(lines[:3], banner_words(multi_node)):
                    # Each word is its code, its text and a blank.
                    pieces = line.split("@X0")[1:]
                    self.assertEqual(len(pieces), len(words), line)
                    for word, piece in zip(words, pieces):
                        self.assertEqual(int(piece[0], 16), colour_of(word), f"word {word}: {line}")
                        if word in FIXED:
                            self.assertEqual(piece[1:-1], FIXED[word], line)

    def test_manual_dialog(self):
        def colour_of(word):
            return word * 7 % 15 + 1

        self.run_program([SETUP], "CALLER1\nGEN\ny\n10\n20\n110\n*\n" + colour_keys(colour_of))
        self.run_program([TOVRIN])
        self.check_banners(["10", "20", "110"], True, colour_of)

    def test_board_import(self):
        def colour_of(word):
            return word * 11 % 15 + 1

        self.run_program([SETUP, "a"], ".\n" + colour_keys(colour_of))
        self.run_program([TOVRIN])
        self.check_banners(["10", "20", "110"], False, colour_of)

    def test_edit_gives_back_what_the_dialog_wrote(self):
        # (what happens, the file names typed, the names tovrin rebuilds)
        cases = [
            ("three names", ["10", "20", "110"], ["10", "20", "110"]),
            ("none", [], []),
            # A name that holds a star would end tovrin's list where it
            # stands: the dialog refuses it, and the names after it count.
            ("a star and a blank between names", ["10", "* ", "20"], ["10", "20"]),
            ("stars in names", [" *", "**", "1*0", "110"], ["110"]),
        ]
        for what, typed, rebuilt in cases:
            with self.subTest(what):
                (self.dir / "TOVRIN.CFG").unlink(missing_ok=True)
                names = "".join(name + "\n" for name in typed)
                self.run_program([SETUP], "CALLER1\nGEN\ny\n" + names + "*\nb9\nZ")
                written = (self.dir / "TOVRIN.CFG").read_bytes()
                # The paths, the flag, each name offered, the empty prompt that
                # ends the list, then Z in the colour editor.
                self.run_program([SETUP, "--edit"], "\n" * (3 + len(rebuilt) + 1) + "Z")
                self.assertEqual((self.dir / "TOVRIN.CFG").read_bytes(), written)
                out = self.run_program([TOVRIN])
                self.assertIn(" ".join(["Updating Text files:"] + rebuilt) + "\n", out)


if __name__ == "__main__":
    SETUP, TOVRIN, DEMO = (str(pathlib.Path(p).resolve()) for p in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
