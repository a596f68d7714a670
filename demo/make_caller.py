#!/usr/bin/env python3
"""Writes the demo board's caller log, CALLER, beside this script.

The host logs every call as 64-byte records: 62 characters padded with
blanks, then CR LF. A separator record of 62 "*" stands before each entry
and after the last one. On this single-node board the caller text of a
logon line starts in column 19.
"""

import pathlib

SEPARATOR = "*" * 62

ENTRIES = [
    # The sysop at the local console: not announced.
    [
        "12-18-26 (08:12)  TOM HARLAN (Local) (G) HOMETOWN, OH",
        "      Caller Number: 48,201",
        "      Caller Security: 110",
        "      Minutes Used: 28",
        "12-18-26 (08:40)  TOM HARLAN Off Normally",
    ],
    # An error-corrected connection: the "E" after the speed.
    [
        "12-18-26 (19:32)  MARTHA KOVACS (14400E) (G) DULUTH, MN",
        "      => CONNECT 14400/ARQ/V32/LAPM/V42BIS",
        "      Caller Number: 48,202",
        "      Caller Security: 20",
        "      Opened Conference 2 (Programming)",
        "      Minutes Used: 23",
        "12-18-26 (19:55)  MARTHA KOVACS Off Normally",
    ],
    # A first call: the host logs NEW USER in place of the city.
    [
        "12-19-26 (10:05)  RAY ALVAREZ (2400) (G) NEW USER",
        "      => CONNECT 2400",
        "      Caller Number: 48,203",
        "      Caller Security: 10",
        "      Minutes Used: 26",
        "12-19-26 (10:31)  RAY ALVAREZ Off Normally",
    ],
    # A caller who hung up: not announced.
    [
        "12-19-26 (17:48)  LEE PARK (9600) (G) ROCHESTER, NY",
        "      Caller Number: 48,204",
        "      Caller Security: 20",
        "      Carrier Lost ...",
        "12-19-26 (17:53)  LEE PARK Off Abnormally",
    ],
    # The newest call, the one the banner announces.
    [
        "12-19-26 (21:04)  DANA WHITFIELD (28800E) (G) ASHEVILLE, NC",
        "      => CONNECT 28800/ARQ/V34/LAPM/V42BIS",
        "      Caller Number: 48,205",
        "      Caller Security: 20",
        "      Downloaded: TOVR401.ZIP",
        "      Minutes Used: 19",
        "12-19-26 (21:23)  DANA WHITFIELD Off Normally",
    ],
]


def record(text: str) -> bytes:
    if len(text) > 62:
        raise ValueError(f"log line longer than 62 characters: {text!r}")
    return text.ljust(62).encode("ascii") + b"\r\n"


def caller_log() -> bytes:
    lines = []
    for entry in ENTRIES:
        lines += [SEPARATOR] + entry
    lines.append(SEPARATOR)
    return b"".join(record(line) for line in lines)


if __name__ == "__main__":
    (pathlib.Path(__file__).resolve().parent / "CALLER").write_bytes(caller_log())
