#!/usr/bin/env python3
"""tovrin-setup on a real terminal: an 80x25 tmux pane, keys typed with send-keys.

Usage: setup_tmux.py TOVRIN_SETUP

The pane is read back with capture-pane: the characters as the terminal
shows them and, with -e, their colours as SGR codes, turned back into the PC
colour numbers (ANSI 30-37 and 90-97 stand for the PC's 8 dark and 8 bright
colours in ANSI order). Each step waits for the screen it expects; the time
limit only keeps a broken run from hanging.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import time
import unittest

from testlib import temporary_directory

SETUP = ""
LIMIT = 30.0  # seconds for one screen to appear

# ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
# to PC colour numbers.
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_pane(text):
    """Rows of (character, PC colour or None for the default) from capture-pane -p -e.

    A colour holds on into the next lines until the next SGR code changes it.
    """
    rows, colour = [], None
    for line in text.split("\n")[:25]:
        cells, at = [], 0
        for match in SGR.finditer(line):
            cells += [(c, colour) for c in line[at:match.start()]]
            at = match.end()
            params = [int(p) if p else 0 for p in match.group(1).split(";")]
            i = 0
            while i < len(params):
                p = params[i]
                if p in (0, 39):
                    colour = None
                elif 30 <= p <= 37:
                    colour = PC_OF_ANSI[p - 30]
                elif 90 <= p <= 97:
                    colour = PC_OF_ANSI[p - 90] + 8
                elif p == 38 and i + 2 < len(params) and params[i + 1] == 5:
                    n = params[i + 2]
                    colour = PC_OF_ANSI[n % 8] + (8 if n >= 8 else 0) if n < 16 else n
                    i += 2
                i += 1
        cells += [(c, colour) for c in line[at:]]
        cells += [(" ", None)] * (80 - len(cells))
        rows.append(cells)
    rows += [[(" ", None)] * 80] * (25 - len(rows))
    return rows


def text(rows, row, first=1, last=80):
    """Screen row `row`, columns `first` to `last`, as text."""
    return "".join(c for c, _ in rows[row - 1][first - 1:last])


def colours(rows, row, first, last):
    """The colours of the non-blank cells of a stretch of a row."""
    return {colour for c, colour in rows[row - 1][first - 1:last] if c != " "}


class TmuxPane(unittest.TestCase):
    """A tmux pane that runs tovrin-setup, and what a test reads from it."""
    SIZE = (80, 25)  # the pane's columns and rows at the start
    ARGUMENTS = ""    # the program's command line after its name
    CONFIGURATION = None  # the bytes of a TOVRIN.CFG there before the start

    def setUp(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        self.dir = temporary_directory(self, "tovrin-tmux-")
        self.socket = str(self.dir / "tmux.socket")
        (self.dir / "run").mkdir()
        if self.CONFIGURATION is not None:
            (self.dir / "run" / "TOVRIN.CFG").write_bytes(self.CONFIGURATION)
        # The pane stays after the program ends, so its last screen can be read.
        # The terminal's settings before and after, to see them given back.
        command = (f"stty -g > ../stty.before; '{SETUP}' {self.ARGUMENTS}; "
                   "echo $? > ../stty.status; "
                   "stty -g > ../stty.after; mv ../stty.status ../status; exec sleep 600")
        self.tmux("new-session", "-d", "-x", str(self.SIZE[0]), "-y", str(self.SIZE[1]),
                  "-c", str(self.dir / "run"),
                  "sh", "-c", command)

    def tearDown(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stderr=subprocess.DEVNULL)

    def tmux(self, *args):
        done = subprocess.run(["tmux", "-S", self.socket, *args], stdout=subprocess.PIPE,
                              check=True, timeout=30)
        return done.stdout.decode("utf-8")

    def screen(self):
        return parse_pane(self.tmux("capture-pane", "-p", "-e"))

    def pane_text(self):
        """The whole pane as text, at whatever size it has, without trailing blanks."""
        return [line.rstrip() for line in self.tmux("capture-pane", "-p").split("\n")]

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x) + 1, int(y) + 1

    def wait_for(self, what, ready):
        deadline = time.monotonic() + LIMIT
        while True:
            rows = self.screen()
            if ready(rows):
                return rows
            if time.monotonic() > deadline:
                shown = "\n".join(text(rows, r).rstrip() for r in range(1, 26))
                self.fail(f"no {what} on the terminal; it shows:\n{shown}")
            time.sleep(0.05)

    def type(self, keys, enter=True):
        self.tmux("send-keys", "-l", keys)
        if enter:
            self.tmux("send-keys", "Enter")

    def check_frame(self, rows):
        frame = {1: "╒" + "═" * 78 + "╕", 3: "╞" + "═" * 78 + "╡", 22: "╞" + "═" * 78 + "╡",
                 24: "╘" + "═" * 78 + "╛",
                 2: "│" + "▒" * 20 + " Tovrin v4.0ß Configuration Utility " + "▒" * 22 + "│",
                 23: "│" + "▒" * 78 + "│"}
        for row, line in frame.items():
            self.assertEqual(text(rows, row), line, f"row {row}")
        for row in (1, 3, 22, 24):
            self.assertEqual(colours(rows, row, 1, 80), {15}, f"row {row}")
        self.assertEqual(colours(rows, 2, 2, 21) | colours(rows, 2, 58, 79), {7})
        self.assertEqual(colours(rows, 2, 22, 57), {15})
        self.assertEqual(colours(rows, 23, 2, 79), {7})
        for row in [2] + list(range(4, 22)) + [23]:
            self.assertEqual(text(rows, row, 1, 1) + text(rows, row, 80, 80), "││", f"row {row}")
            self.assertEqual(colours(rows, row, 1, 1) | colours(rows, row, 80, 80), {15})
        self.assertEqual(text(rows, 25).strip(), "")



class Terminal(TmuxPane):
    """tovrin-setup in an 80x25 pane."""

    def test_manual_session(self):
        # Screen row r is dialog window row r - 3; screen column c is window column c - 1.
        rows = self.wait_for("caller file prompt",
                             lambda s: text(s, 7, 4, 29) == "Default =  C:\\PCB\\CALLER >")
        self.check_frame(rows)
        self.assertEqual(colours(rows, 7, 4, 13), {10})
        self.assertEqual(colours(rows, 7, 14, 28), {15})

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
        # The up arrow arrives as a zero and the scan code of H.
        self.tmux("send-keys", "Up")
        self.wait_for("H selected", lambda s: text(s, 17, 38, 38) == "H"
                      and "Color Attribute <1-15> ?" in text(s, 17))
        self.type("14")
        self.wait_for("the town in yellow", lambda s: colours(s, 7, 51, 65) == {14})
        self.type("z", enter=False)

        # A cleared screen, with the line that names the file written on top.
        wrote = f"tovrin-setup: wrote {(self.dir / 'run' / 'TOVRIN.CFG').resolve()}"
        rows = self.wait_for("cleared screen", lambda s: (self.dir / "status").exists()
                             and text(s, 1).strip() == wrote
                             and all(text(s, r).strip() == "" for r in range(2, 26)))
        self.assertEqual((self.dir / "status").read_text().strip(), "0")
        # Below the line on the cleared screen, for the prompt.
        self.assertEqual(self.cursor(), (1, 2))
        self.assertEqual((self.dir / "run" / "TOVRIN.CFG").read_bytes(),
                         b"GEN\r\nCALLER1\r\n10      20      110     *       \r\nY\r\n"
                         b"    4" + b"   15" * 6 + b"   14" + b"   15" * 19 + b"\r\n")

    def test_backspace_erases_one_character(self):
        answer = lambda s: text(s, 7, 30, 79).strip()
        self.wait_for("caller file prompt", lambda s: "Default =  C:\\PCB\\CALLER >" in text(s, 7))
        self.type("ABCD", enter=False)
        self.wait_for("ABCD typed", lambda s: answer(s) == "ABCD")
        self.tmux("send-keys", "BSpace")
        self.wait_for("ABC after Backspace", lambda s: answer(s) == "ABC")
        # The other erasing byte is the PC's Ctrl-Backspace: the whole answer.
        self.tmux("send-keys", "C-h")
        self.wait_for("an empty answer", lambda s: answer(s) == "")
        self.type("ABCD", enter=False)
        self.tmux("send-keys", "BSpace")
        self.tmux("send-keys", "Enter")
        self.wait_for("security directory prompt", lambda s: "Default = C:\\PCB\\GEN >" in text(s, 11))
        self.type("GEN")
        self.wait_for("multi-node question",
                      lambda s: "Are you running a multi-node system ?" in text(s, 13))
        self.type("n")
        self.wait_for("file name prompt", lambda s: "Filename: 1 >" in text(s, 17))
        self.type("*")
        self.wait_for("colour editor", lambda s: "<A-Y, Z to exit ?>" in text(s, 17))
        self.type("z", enter=False)
        self.wait_for("the end", lambda s: (self.dir / "status").exists())
        self.assertEqual((self.dir / "status").read_text().strip(), "0")
        written = (self.dir / "run" / "TOVRIN.CFG").read_bytes()
        self.assertEqual(written.split(b"\r\n")[:2], [b"GEN", b"ABC"])


class Terminal80x24(Terminal):
    """The same sessions in an 80x24 pane, the default size of most terminals:
    the frame fills rows 1-24, and row 25, which it leaves blank, is not shown."""
    SIZE = (80, 24)


class CtrlC(TmuxPane):
    """Ctrl-C in the dialog: the frame stays, and the shell's prompt goes below it."""

    def test_the_prompt_lands_below_the_frame(self):
        self.wait_for("caller file prompt", lambda s: "Default =  C:\\PCB\\CALLER >" in text(s, 7))
        self.type("ABC", enter=False)
        self.wait_for("ABC typed", lambda s: text(s, 7, 30, 79).strip() == "ABC")
        self.tmux("send-keys", "C-c")
        self.wait_for("the end", lambda s: (self.dir / "status").exists())
        self.assertEqual((self.dir / "status").read_text().strip(), "255")
        self.assertEqual((self.dir / "stty.after").read_text(),
                         (self.dir / "stty.before").read_text())
        rows = self.screen()
        shift = 25 - self.SIZE[1]  # a pane of 24 rows has scrolled up one row
        if shift == 0:
            self.check_frame(rows)
        self.assertEqual(text(rows, 24 - shift), "╘" + "═" * 78 + "╛")
        self.assertEqual(text(rows, 2 - shift),
                         "│" + "▒" * 20 + " Tovrin v4.0ß Configuration Utility " + "▒" * 22 + "│")
        self.assertEqual(text(rows, 7 - shift, 30, 79).rstrip(), "ABC^C")
        self.assertEqual(self.cursor(), (1, 25 - shift))
        self.assertEqual(text(rows, 25 - shift).strip(), "")


class CtrlC80x24(CtrlC):
    SIZE = (80, 24)


class TerminalEdit(TmuxPane):
    """tovrin-setup --edit in an 80x25 pane, over a TOVRIN.CFG the dialog wrote."""
    ARGUMENTS = "--edit"
    COLOURS = b"    4" + b"   15" * 4 + b"   14" + b"   15" * 21
    CONFIGURATION = (b"GEN\r\nCALLER1\r\n10      20      110     *       \r\nY\r\n" + COLOURS
                     + b"\r\n")

    def test_edit_session(self):
        answer = lambda s, row, column: text(s, row, column, 79).rstrip()
        rows = self.wait_for("caller file prompt with its value",
                             lambda s: text(s, 7, 4, 29) == "Default =  C:\\PCB\\CALLER >"
                             and answer(s, 7, 30) == "CALLER1")
        self.check_frame(rows)
        self.assertEqual(colours(rows, 7, 30, 36), {15})
        self.assertEqual(self.cursor(), (37, 7))  # behind the value, as if typed
        # The editing keys work on the value: one character off, one on.
        self.tmux("send-keys", "BSpace")
        self.wait_for("CALLER after Backspace", lambda s: answer(s, 7, 30) == "CALLER")
        self.type("2")
        self.wait_for("security directory with its value",
                      lambda s: "Default = C:\\PCB\\GEN > GEN" in text(s, 11))
        self.tmux("send-keys", "Enter")
        self.wait_for("multi-node question with its value",
                      lambda s: text(s, 13, 4, 79).rstrip() == "Are you running a multi-node system ? Y")
        self.tmux("send-keys", "Enter")
        for counter, name in ((1, "10"), (2, "20"), (3, "110")):
            self.wait_for(f"name {counter} offered",
                          lambda s: text(s, 17, 4, 79).rstrip() == f"Filename: {counter} > {name}")
            self.tmux("send-keys", "Enter")
        # After the last name an empty answer ends the list.
        self.wait_for("an empty prompt", lambda s: text(s, 17, 4, 79).rstrip() == "Filename: 4 >")
        self.tmux("send-keys", "Enter")

        rows = self.wait_for("colour editor", lambda s: "<A-Y, Z to exit ?>" in text(s, 17))
        # The samples in the file's colours: The red, JOE SYSOP yellow.
        self.assertEqual(colours(rows, 7, 14, 16), {4})
        self.assertEqual(colours(rows, 7, 36, 44), {14})
        self.assertEqual(colours(rows, 7, 18, 34), {15})
        self.type("b", enter=False)
        self.wait_for("colour question", lambda s: "Color Attribute <1-15> ?" in text(s, 17))
        self.type("9")
        self.wait_for("Last in light blue", lambda s: colours(s, 7, 18, 21) == {9})
        self.type("z", enter=False)

        self.wait_for("the end", lambda s: (self.dir / "status").exists())
        self.assertEqual((self.dir / "status").read_text().strip(), "0")
        self.assertEqual((self.dir / "run" / "TOVRIN.CFG").read_bytes(),
                         self.CONFIGURATION.replace(b"CALLER1", b"CALLER2")
                         .replace(b"    4   15", b"    4    9", 1))


class SmallTerminal(TmuxPane):
    """tovrin-setup started in a pane smaller than its screen, then resized."""
    SIZE = (60, 20)
    MESSAGE = "tovrin-setup needs 80x25 or larger; this terminal is {}x{}."

    def resize(self, columns, rows):
        self.tmux("resize-window", "-x", str(columns), "-y", str(rows))

    def wait_for_end(self, status):
        self.wait_for("the end", lambda s: (self.dir / "status").exists())
        self.assertEqual((self.dir / "status").read_text().strip(), str(status))
        self.assertEqual((self.dir / "stty.after").read_text(),
                         (self.dir / "stty.before").read_text())

    def wait_for_message(self, columns, rows):
        message = self.MESSAGE.format(columns, rows)
        self.wait_for(f"the message for {columns}x{rows}",
                      lambda s: self.pane_text()[0] == message
                      and not any(self.pane_text()[1:]))

    def test_waits_for_a_large_enough_terminal(self):
        self.wait_for_message(60, 20)
        self.type("typed unseen", enter=False)  # not for the dialog: dropped
        self.resize(80, 25)
        prompt = lambda s: text(s, 7, 4, 29) == "Default =  C:\\PCB\\CALLER >"
        rows = self.wait_for("the frame with the first prompt", prompt)
        self.check_frame(rows)
        self.assertEqual(text(rows, 7, 30, 79).strip(), "")
        self.type("ABC", enter=False)
        rows = self.wait_for("the typed answer", lambda s: text(s, 7, 30, 79).strip() == "ABC")
        first = [text(rows, r) for r in range(1, 26)]
        cursor = self.cursor()
        for columns, rows_ in ((100, 30), (80, 25)):
            self.resize(columns, rows_)
            self.wait_for(f"the same screen at {columns}x{rows_}",
                          lambda s: self.pane_text()[:25] == [line.rstrip() for line in first]
                          and not any(self.pane_text()[25:]) and self.cursor() == cursor)
        self.resize(70, 24)  # too small again: the message, and the answer kept
        self.wait_for_message(70, 24)
        self.resize(80, 25)
        self.wait_for("the answer back", lambda s: text(s, 7, 30, 79).strip() == "ABC")
        self.assertEqual(self.cursor(), cursor)
        self.type("D")
        self.wait_for("security directory prompt", lambda s: "Default = C:\\PCB\\GEN >" in text(s, 11))
        self.tmux("send-keys", "C-c")
        self.wait_for_end(255)

    def test_ctrl_c_while_the_message_shows(self):
        self.wait_for_message(60, 20)
        self.tmux("send-keys", "C-c")
        self.wait_for_end(255)
        self.assertFalse((self.dir / "run" / "TOVRIN.CFG").exists())


if __name__ == "__main__":
    SETUP = str(pathlib.Path(sys.argv[1]).resolve())
    unittest.main(argv=sys.argv[:1], verbosity=2)
