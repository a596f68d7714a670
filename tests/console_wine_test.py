#!/usr/bin/env python3
"""The console's Win32 back end under wine, on a real terminal: the test
driver (terminal/terminal_driver.cc), built for Windows, runs in a tmux
pane on wine's console, as terminal/terminal_test.py runs the Linux one on
a pseudo-terminal. It draws a small picture and shows the keys it reads as
hexadecimal codes; the pane is read back with its colours.

Usage: console_wine_test.py TERMINAL_DRIVER_EXE WINE_PREFIX

What the terminal sends, wine's console turns into key events, which the
back end turns into the PC's keys: the table below is that whole road.
The prefix WINE_PREFIX is made fresh. Skipped, with the reason, where
wine, tmux or the driver is missing.
"""

import pathlib
import sys
import unittest

from setup_tmux import colours, text
from winelib import Wine, WinePane, skip_unless, windows_path

DRIVER = ""
PREFIX = ""

PICTURE = ["╔═══╗", "║ßé£║", "╚═══╝", "", "         Straße ▒█", "", "Keys:"]
REPORT = "Error in locating PCBOARD.DAT,  Aborting ..."
DIAGNOSTIC = "cannot open PCBOARD.DAT (/pcb/PCBOARD.DAT): gone"


def setUpModule():
    WinePane.wine = Wine(PREFIX)


def tearDownModule():
    WinePane.wine.stop()


class Console(WinePane):
    def rows(self, first, last):
        return [line.rstrip() for line in self.pane_text()[first - 1:last]]

    def wait_for_picture(self):
        return self.wait_for("the picture", lambda s: self.rows(1, 7) == PICTURE)

    def test_draws_cells_and_ends_where_the_screen_left_the_cursor(self):
        self.start(DRIVER)
        # Wine's console may bring the cells' colours in a piece of their
        # own, after their characters: the picture counts once the frame
        # has left the console's light grey.
        rows = self.wait_for("the picture in its colours", lambda s: [
            "".join(c for c, _ in row).rstrip() for row in s[:7]] == PICTURE
            and 7 not in colours(s, 1, 1, 5))
        self.assertEqual(colours(rows, 1, 1, 5), {14})  # the frame in yellow
        self.assertEqual(colours(rows, 2, 1, 1) | colours(rows, 2, 5, 5), {14})
        self.assertEqual(colours(rows, 2, 2, 4), {10})  # ßé£ in light green
        self.assertEqual(colours(rows, 5, 10, 15), {1})  # Straße in blue
        self.assertEqual(colours(rows, 5, 17, 18), {12})  # ▒█ in light red
        self.assertEqual(colours(rows, 7, 1, 5), {7})
        self.assertEqual(self.cursor(), (1, 8))
        self.type("q", enter=False)
        self.assertEqual(self.wait_for_end(0), "")
        self.assertEqual(text(self.screen(), 10, 1, 3), "Bye")

    def test_keys_from_the_consoles_key_events(self):
        self.start(DRIVER)
        self.wait_for_picture()
        # (what tmux is told to send, literally or by its name; the keys shown)
        keys = [
            ("a", True, "61"),
            ("Up", False, "00 48"),
            ("F1", False, "00 3B"),
            ("F12", False, "00 86"),
            ("C-Right", False, "00 74"),
            ("S-F2", False, "00 55"),
            ("DC", False, "00 53"),  # Del
            ("PageDown", False, "00 51"),
            ("\x1b[H", True, "00 47"),  # Home, in the one form wine's console knows
            ("\x1b[F", True, "00 4F"),  # End
            ("M-a", False, "00 1E"),  # Alt-A
            ("ß", True, "E1"),
            ("é", True, "82"),
            ("Enter", False, "0D"),
            ("BSpace", False, "08"),
            ("Escape", False, "1B"),
            ("C-a", False, "01"),
            ("C-s", False, "13"),  # Ctrl-S reaches the program
            ("C-d", False, "04"),  # the line editor's keys for the previous line
            ("C-f", False, "06"),
            ("Tab", False, "09"),
        ]
        shown = ""
        for sent, literally, expected in keys:
            shown = (shown + " " + expected).strip()
            self.tmux("send-keys", *(["-l"] if literally else []), sent)
            self.wait_for(f"key {sent!r}", lambda s: self.keys_shown(s) == shown)
        self.type("q", enter=False)
        self.assertEqual(self.wait_for_end(0), "")
        self.assertEqual(self.keys_shown(self.screen()), shown)  # nothing echoed in between

    @staticmethod
    def keys_shown(rows):
        """The keys the driver shows, from row 8 on into the next row."""
        return (text(rows, 8) + text(rows, 9)).strip()

    def test_the_next_program_gets_the_console_as_it_was(self):
        # After the driver, cmd reads a line with the console's own line
        # editing and echo, which the driver's key input turned off.
        self.start("cmd", "/c", f"{windows_path(DRIVER)} & set /p LINE=next? & echo got [%LINE%]")
        self.wait_for_picture()
        self.type("q", enter=False)
        self.wait_for("cmd's question", lambda s: "next?" in text(s, 10))
        self.type("typed line", enter=False)
        self.tmux("send-keys", "BSpace")
        self.tmux("send-keys", "Enter")
        self.assertEqual(self.wait_for_end(0), "")
        self.assertEqual(self.rows(10, 11), ["Byenext? typed lin", "got [typed lin]"])

    def test_ctrl_c_breaks(self):
        self.start(DRIVER)
        self.wait_for_picture()
        self.type("x", enter=False)
        self.wait_for("the x", lambda s: self.rows(8, 8) == ["78"])
        self.tmux("send-keys", "C-c")
        self.assertEqual(self.wait_for_end(255), "")
        self.assertEqual(self.rows(8, 8), ["78 ^C"])

    def test_keys_not_from_the_console(self):
        # A script's bytes are the keys, exactly as they come (CR LF one
        # Enter, Ctrl-Z an ordinary byte, an escape sequence not decoded);
        # their end, and the NUL device's, ends the program as a break does.
        cases = [
            ("a pipe", "printf 'ab\\r\\n\\032\\033[A' |", "2> ../stderr",
             "61 62 0D 1A 1B 5B 41 ^C"),
            ("the NUL device", "", "< /dev/null 2> ../stderr", "^C"),
        ]
        for what, before, redirections, shown in cases:
            with self.subTest(what):
                self.restart()
                self.start(DRIVER, before=before, redirections=redirections)
                self.assertEqual(self.wait_for_end(255), "")
                self.assertEqual(self.rows(1, 7), PICTURE)
                self.assertEqual(self.rows(8, 8), [shown])

    def test_screen_not_to_the_console(self):
        # Keys from the console; the screen into a file, as text at the end.
        self.start(DRIVER, redirections="> ../screen 2> ../stderr")
        self.wait_for_console()
        self.type("x", enter=False)
        self.tmux("send-keys", "Down")
        self.type("q", enter=False)
        self.assertEqual(self.wait_for_end(0), "")
        self.assertEqual((self.dir / "screen").read_bytes().decode(),
                         "\n".join(PICTURE + ["78 00 50", "", "Bye"]) + "\n")

    def test_diagnostic_below_the_report_on_the_console(self):
        # Standard error on the console: the line goes below the report.
        self.start(DRIVER, "report", redirections="")
        self.assertEqual(self.wait_for_end(0), "")
        self.assertEqual(self.rows(1, 3), [REPORT, "terminal-driver: " + DIAGNOSTIC, ""])
        self.assertEqual(colours(self.screen(), 1, 1, 40), {12})

    def test_diagnostic_elsewhere_unchanged(self):
        self.start(DRIVER, "report")
        errors = self.wait_for_end(0)
        self.assertEqual(errors, "terminal-driver: " + DIAGNOSTIC + "\n")
        self.assertEqual(self.rows(1, 2), [REPORT, ""])


if __name__ == "__main__":
    DRIVER, PREFIX = sys.argv[1], sys.argv[2]
    skip_unless([DRIVER], tools=["tmux"])
    DRIVER = str(pathlib.Path(DRIVER).resolve())
    unittest.main(argv=sys.argv[:1], verbosity=2)
