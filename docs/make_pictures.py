#!/usr/bin/env python3
"""Makes the README's pictures from the demo board: docs/banner.png, docs/setup.png.

    python3 docs/make_pictures.py [--build DIR] [--out DIR]

--build is the build directory holding tovrin and tovrin-setup (default:
build/ of this repository), --out where the pictures go (default: docs/).
It works on copies of demo/ in temporary directories and installs nothing;
it needs the Debian packages ansilove and tmux (apt-get install ansilove tmux).

banner.png: the demo's security file for level 10, GEN/10, as rebuilt by
tovrin, shown as the host shows it to a caller with graphics, rendered by
ansilove from the file's @X colour codes. ansilove deletes the "@" of the
host's other macros and prints their names, so the script first expands them
the way the host does for a caller: @CLS@ (clear the screen; the picture
starts on a clear screen) is dropped, @FIRST@ (the caller's first name)
becomes a sample first name. A macro it does not know stops the script
rather than making a wrong picture.

setup.png: the colour editor of tovrin-setup as a terminal shows it. The
program runs in an 80x25 tmux pane on a copy of the demo board; the script
types a session (import with "a", board directory ".", then colours for a few
words), captures the pane with its colours (tmux capture-pane -p -e), turns
the UTF-8 text and SGR codes into an ANSI file (CP437 characters, bright
colours as bold) and renders that with ansilove at 80 columns.
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parent.parent

# What the host puts in place of the macros of the demo's templates.
MACROS = {"CLS": "", "FIRST": "Robin"}
HOST_CODE = re.compile(r"@X[0-9A-F]{2}|@([A-Z][A-Z0-9:]*)@")

# The editor session: word letter and colour number, as a sysop would type them.
COLOURS = [("A", 11), ("F", 14), ("H", 10), ("N", 13), ("P", 14), ("T", 11)]
LIMIT = 30.0  # seconds for one screen to appear


def board_copy(parent, name):
    path = pathlib.Path(parent) / name
    shutil.copytree(REPO / "demo", path)
    return path


def as_caller_sees_it(data):
    """The security file with the host's macros expanded; @X codes stay for ansilove."""

    def expand(match):
        name = match.group(1)
        if name is None:
            return match.group(0)
        if name not in MACROS:
            sys.exit(f"make_pictures: no sample text for the macro @{name}@")
        return MACROS[name]

    text = HOST_CODE.sub(expand, data.decode("cp437"))
    if "@" in HOST_CODE.sub("", text):
        sys.exit("make_pictures: a stray @ that ansilove would drop")
    return text.encode("cp437")


def make_banner(tools, work, out):
    board = board_copy(work, "banner")
    subprocess.run([tools / "tovrin"], cwd=board, stdout=subprocess.DEVNULL, check=True)
    page = pathlib.Path(work) / "10.pcb"
    page.write_bytes(as_caller_sees_it((board / "GEN" / "10").read_bytes()))
    subprocess.run(["ansilove", "-q", "-t", "pcb", "-o", out, page], check=True)


class Pane:
    """tovrin-setup in a detached tmux server of its own, 80x25."""

    def __init__(self, work, board, command):
        self.socket = str(pathlib.Path(work) / "tmux.socket")
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", str(board),
                  "sh", "-c", f"'{command}' a; exec sleep 600")

    def tmux(self, *args):
        done = subprocess.run(["tmux", "-S", self.socket, *args], stdout=subprocess.PIPE,
                              check=True, timeout=LIMIT)
        return done.stdout.decode("utf-8")

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stderr=subprocess.DEVNULL)

    def capture(self):
        return self.tmux("capture-pane", "-p", "-e")

    def wait_for(self, text):
        deadline = time.monotonic() + LIMIT
        while text not in strip_sgr(self.capture()):
            if time.monotonic() > deadline:
                sys.exit(f"make_pictures: tovrin-setup never showed {text!r}:\n"
                         f"{strip_sgr(self.capture())}")
            time.sleep(0.05)

    def type(self, keys, enter=True):
        self.tmux("send-keys", "-l", keys)
        if enter:
            self.tmux("send-keys", "Enter")


SGR = re.compile(r"\x1b\[([0-9;]*)m")
# ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
# to PC colour numbers and back.
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
ANSI_OF_PC = [PC_OF_ANSI.index(n) for n in range(8)]


def strip_sgr(text):
    return SGR.sub("", text)


def apply_sgr(params, state):
    """The state (foreground 0-15, bold, background 0-7) after one SGR code."""
    fg, bold, bg = state
    codes = [int(p) if p else 0 for p in params.split(";")]
    i = 0
    while i < len(codes):
        c = codes[i]
        indexed = codes[i + 1:i + 3] if c in (38, 48) and codes[i + 1:i + 2] == [5] else []
        if c == 0:
            fg, bold, bg = 7, False, 0
        elif c in (1, 22):
            bold = c == 1
        elif 30 <= c <= 37 or 90 <= c <= 97:
            fg = PC_OF_ANSI[c % 10] | (8 if c >= 90 else 0)
        elif c == 39:
            fg = 7
        elif 40 <= c <= 47:
            bg = PC_OF_ANSI[c - 40]
        elif c == 49:
            bg = 0
        elif len(indexed) == 2 and indexed[1] < (16 if c == 38 else 8):
            pc = PC_OF_ANSI[indexed[1] % 8] | (indexed[1] & 8)
            fg, bg = (pc, bg) if c == 38 else (fg, pc)
            i += 2
        else:
            sys.exit(f"make_pictures: no PC colour for the SGR code {params!r}")
        i += 1
    return fg, bold, bg


def cell(ch, state):
    fg, bold, bg = state
    return ch, fg | (8 if bold else 0), bg


def pane_cells(capture):
    """25 rows of 80 (character, foreground, background) from capture-pane -p -e.

    A colour holds on into the next lines until the next SGR code changes it.
    """
    rows, state = [], (7, False, 0)
    for line in capture.split("\n")[:25]:
        cells, at = [], 0
        for match in SGR.finditer(line):
            cells += [cell(ch, state) for ch in line[at:match.start()]]
            state = apply_sgr(match.group(1), state)
            at = match.end()
        cells += [cell(ch, state) for ch in line[at:]]
        rows.append((cells + [(" ", 7, 0)] * 80)[:80])
    return rows + [[(" ", 7, 0)] * 80] * (25 - len(rows))


def ansi_file(rows):
    """CP437 text with ANSI colours; each row fills the 80 columns, so no line breaks."""
    out, shown = bytearray(b"\x1b[0m"), (7, 0)
    for row in rows:
        for ch, fg, bg in row:
            if (fg, bg) != shown:
                bold = "1;" if fg & 8 else ""
                out += f"\x1b[0;{bold}3{ANSI_OF_PC[fg & 7]};4{ANSI_OF_PC[bg]}m".encode()
                shown = (fg, bg)
            out += ch.encode("cp437")
    return bytes(out)


def check_colours(rows):
    """Each coloured word shows in its colour: the letter row, a rule, then the words."""
    starts = {}
    for r in range(len(rows) - 2):
        rule = "".join(ch for ch, _, _ in rows[r + 1][1:79])
        if rule.strip() and set(rule) <= {"-", " "}:
            for c, (ch, _, _) in enumerate(rows[r]):
                if ch.isalpha():
                    starts[ch] = (r + 2, c)
    for letter, colour in COLOURS:
        r, c = starts[letter]
        if rows[r][c][1] != colour:
            sys.exit(f"make_pictures: word {letter} shows in colour {rows[r][c][1]}, not {colour}")


def make_setup(tools, work, out):
    board = board_copy(work, "setup")
    pane = Pane(work, board, tools / "tovrin-setup")
    try:
        pane.wait_for("PCBOARD.DAT")
        pane.type(".")
        for letter, colour in COLOURS:
            pane.wait_for("Change letter <A-Y, Z to exit ?>")
            pane.type(letter.lower(), enter=False)
            pane.wait_for("Color Attribute <1-15> ?")
            pane.type(str(colour))
        pane.wait_for("Change letter <A-Y, Z to exit ?>")
        rows = pane_cells(pane.capture())
    finally:
        pane.close()
    check_colours(rows)
    screen = pathlib.Path(work) / "setup.ans"
    screen.write_bytes(ansi_file(rows))
    subprocess.run(["ansilove", "-q", "-t", "ans", "-c", "80", "-o", out, screen], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=REPO / "build")
    parser.add_argument("--out", type=pathlib.Path, default=REPO / "docs")
    args = parser.parse_args()
    for tool in ("ansilove", "tmux"):
        if shutil.which(tool) is None:
            sys.exit(f"make_pictures: {tool} is missing (apt-get install {tool})")
    tools = args.build.resolve()
    for program in ("tovrin", "tovrin-setup"):
        if not (tools / program).is_file():
            sys.exit(f"make_pictures: no {tools / program}; build first or give --build")
    args.out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tovrin-pictures-") as work:
        make_banner(tools, work, args.out.resolve() / "banner.png")
        make_setup(tools, work, args.out.resolve() / "setup.png")
    print(f"wrote {args.out / 'banner.png'} and {args.out / 'setup.png'}")


if __name__ == "__main__":
    main()
