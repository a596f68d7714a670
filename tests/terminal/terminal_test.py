#!/usr/bin/env python3
"""The console's terminal back end on a real pseudo-terminal.

The driver program draws a small picture and shows the keys it reads; the
pyte terminal emulator takes everything it writes and the tests read the
emulated screen back cell by cell, with colours. Usage:
    terminal_test.py DRIVER [TerminalTest.test_name ...]
"""

import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

try:
    import pyte
except ImportError:
    sys.exit("terminal tests need the pyte terminal emulator: apt-get install python3-pyte")

DRIVER = None
# Only a guard against a program that hangs; no test measures time.
HANG_GUARD_SECONDS = 30


class Terminal:
    """An 80x25 pseudo-terminal whose output pyte reads."""

    def __init__(self, test):
        self.test = test
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.slave = slave
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.proc = None
        self.at_end = False
        self.raw = b""  # every byte the program wrote to the terminal

    def start(self, *args, stdin_is_terminal=True, stdout_is_terminal=True,
              stderr_is_terminal=False, env=None):
        # An xterm unless a test says otherwise, with no background chosen.
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("COLORFGBG", "TOVRIN_BACKGROUND")}
        environment["TERM"] = "xterm"
        environment.update(env or {})
        self.proc = subprocess.Popen(
            [DRIVER, *args],
            stdin=self.slave if stdin_is_terminal else subprocess.PIPE,
            stdout=self.slave if stdout_is_terminal else subprocess.PIPE,
            stderr=self.slave if stderr_is_terminal else subprocess.PIPE,
            start_new_session=True, env=environment)
        # Only the program holds the terminal now: its end is our end of input.
        os.close(self.slave)

    def close(self):
        if self.proc:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
                if pipe:
                    pipe.close()
        os.close(self.master)

    def send(self, data):
        os.write(self.master, data)

    def row(self, number):
        return self.screen.display[number - 1].rstrip()

    def cell(self, column, row):
        return self.screen.buffer[row - 1][column - 1]

    def picture(self):
        return "\n".join(self.screen.display).rstrip()

    def read_until(self, condition, what):
        while not condition():
            if self.at_end:
                self.test.fail("program ended before %s:\n%s" % (what, self.picture()))
            ready, _, _ = select.select([self.master], [], [], HANG_GUARD_SECONDS)
            if not ready:
                self.test.fail("no output for %s:\n%s" % (what, self.picture()))
            try:
                data = os.read(self.master, 4096)
            except OSError:  # EIO: the program has ended and closed the terminal
                data = b""
            if not data:
                self.at_end = True
            self.raw += data
            self.stream.feed(data)

    def finish(self):
        """Reads to the end of the program's output; returns its exit status."""
        self.read_until(lambda: self.at_end, "the end")
        return self.proc.wait(HANG_GUARD_SECONDS)

    def settings(self):
        iflag, _, _, lflag = termios.tcgetattr(self.master)[:4]
        return iflag, lflag

    def is_raw(self):
        iflag, lflag = self.settings()
        return not (lflag & (termios.ECHO | termios.ICANON | termios.ISIG)) and \
            not (iflag & (termios.IXON | termios.ICRNL))

    def is_cooked(self):
        iflag, lflag = self.settings()
        return (lflag & termios.ECHO and lflag & termios.ICANON and lflag & termios.ISIG and
                iflag & termios.IXON and iflag & termios.ICRNL)


PICTURE = [
    "╔═══╗",
    "║ßé£║",
    "╚═══╝",
    "",
    "         Straße ▒█",
    "",
    "Keys:",
]


class TerminalTest(unittest.TestCase):

    def setUp(self):
        self.terminal = Terminal(self)
        self.addCleanup(self.terminal.close)

    def start_and_wait_for_keys(self, *args, env=None):
        t = self.terminal
        t.start(*args, env=env)
        t.read_until(lambda: t.row(7) == "Keys:", "the picture")
        return t

    def send_keys_and_see(self, keys):
        """Sends each (bytes, shown) in turn and waits for row 8 to show it
        after what it showed before."""
        t = self.terminal
        shown = t.row(8)
        for sent, expected in keys:
            shown = (shown + " " + expected).strip()
            t.send(sent)
            t.read_until(lambda: t.row(8) == shown, "key %r" % sent)
        return shown

    def backgrounds(self, cells):
        return {self.terminal.cell(column, row).bg for column, row in cells}

    def assert_cell(self, column, row, data, fg, bright):
        cell = self.terminal.cell(column, row)
        self.assertEqual(cell.data, data, (column, row))
        self.assertEqual(cell.fg, fg, (column, row, data))
        # Bright colours come as SGR 90-97, which pyte shows as bold; it keeps
        # bold through later dark colours, so only bright cells are checked.
        if bright:
            self.assertTrue(cell.bold, (column, row, data))
        self.assertEqual(cell.bg, "default", (column, row, data))

    def test_draws_cells(self):
        t = self.start_and_wait_for_keys()
        self.assertEqual([t.row(n) for n in range(1, 8)], PICTURE)
        self.assert_cell(1, 1, "╔", "brown", bright=True)  # yellow
        self.assert_cell(3, 1, "═", "brown", bright=True)
        self.assert_cell(1, 2, "║", "brown", bright=True)
        self.assert_cell(2, 2, "ß", "green", bright=True)
        self.assert_cell(3, 2, "é", "green", bright=True)
        self.assert_cell(4, 2, "£", "green", bright=True)
        self.assert_cell(10, 5, "S", "blue", bright=False)
        self.assert_cell(15, 5, "e", "blue", bright=False)
        self.assert_cell(17, 5, "▒", "red", bright=True)
        self.assert_cell(18, 5, "█", "red", bright=True)
        self.assert_cell(1, 7, "K", "white", bright=False)  # light grey
        self.assertEqual((t.screen.cursor.x, t.screen.cursor.y), (0, 7))
        self.assertTrue(t.is_raw())

        t.send(b"q")
        self.assertEqual(t.finish(), 0)
        self.assertEqual(t.row(10), "Bye")
        self.assertEqual(t.screen.cursor.attrs.fg, "default")  # colours reset
        # Below the screen's last text, at the start of a row: the shell's
        # prompt goes there.
        self.assertEqual((t.screen.cursor.x, t.screen.cursor.y), (0, 10))
        self.assertTrue(t.is_cooked())

    def test_keys_decoded(self):
        t = self.start_and_wait_for_keys()
        keys = [
            (b"\x1b[A", "00 48"),     # Up
            (b"\x1bOP", "00 3B"),     # F1
            (b"\x1b[1;5C", "00 74"),  # Ctrl-Right
            (b"\x1b[3~", "00 53"),    # Del
            ("ß".encode(), "E1"),
            (b"\r", "0D"),
            (b"\x7f", "08"),         # the pty's erase character: the PC's Backspace
            (b"\x08", "7F"),         # the other erasing byte: the PC's Ctrl-Backspace
            (b"\x1b", "1B"),          # a lone Esc, once the pause has passed
            (b"\x13", "13"),          # Ctrl-S reaches the program
            (b"\x1b", "1B"),
        ]
        shown = ""
        for sent, expected in keys:
            shown = (shown + " " + expected).strip()
            t.send(sent)
            t.read_until(lambda: t.row(8) == shown, "key %r" % sent)
        t.send(b"q")
        self.assertEqual(t.finish(), 0)
        self.assertEqual(t.row(8), shown)  # nothing echoed in between
        self.assertTrue(t.is_cooked())

    def test_ctrl_c_breaks(self):
        t = self.start_and_wait_for_keys()
        t.send(b"\x03")
        self.assertEqual(t.finish(), 255)
        self.assertEqual(t.row(8), "^C")
        self.assertEqual((t.screen.cursor.x, t.screen.cursor.y), (0, 8))  # a row of its own
        self.assertEqual([t.row(n) for n in range(1, 8)], PICTURE)  # the screen kept
        self.assertTrue(t.is_cooked())

    def test_keys_of_each_family(self):
        # What rxvt, the Linux console and xterm send for keys with Shift and
        # Ctrl, through the terminal back end, each under its TERM.
        families = {
            "rxvt-unicode": [(b"\x1b[a", "00 48"),      # Shift-Up
                             (b"\x1bOd", "00 73"),      # Ctrl-Left
                             (b"\x1b[7^", "00 77"),     # Ctrl-Home
                             (b"\x1b[8$", "00 4F"),     # Shift-End
                             (b"\x1b[25~", "00 56")],   # Shift-F3
            "linux": [(b"\x1b[1~", "00 47"),            # Home
                      (b"\x1b[[A", "00 3B"),            # F1
                      (b"\x1b[25~", "00 54")],          # Shift-F1
            "xterm": [(b"\x1b[1;5D", "00 73"),          # Ctrl-Left
                      (b"\x1b[1;5H", "00 77"),          # Ctrl-Home
                      (b"\x1b[25~x", "78")],            # its F13: no key
        }
        for term, keys in families.items():
            with self.subTest(term=term):
                self.terminal = Terminal(self)
                self.addCleanup(self.terminal.close)
                t = self.start_and_wait_for_keys(env={"TERM": term})
                self.send_keys_and_see(keys)
                t.send(b"q")
                self.assertEqual(t.finish(), 0)

    def answer_and_see(self, answer, background):
        """Starts on an xterm, answers its query with `answer` and waits for
        the screen to show `background` behind the picture."""
        t = self.start_and_wait_for_keys()
        self.assertIn(b"\x1b]11;?\x07\x1b[c", t.raw)  # asked before the first screen
        t.send(answer)
        # The whole 80x25 screen, blanks and text alike.
        cells = [(1, 1), (3, 2), (10, 5), (40, 12), (80, 25)]
        t.read_until(lambda: self.backgrounds(cells) == {background}, "the screen on " + background)
        self.assertEqual([t.row(n) for n in range(1, 8)], PICTURE)
        return t

    def test_a_light_terminal_gets_black_painted(self):
        t = self.answer_and_see(b"\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?62;22c", "black")
        self.assertEqual(t.cell(2, 2).fg, "green")  # the colours as they were
        self.send_keys_and_see([(b"\x1b[A", "00 48"), (b"x", "78")])  # the answer was no key
        t.send(b"q")
        self.assertEqual(t.finish(), 0)
        self.assertEqual(t.row(10), "Bye")
        # Below the screen the terminal's own background again, from the
        # cursor's row down; the screen above is kept black.
        self.assertEqual((t.screen.cursor.x, t.screen.cursor.y), (0, 10))
        self.assertEqual(self.backgrounds([(1, 11), (40, 25), (80, 25)]), {"default"})
        self.assertEqual(self.backgrounds([(1, 1), (40, 10)]), {"black"})
        self.assertTrue(t.is_cooked())

    def test_a_dark_terminal_keeps_its_own_background(self):
        t = self.answer_and_see(b"\x1b]11;rgb:1e1e/1e1e/2e2e\x07\x1b[?1;2c", "default")
        self.send_keys_and_see([(b"y", "79")])
        self.assertNotIn(b"[40m", t.raw)
        self.assertNotIn(b";40m", t.raw)
        t.send(b"q")
        self.assertEqual(t.finish(), 0)

    def test_a_terminal_that_tells_no_colour(self):
        # Its device attributes alone: the background stays its own, and a
        # colour that it tells later is neither a key nor a change.
        t = self.start_and_wait_for_keys()
        t.send(b"\x1b[?62;22c")
        self.send_keys_and_see([(b"a", "61")])
        t.send(b"\x1b]11;rgb:ffff/ffff/ffff\x07")
        self.send_keys_and_see([(b"a", "61"), (b"b", "62")])
        self.assertEqual(self.backgrounds([(1, 1), (80, 25)]), {"default"})
        t.send(b"q")
        self.assertEqual(t.finish(), 0)

    def test_a_terminal_that_never_answers(self):
        # The program does not wait for an answer: the screen and the keys
        # work, the end comes; an answer after it is no key.
        t = self.start_and_wait_for_keys()
        self.send_keys_and_see([(b"\x1b[B", "00 50"), (b"z", "7A")])
        t.send(b"\x1b]11;rgb:0000/0000/0000\x07")
        self.send_keys_and_see([(b"z", "7A")])
        t.send(b"q")
        self.assertEqual(t.finish(), 0)
        self.assertTrue(t.is_cooked())

    def test_the_background_chosen(self):
        cases = [  # (arguments, environment, background shown, asked)
            (["--background=light"], {}, "black", False),
            ([], {"TOVRIN_BACKGROUND": "light"}, "black", False),
            (["--background=dark"], {"TOVRIN_BACKGROUND": "light"}, "default", False),
            ([], {"TOVRIN_BACKGROUND": "dark", "COLORFGBG": "0;15"}, "default", False),
            ([], {"COLORFGBG": "0;15"}, "black", True),   # until the terminal answers
            ([], {"COLORFGBG": "15;0"}, "default", True),
            ([], {"TERM": "linux"}, "default", False),    # would show the query as text
        ]
        for arguments, env, background, asked in cases:
            with self.subTest(arguments=arguments, env=env):
                self.terminal = Terminal(self)
                self.addCleanup(self.terminal.close)
                t = self.start_and_wait_for_keys(*arguments, env=env)
                self.assertEqual(self.backgrounds([(1, 1), (10, 5), (80, 25)]), {background})
                self.assertEqual(b"\x1b]11;?" in t.raw, asked)
                if background == "default":
                    self.assertNotIn(b"40m", t.raw)
                self.send_keys_and_see([(b"k", "6B")])
                t.send(b"q")
                self.assertEqual(t.finish(), 0)

    def test_sigterm_restores(self):
        t = self.start_and_wait_for_keys()
        self.assertEqual(t.screen.cursor.attrs.fg, "white")
        t.proc.send_signal(signal.SIGTERM)
        self.assertEqual(t.finish(), -signal.SIGTERM)
        self.assertEqual(t.screen.cursor.attrs.fg, "default")
        self.assertTrue(t.is_cooked())

    def test_piped_keys(self):
        # Keys from a script, screen on the terminal.
        t = self.terminal
        t.start(stdin_is_terminal=False)
        t.proc.stdin.write(b"ab\r\n\x1b[A")
        t.proc.stdin.close()
        self.assertEqual(t.finish(), 255)  # the end of the keys ends the program
        self.assertEqual([t.row(n) for n in range(1, 8)], PICTURE)
        self.assertEqual(t.row(8), "61 62 0D 1B 5B 41 ^C")

    def test_piped_screen(self):
        # Keys from the terminal, screen into a pipe as text at the end.
        t = self.terminal
        t.start(stdout_is_terminal=False)
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while not t.is_raw():  # typed before raw mode, the keys would echo
            self.assertLess(time.monotonic(), deadline, "raw mode never set")
            time.sleep(0.01)
        t.send(b"x\x1b[Bq")
        out, _ = t.proc.communicate(timeout=HANG_GUARD_SECONDS)
        self.assertEqual(t.proc.returncode, 0)
        self.assertEqual(out.decode(), "\n".join(PICTURE + ["78 00 50", "", "Bye"]) + "\n")
        t.read_until(lambda: t.at_end, "the end")
        self.assertEqual(t.picture(), "")  # no echo on the terminal
        self.assertTrue(t.is_cooked())

    def test_diagnostic_starts_a_row(self):
        # Standard error on the screen's terminal: the line goes below the
        # report, not on after it.
        t = self.terminal
        t.start("report", stderr_is_terminal=True)
        self.assertEqual(t.finish(), 0)
        self.assertEqual(t.row(1), REPORT)
        self.assertEqual(t.row(2), "terminal-driver: " + DIAGNOSTIC)
        self.assertEqual(t.row(3), "")
        self.assertEqual(t.cell(1, 2).fg, "default")  # in the terminal's own colours
        self.assertTrue(t.is_cooked())

    def test_run_time_error_report_below_the_screen(self):
        # The report starts the row below the picture and the word written
        # after it, not on after the word.
        t = self.terminal
        t.start("error", stderr_is_terminal=True)
        self.assertEqual(t.finish(), 2)
        self.assertEqual([t.row(n) for n in range(1, 8)], PICTURE)
        self.assertEqual(t.row(8), "partial")
        self.assertEqual(t.row(9), "Runtime error 002 at 0010:0042.")
        self.assertEqual(t.row(10), "terminal-driver: cannot read X (/x/X): gone")
        self.assertEqual((t.screen.cursor.x, t.screen.cursor.y), (0, 10))
        self.assertTrue(t.is_cooked())

    def test_diagnostic_elsewhere_unchanged(self):
        # Standard error a pipe: the line alone, the terminal shows the report.
        t = self.terminal
        t.start("report")
        self.assertEqual(t.finish(), 0)
        self.assertEqual(t.proc.stderr.read().decode(), "terminal-driver: " + DIAGNOSTIC + "\n")
        self.assertEqual(t.row(1), REPORT)
        self.assertEqual(t.row(2), "")


REPORT = "Error in locating PCBOARD.DAT,  Aborting ..."
DIAGNOSTIC = "cannot open PCBOARD.DAT (/pcb/PCBOARD.DAT): gone"


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DRIVER = sys.argv.pop(1)
    unittest.main()
