#!/usr/bin/env python3
"""Two things a board does at once.

The host writes its caller log while tovrin reads it. A writer process
appends caller entries record by record (one 64-byte write each) while
tovrin runs in a loop against the log. Every banner must come from the
records of one entry as they stood when read: never a crash, never a banner
mixed from two entries, and each run ends normally or through a defined
report.

Each entry's name, city, speed, date and times say which entry and which
record of it they came from, so a mix shows: entry i has the name N<i>, the
city C<i>, the speed <i>, a date made from i, and record k of it (0 the
logon line, 1-3 activity lines, 4 the logoff line) the time of day
(5 i + k) minutes, modulo a day.

Two nodes of a multi-node board end calls at the same moment: two tovrin,
each with its node's configuration and caller log, rebuild the files of the
one security directory they share at once. Every run ends normally, every
security file holds its template and one caller's whole banner, and no
temporary file is left. The same on a file system without unnamed files,
where each run's removal of dead runs' temporary files meets the other
node's live ones.

Usage: concurrency_test.py TOVRIN TOVRIN_SETUP   (TOVRIN_FAULTS_SCALE=N: N times the runs)
"""

import multiprocessing
import os
import re
import subprocess
import sys
import time
import unittest

import faultlib as f

RUNS = 1500 * f.SCALE
NODE_PAIRS = 300 * f.SCALE
NODE_NAMES = [f"SEC{k:02d}" for k in range(1, 31)]
RECORDS_PER_ENTRY = 5  # logon line, three activity lines, logoff line
TEMPLATE = b"Welcome back.\r\n"


def minutes(i, k):
    return (RECORDS_PER_ENTRY * i + k) % 1440


def clock(i, k):
    t = minutes(i, k)
    return f"{t // 60:02d}:{t % 60:02d}"


def date(i):
    return f"{1 + i % 12:02d}-{1 + i // 12 % 28:02d}-{i // 336 % 100:02d}"


def entry_records(i):
    name = f"N{i:06d}"
    return [f.record("*"),
            f.record(f"{date(i)} ({clock(i, 0)})  {name} ({i:06d}) (G) C{i:06d}"),
            *(f.record(f"      A{k}  {clock(i, k)} {name}") for k in (1, 2, 3)),
            f.record(f"{date(i)} ({clock(i, 4)})  {name} Off Normally")]


def shown_time(i, k):
    """A record's time as the banner shows it: 12-hour clock, AM or PM."""
    t = minutes(i, k)
    hour, minute = t // 60, t % 60
    shown = hour - 12 if hour > 12 else (12 if hour == 0 else hour)
    return f"{shown}:{minute:02d}", "PM" if hour >= 12 else "AM"


def write_entries(path, first, stop):
    """The host: appends entries from `first` on, one record per write,
    until `stop` is set; returns through the count of entries written."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND)
    i = first
    while not stop.is_set():
        for rec in entry_records(i):
            os.write(fd, rec)
            time.sleep(0.00002)
        i += 1
    os.close(fd)


BANNER = re.compile(
    r" *The Last User On Was: (?P<name>\S*) from (?P<city>\S*) \r\n"
    r" *At (?P<speed>\S*) Baud on (?P<month>\S+) (?P<day>\S+) (?P<year>\S+) \r\n"
    r" *from (?P<on>\S+) (?P<on_m>AM|PM) to (?P<off>\S+) (?P<off_m>AM|PM) \r\n\r\n$")
MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]


def classify(banner):
    """'entry' for a banner of one whole entry, 'logon not yet read' for one
    whose last line came before any logon line of its entry (the newest
    record is a logon line), else what is wrong with it."""
    text = re.sub(rb"@X[0-9A-F]{2}", b"", banner).decode("latin-1")
    m = BANNER.match(text)
    if not m:
        return f"not a banner: {text!r}"
    if not m["name"]:
        # The scan met the separator at once: no logon line, and the last
        # line is the separator or an entry's logon line.
        if m["city"] or m["speed"] or m["month"] != "---":
            return f"fields without a name: {text!r}"
        if m["off"] != "12:**" and int(m["off"].split(":")[1]) % RECORDS_PER_ENTRY:
            return f"logoff time from no separator and no logon line: {text!r}"
        return "logon not yet read"
    i = int(m["name"][1:])
    day = 1 + i // 12 % 28
    suffix = {1: "st", 21: "st", 2: "nd", 22: "nd", 3: "rd", 23: "rd"}.get(day, "th")
    want = (f"N{i:06d}", f"C{i:06d}", f"{i:06d}", MONTHS[i % 12], f"{day}{suffix}",
            f"{i // 336 % 100:02d}", shown_time(i, 0))
    got = (m["name"], m["city"], m["speed"], m["month"], m["day"], m["year"][-2:],
           (m["on"], m["on_m"]))
    if got != want:
        return f"logon fields of two entries: {text!r}"
    if (m["off"], m["off_m"]) not in [shown_time(i, k) for k in range(1, RECORDS_PER_ENTRY)]:
        return f"logoff time from another entry: {text!r}"
    return "entry"


class Concurrency(unittest.TestCase):
    def test_log_written_while_read(self):
        board = f.Board(names=["10"], templates={"10": TEMPLATE},
                        log=b"".join(entry_records(0) + entry_records(1)))
        self.addCleanup(board.close)
        log = board.dir / "CALLER"
        stop = multiprocessing.Event()
        writer = multiprocessing.Process(target=write_entries, args=(str(log), 2, stop))
        writer.start()
        self.addCleanup(lambda: (stop.set(), writer.join()))

        kinds = {}
        for run in range(RUNS):
            before = (board.gen / "10").read_bytes() if (board.gen / "10").exists() else None
            status, out = board.run(board.tovrin)
            security_file = (board.gen / "10").read_bytes() if (board.gen / "10").exists() else None
            if status == 0 and out.endswith(f.COURTESY + "\n"):
                self.assertTrue(security_file.startswith(TEMPLATE))
                kind = classify(security_file[len(TEMPLATE):])
            elif status == 0 and security_file == before and f.COURTESY not in out:
                # The scan met the separator of an entry whose logon line was
                # not written yet: nobody to announce, and the file stays.
                kind = "logon not yet read"
            else:
                kind = f"ended with {status}: {out[-200:]!r}"
            kinds[kind] = kinds.get(kind, 0) + 1
        stop.set()
        writer.join()
        size = log.stat().st_size
        mixed = sum(n for kind, n in kinds.items()
                    if kind not in ("entry", "logon not yet read"))
        f.figures(f"host concurrency: {RUNS} runs against a log growing to {size // 64} records: "
                  f"{kinds.get('entry', 0)} banners of one entry, "
                  f"{kinds.get('logon not yet read', 0)} before the newest logon line was read, "
                  f"{mixed} mixed or broken")
        self.assertEqual([k for k in kinds if k not in ("entry", "logon not yet read")], [])
        self.assertGreater(size // 64 // RECORDS_PER_ENTRY, RUNS // 10,
                           "the log hardly grew while it was read")

    def test_two_nodes_at_once(self):
        self.check_two_nodes_at_once("", None)

    def test_two_nodes_at_once_without_unnamed_files(self):
        # Every temporary file is named from birth: each run's sweep meets
        # the other node's live ones.
        self.check_two_nodes_at_once(" with named temporary files", f.host_faults(no_tmpfile="1"))

    def check_two_nodes_at_once(self, what, env):
        # Templates of one to twelve blocks, so that the two runs' rebuilds
        # of one file overlap in every phase.
        templates = {n: bytes(65 + k % 26 for _ in range(1 + 511 * k // 3)) + b"\r\n"
                     for k, n in enumerate(NODE_NAMES)}
        board = f.Board(names=NODE_NAMES, templates=templates)
        self.addCleanup(board.close)
        callers = [f.entry("DANA WHITFIELD", "ASHEVILLE, NC"),
                   f.entry("LEE PARK", "ROCHESTER, NY", "09:00", "09:31")]
        nodes = []
        for number, caller in enumerate(callers, 1):
            node = board.dir / f"NODE{number}"
            node.mkdir()
            logon = caller[1][:9] + f"({caller[1][10:15]}) ({number})" + caller[1][16:]
            logoff = caller[3][:9] + f"({caller[3][10:15]}) ({number})" + caller[3][16:]
            (board.dir / f"CALLER{number}").write_bytes(
                f.caller_log("*", logon, caller[2], logoff, "*"))
            (node / "TOVRIN.CFG").write_bytes(
                f.text_file("..\\GEN", f"..\\CALLER{number}", f.file_list(NODE_NAMES), "Y",
                            f.COLOURS))
            nodes.append(node)

        # A run on a host with faults is one of the program with the injector.
        tovrin = board.tovrin if env is None else board.tovrin_faults

        def start(node):
            return subprocess.Popen([str(tovrin)], cwd=node, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=f.program_environment(env))

        # Each node alone first: the only bytes a file may hold afterwards.
        new = []
        for node, caller in zip(nodes, callers):
            out, _ = start(node).communicate(timeout=f.HANG_GUARD_SECONDS)
            self.assertTrue(out.decode("latin-1").endswith(f.COURTESY + "\n"), out)
            new.append({n: (board.gen / n).read_bytes() for n in NODE_NAMES})
            name = caller[1].split(")  ")[1].split(" (")[0]
            self.assertIn(name.encode(), new[-1][NODE_NAMES[0]])

        failed = cut = left = mixed = 0
        problems = []
        for pair in range(NODE_PAIRS):
            runs = [start(node) for node in nodes]
            for run in runs:
                out, _ = run.communicate(timeout=f.HANG_GUARD_SECONDS)
                if run.returncode != 0 or not out.decode("latin-1").endswith(f.COURTESY + "\n"):
                    failed += 1
                    problems.append(f"pair {pair}: a run ended with {run.returncode}: "
                                    f"{out[-300:]!r}")
            from_node = set()
            for name in NODE_NAMES:
                now = (board.gen / name).read_bytes()
                if now not in (new[0][name], new[1][name]):
                    cut += 1
                    problems.append(f"pair {pair}: {name} holds neither node's whole file")
                from_node.add(now == new[1][name])
            mixed += len(from_node) == 2
            for leftover in board.temporary_files():
                left += 1
                problems.append(f"pair {pair}: {leftover} left behind")
                (board.dir / leftover).unlink()
        f.figures(f"two nodes over one security directory of {len(NODE_NAMES)} files{what}: "
                  f"{NODE_PAIRS} pairs of runs started together, {failed} runs failed, "
                  f"{cut} files cut, {left} temporary files left, {mixed} pairs whose "
                  "files ended up from both nodes (runs that overlapped)")
        self.assertEqual(problems[:10], [])
        self.assertGreater(mixed, 0, "the two nodes' runs never overlapped")


if __name__ == "__main__":
    unittest.main(argv=f.configure(sys.argv), verbosity=2)
