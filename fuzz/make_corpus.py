#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the demo board and the
cases the unit tests are built around.

Usage: make_corpus.py DEMO_DIRECTORY OUTPUT_DIRECTORY

One directory per target in OUTPUT_DIRECTORY, one file per seed. Inputs that
stand for several files hold them in order, each followed by the section
mark of fuzz/fuzz_support.h.
"""

import pathlib
import struct
import sys

# Caller log records are built as the tests build them.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from testlib import caller_log as log, record  # noqa: E402

SECTION = b"\n@@@@\n"


def lines(*texts):
    return b"".join(t.encode("latin-1") + b"\r\n" for t in texts)


def sections(*files):
    return b"".join(f + SECTION for f in files)


def colour_list(colours):
    return "".join(str(c).rjust(5) for c in colours) + "   15   15"


def config_seeds(demo):
    colours = colour_list([4] + [15] * 4 + [14] + [15] * 19)
    return {
        "demo": (demo / "TOVRIN.CFG").read_bytes(),
        "example": lines("C:\\PCB\\GEN", "C:\\PCB\\CALLER", "SEC10   NEWUSER        *", "N",
                         colours),
        "three_lines": lines("C:\\PCB\\GEN", "C:\\PCB\\CALLER", "*       "),
        "empty": b"",
        "long_line": lines("x" * 300, "CALLER", "*"),
        "ctrl_z_in_line_2": b"GEN\r\nCAL\x1aLER\r\n*\r\n",
        "line_feeds_only": b"GEN\nCALLER\n*\nY\n" + colours.encode() + b"\n",
        "sixth_line": lines("GEN", "CALLER", "10      *", "y", colours, "extra"),
    }


def text_seeds(demo):
    """Capacity byte, then the file."""
    files = {
        "pcboard": demo / "PCBOARD.DAT",
        "pwrd": demo / "PWRD",
        "config": demo / "TOVRIN.CFG",
        "template": demo / "GEN" / "10.TMP",
    }
    seeds = {name: bytes([255]) + path.read_bytes() for name, path in files.items()}
    seeds.update({
        "cr_alone": bytes([255]) + b"A\rB\r",
        "lone_lf": bytes([255]) + b"A\nB\r\nC",
        "lf_before_cr": bytes([255]) + b"A\n\rB",
        "empty_lines": bytes([255]) + b"\r\n\r\r\nB",
        "ctrl_z": bytes([255]) + b"AB\x1aCD\r\nEF\r\n",
        "long_line": bytes([255]) + b"x" * 300 + b"\rNEXT",
        "exact_capacity": bytes([8]) + b"yyyyyyyy\r\nZ",
        # CR at the end of the reader's 4096-byte buffer, its LF in the next.
        "split_crlf": bytes([255]) + b"a" * 4095 + b"\r\nNEXT",
    })
    return seeds


def number_seeds():
    """The text, then the start and the count of a part (8 bytes each)."""
    texts = ["0", "  123", "+5", "-7", "$1F", "-$1f", "2147483647", "2147483648",
             "-2147483648", "-2147483649", "$7FFFFFFF", "$80000000", "12 ", " 1 2", "", "$",
             "-", "+", "05", " 5", "5 ", "99999999999999999999", "--5", "1e3"]
    seeds = {}
    for i, text in enumerate(texts):
        seeds[f"number_{i:02d}"] = text.encode() + struct.pack("<qq", 3, 2)
    return seeds


def updater_seeds(demo):
    """TOVRIN.CFG, the caller log, then one template per slot."""
    gen = demo / "GEN"
    templates = [(gen / f"{n}.TMP").read_bytes() for n in ("10", "20", "110")]
    caller = (demo / "CALLER").read_bytes()
    config = (demo / "TOVRIN.CFG").read_bytes()
    colours = colour_list([11] * 5 + [14, 11, 14] + [11, 10, 14, 10] + [11] * 13)
    multi_node = lines("GEN", "CALLER1", "NEWS    WELCOME *       ", "Y", colours)
    node_log = log("*", "12-20-26 (14:05) (1) LEE PARK (9600) (G) ROCHESTER, NY",
                   "      Caller Number: 48,300", "12-20-26 (14:31) (1) LEE PARK Off Normally", "*")
    one_record = log("*", "12-20-26 (08:00)  A (2400) (G) B", "*")
    return {
        "demo": sections(config, caller, *templates),
        "multi_node": sections(multi_node, node_log, b"News\r\n\x1a", b"A" * 511 + b"\x1a" + b"B"),
        "one_record_entry": sections(config, one_record, b"", b"x", b""),
        "missing_template": sections(config, caller, templates[0]),
        "short_log": sections(config, log("*")),
        "no_closing_slot": sections(lines("GEN", "CALLER", "10      ", "", colours), caller, b"t"),
    }


def import_seeds(demo):
    """PCBOARD.DAT, then the security list."""
    pcboard = (demo / "PCBOARD.DAT").read_bytes()
    pwrd = (demo / "PWRD").read_bytes()
    numbered = pcboard.split(b"\r\n")
    numbered[90] = b"1"  # node 1 of a multi-node board
    quoted = lines("first", '"SEC10",1,2', '"NEWUSER",5', "no comma", "", "ABCDEFGHIJ,9")
    return {
        "demo": sections(pcboard, pwrd),
        "multi_node": sections(b"\r\n".join(numbered), pwrd),
        "quoted_names": sections(pcboard, quoted),
        "short_board_file": sections(lines("*** PCBoard ***", "0"), pwrd),
        "list_header_only": sections(pcboard, lines(",0,5,0,300,0")),
    }


def key_seeds():
    """Bytes as terminals send them; the fuzzer spreads them over its steps."""
    return {
        "arrows": b"\x1b[A\x1b[B\x1b[C\x1b[D",
        "function_keys": b"\x1bOP\x1b[15~\x1b[24~\x1b[[A",
        "modified": b"\x1b[1;5C\x1b[3;2~\x1b[5^",
        "line_editing": b"abc\x08d\x1bxyz\x04\x06\r\n",
        "utf8": "é▒ß\r".encode(),
        "lone_escape": b"\x1b",
    }


def screen_seeds(demo):
    return {
        "template": (demo / "GEN" / "10.TMP").read_bytes(),
        "frame": bytes(range(256)),
    }


def main():
    demo, out = (pathlib.Path(p) for p in sys.argv[1:3])
    corpora = {
        "config_reader_fuzz": config_seeds(demo),
        "text_reader_fuzz": text_seeds(demo),
        "text_to_int_fuzz": number_seeds(),
        "updater_fuzz": updater_seeds(demo),
        "board_import_fuzz": import_seeds(demo),
        "key_input_fuzz": key_seeds(),
        "screen_fuzz": screen_seeds(demo),
    }
    for target, seeds in corpora.items():
        directory = out / target
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
