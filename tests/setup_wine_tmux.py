#!/usr/bin/env python3
"""tovrin-setup.exe, the Windows program, under wine in a real terminal: an
80x25 tmux pane, keys typed with send-keys, as setup_tmux.py does for the
Linux program.

Usage: setup_wine_tmux.py TOVRIN_SETUP_EXE WINE_PREFIX

The program runs on wine's console, which draws the cells it is written on
the terminal; the pane is read back as setup_tmux.py reads it. Wine shows
the console's own light grey (colour 7) in the terminal's default colour,
which is read as 7 here. The program runs in a directory on a drive of
its own, D:, as a board's own folder would be. The prefix WINE_PREFIX is
made fresh. Skipped, with the reason, where wine, tmux or the program is
missing.
"""

import pathlib
import sys
import time
import unittest

from setup_tmux import colours, text
from winelib import Wine, WinePane, skip_unless

SETUP = ""
PREFIX = ""


def setUpModule():
    WinePane.wine = Wine(PREFIX)


def tearDownModule():
    WinePane.wine.stop()


class SetupPane(WinePane):
    """tovrin-setup.exe in a pane of its own, in a directory on a drive of
    its own (D:)."""

    def setUp(self):
        super().setUp()
        self.wine.map_drive("d", self.dir)
        self.start(SETUP)


class Terminal(SetupPane):
    """tovrin-setup.exe in an 80x25 pane."""

    def test_manual_session(self):
        rows = self.wait_for("caller file prompt",
                             lambda s: text(s, 7, 4, 29) == "Default =  C:\\PCB\\CALLER >")
        self.check_frame(rows)
        self.assertEqual(colours(rows, 7, 4, 13), {10})
        self.assertEqual(colours(rows, 7, 14, 28), {15})
        self.assertEqual(self.cursor(), (30, 7))

        # Backspace erases one character, Esc the whole answer.
        answer = lambda s: text(s, 7, 30, 79).strip()
        self.type("CALLERX", enter=False)
        self.wait_for("CALLERX typed", lambda s: answer(s) == "CALLERX")
        self.tmux("send-keys", "BSpace")
        self.wait_for("CALLER after Backspace", lambda s: answer(s) == "CALLER")
        self.tmux("send-keys", "Escape")
        self.wait_for("an empty answer after Esc", lambda s: answer(s) == "")
        self.type("CALLER1")
        self.wait_for("security directory prompt", lambda s: "Default = C:\\PCB\\GEN >" in text(s, 11))
        self.type("GEN")
        self.wait_for("multi-node question",
                      lambda s: "Are you running a multi-node system ?" in text(s, 13))
        self.type("maybe")
        self.type("y")
        rows = self.wait_for("file name prompt", lambda s: "Filename: 1 >" in text(s, 17))
        self.assertEqual(text(rows, 13, 4, 79).rstrip(), "Are you running a multi-node system ? y")
        for name, counter in (("10", 2), ("20", 3), ("110", 4)):
            self.type(name)
            self.wait_for(f"prompt {counter}", lambda s: f"Filename: {counter} >" in text(s, 17))
        self.type("*")

        rows = self.wait_for("colour editor", lambda s: "<A-Y, Z to exit ?>" in text(s, 17))
        self.check_frame(rows)
        self.assertEqual(text(rows, 7, 14, 65), "The Last User on Was: JOE SYSOP from ANYTOWN, U.S.A.")
        self.assertEqual(colours(rows, 7, 14, 65), {15})
        self.assertEqual(text(rows, 19, 4, 11), "1.  Blue")
        self.assertEqual(colours(rows, 19, 6, 11), {1})
        self.assertEqual(colours(rows, 21, 53, 58), {14})  # Yellow

        self.type("a", enter=False)
        self.wait_for("colour question", lambda s: "Color Attribute <1-15> ?" in text(s, 17))
        self.type("4")
        rows = self.wait_for("The in red", lambda s: colours(s, 7, 14, 16) == {4})
        self.assertEqual(colours(rows, 7, 18, 65), {15})
        # The up arrow comes from the console's key event as a zero and the
        # scan code 48h, the letter H.
        self.tmux("send-keys", "Up")
        self.wait_for("H selected", lambda s: text(s, 17, 38, 38) == "H"
                      and "Color Attribute <1-15> ?" in text(s, 17))
        self.type("14")
        self.wait_for("the town in yellow", lambda s: colours(s, 7, 51, 65) == {14})
        self.type("z", enter=False)

        self.wait_for("cleared screen", lambda s: (self.dir / "status").exists()
                      and all(text(s, r).strip() == "" for r in range(1, 26)))
        # Once the console is given back, the file written, on the drive of
        # the session's folder.
        self.assertEqual(self.wait_for_end(0), "tovrin-setup: wrote D:\\run\\TOVRIN.CFG\n")
        self.assertEqual((self.dir / "run" / "TOVRIN.CFG").read_bytes(),
                         b"GEN\r\nCALLER1\r\n10      20      110     *       \r\nY\r\n"
                         b"    4" + b"   15" * 6 + b"   14" + b"   15" * 19 + b"\r\n")

    def test_ctrl_c_in_the_colour_editor_ends_with_255(self):
        self.wait_for("caller file prompt", lambda s: "Default =  C:\\PCB\\CALLER >" in text(s, 7))
        for answer, prompt in (("CALLER", lambda s: "Default = C:\\PCB\\GEN >" in text(s, 11)),
                               ("GEN", lambda s: "multi-node system ?" in text(s, 13)),
                               ("n", lambda s: "Filename: 1 >" in text(s, 17)),
                               ("*", lambda s: "<A-Y, Z to exit ?>" in text(s, 17))):
            self.type(answer)
            self.wait_for(f"the prompt after {answer}", prompt)
        self.type("b", enter=False)
        self.wait_for("colour question", lambda s: "Color Attribute <1-15> ?" in text(s, 17))
        self.type("1", enter=False)
        # The break after the digit's echo: sent at once, it may overtake it.
        self.wait_for("the digit's echo",
                      lambda s: text(s, 17, 2, 79).rstrip().endswith("Color Attribute <1-15> ? 1"))
        self.tmux("send-keys", "C-c")
        rows = self.wait_for("the break", lambda s: "^C" in text(s, 17))
        self.assertTrue(text(rows, 17, 2, 79).rstrip().endswith("Color Attribute <1-15> ? 1^C"),
                        text(rows, 17))
        self.check_frame(rows)
        self.assertEqual(self.wait_for_end(255), "")
        self.assertFalse((self.dir / "run" / "TOVRIN.CFG").exists())


class SmallTerminal(SetupPane):
    """tovrin-setup.exe started in a pane smaller than its screen. Wine's
    console takes the terminal's size when it starts and is not told of a
    resize, so only the message and a break from it can be seen here."""
    SIZE = (60, 20)

    def test_asks_for_a_larger_console_and_ctrl_c_ends_it(self):
        message = "tovrin-setup needs 80x25 or larger; this terminal is 60x20."
        self.wait_for("the message", lambda s: self.pane_text()[0] == message
                      and not any(self.pane_text()[1:]))
        self.type("typed unseen", enter=False)
        time.sleep(0.5)
        self.assertEqual(self.pane_text()[0], message)
        self.tmux("send-keys", "C-c")
        self.assertEqual(self.wait_for_end(255), "")
        self.assertFalse((self.dir / "run" / "TOVRIN.CFG").exists())


if __name__ == "__main__":
    SETUP, PREFIX = sys.argv[1], sys.argv[2]
    skip_unless([SETUP], tools=["tmux"])
    SETUP = str(pathlib.Path(SETUP).resolve())
    unittest.main(argv=sys.argv[:1], verbosity=2)
