#!/usr/bin/env python3
"""Writes the demo board's PCBOARD.DAT and its security list PWRD beside this script.

PCBOARD.DAT is the host's main configuration: one field per line, CR LF after
each, line 1 the version id. tovrin-setup's import ("tovrin-setup a") reads
four of its lines:
  25  the directory of the login security files, with its final backslash
  30  the caller log
  32  the security list (PWRD)
  91  the node number: empty on this single-node board
The paths are relative, so the demo works from a copy of this folder; on a
real board they read C:\\PCB\\GEN\\ and so on. Lines 1-150 are common to the
14.x series, 151 onward are new in 14.5.

PWRD has one comma-separated line per security level: password (empty),
security level, time limit, daily K-bytes, base baud, batch limit. The import
takes no name from the first line, so it is the lockout level 0, which has
no login security file.
"""

import pathlib

HERE = pathlib.Path(__file__).resolve().parent

# The version id and the fields the import uses. The other lines stand in
# for the host's many other settings, which neither program reads.
LINES = {
    1: "*** PCBoard Version 14.5 data file ***",
    25: "GEN\\",
    30: "CALLER",
    32: "PWRD",
    91: "",
}
LINE_COUNT = 160

SECURITY_LEVELS = [
    ",0,5,0,300,0",
    ",10,30,100,1200,10",
    ",20,60,500,2400,20",
    ",110,90,2000,9600,50",
]


def main():
    lines = [LINES.get(n, "0") for n in range(1, LINE_COUNT + 1)]
    (HERE / "PCBOARD.DAT").write_bytes("".join(l + "\r\n" for l in lines).encode("ascii"))
    (HERE / "PWRD").write_bytes("".join(l + "\r\n" for l in SECURITY_LEVELS).encode("ascii"))


if __name__ == "__main__":
    main()
