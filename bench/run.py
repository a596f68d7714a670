#!/usr/bin/env python3
"""Benchmark of whole tovrin runs.

Builds tovrin and the rebuild floor (Release, in build-bench/; tovrin not
when --binary is given), makes boards in a temporary directory and times
complete runs, several each, with hyperfine when it is installed and with a
timing loop of its own otherwise. Prints median and spread per board and
the figures the updater is held to:

  caller log:  run time with a 1 GiB log over run time with a 64 KiB log
               (the scan reads only the newest entry; target <= 1.05)
  rebuild:     30 security files from 8 KiB templates, each replaced whole,
               over one `cp` copying the same 30 templates (no target since
               the rebuild syncs its files and cp does not: for comparison)
  floor:       the same 30 rebuilds over bench/rebuild_floor, the least I/O
               that leaves every file whole after a power cut (one read of
               each template, one write of each new file, write-back of all
               started before any is waited for, the renames, one sync of
               the directory; target <= 1.2), the same with every file's
               sync issued at once, one thread each (the cheapest way to the
               same guarantee; target <= 1.1), and below the same floor with
               one fdatasync per file right after its write
  directory:   the 30 rebuilds with 10,000 unrelated files in the security
               directory over those without (target <= 1.05)
  memory:      the highest peak resident set of tovrin's runs on any of the
               boards, from /usr/bin/time -v, beside that of the `cp`
               (target: below the `cp`'s)

Usage: bench/run.py [--binary PATH] [--floor PATH] [--runs N]
"""

import argparse
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Caller log records are built as the tests build them.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from testlib import record  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
RECORD = 64
SEPARATOR = "*" * 62
COLOURS = "".join(str(c).rjust(5) for c in [11] * 5 + [14, 11, 14] + [11] * 17 + [15, 15])


def entry(number):
    """One caller entry of eight records, separator first."""
    day, hour = 1 + number % 28, number % 24
    return b"".join(record(line) for line in [
        SEPARATOR,
        f"12-{day:02d}-26 ({hour:02d}:04)  CALLER NUMBER{number % 1000:4d} (28800E) (G) "
        "ASHEVILLE, NC",
        "      => CONNECT 28800/ARQ/V34/LAPM/V42BIS",
        f"      Caller Number: {number}",
        "      Caller Security: 20",
        "      Downloaded: TOVR401.ZIP",
        "      Minutes Used: 19",
        f"12-{day:02d}-26 ({hour:02d}:23)  CALLER NUMBER{number % 1000:4d} Off Normally",
    ])


def write_log(path, size, sparse):
    """A caller log of `size` bytes. A dense log is entries from start to end;
    a sparse one is a hole followed by real entries in its last 64 KiB."""
    real = size if not sparse else 64 * 1024
    body = bytearray()
    number = 0
    while len(body) + 9 * RECORD <= real:
        body += entry(number)
        number += 1
    body += record(SEPARATOR)
    with open(path, "wb") as log:
        if sparse:
            log.truncate(size - len(body))
            log.seek(size - len(body))
        log.write(body)


def make_board(directory, names, template_size, log_size, sparse=False, unrelated=0):
    directory.mkdir(parents=True)
    gen = directory / "GEN"
    gen.mkdir()
    slots = "".join(name.ljust(8) for name in names) + "       *"
    lines = ["GEN", "CALLER", slots, "", COLOURS]
    (directory / "TOVRIN.CFG").write_bytes(b"".join(l.encode() + b"\r\n" for l in lines))
    line = b"@X0B  Welcome to the board.  @X0EThe sysop's own text, line after line.    \r\n"
    template = (line * (template_size // len(line) + 1))[:template_size]
    for name in names:
        (gen / f"{name}.TMP").write_bytes(template)
    write_log(directory / "CALLER", log_size, sparse)
    # Files of the board's own in the same directory, that no run names.
    for k in range(unrelated):
        (gen / f"U{k:07d}.TXT").touch()
    return directory


def time_with_hyperfine(command, cwd, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(["hyperfine", "-N", "--warmup", "3", "--runs", str(runs),
                        "--export-json", out.name, "--output", "null", command],
                       cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        return json.load(open(out.name))["results"][0]["times"]


def time_with_loop(command, cwd, runs):
    argv = command.split()
    for _ in range(3):
        subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return times


def peak_kib(command, cwd, runs=5):
    """The median over a few runs of the peak resident set, in KiB."""
    peaks = []
    for _ in range(runs):
        done = subprocess.run(["/usr/bin/time", "-v", *command.split()], cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              check=True)
        peaks.append(int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                                   done.stderr).group(1)))
    return int(statistics.median(peaks))


def summary(times):
    q = statistics.quantiles(times, n=4)
    return statistics.median(times), q[0], q[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", help="an already built tovrin")
    parser.add_argument("--floor", help="an already built bench/rebuild_floor")
    parser.add_argument("--runs", type=int, default=40)
    args = parser.parse_args()

    binary, floor = args.binary, args.floor
    targets = ([] if binary else ["tovrin"]) + ([] if floor else ["rebuild_floor"])
    if targets:
        build = ROOT / "build-bench"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DTOVRIN_TESTS=OFF", "-DTOVRIN_BENCH=ON"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(build), "-j4", "--target", *targets], check=True,
                       stdout=subprocess.DEVNULL)
        binary = binary or str(build / "tovrin")
        floor = floor or str(build / "bench" / "rebuild_floor")
    binary, floor = os.path.abspath(binary), os.path.abspath(floor)
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("bench: /usr/bin/time is missing (apt-get install time)")
    timer = time_with_hyperfine if shutil.which("hyperfine") else time_with_loop

    work = pathlib.Path(tempfile.mkdtemp(prefix="tovrin-bench-"))
    names30 = [str(10 * (i + 1)) for i in range(30)]
    try:
        boards = {
            "log 64 KiB": make_board(work / "log64k", ["10"], 2048, 64 * 1024),
            "log 2 MiB": make_board(work / "log2m", ["10"], 2048, 2 * 1024 * 1024),
            "log 1 GiB (sparse front)": make_board(work / "log1g", ["10"], 2048, 1 << 30, True),
            "30 files, 8 KiB templates": make_board(work / "files30", names30, 8192, 64 * 1024),
            "30 files, 10,000 unrelated": make_board(work / "unrelated", names30, 8192,
                                                     64 * 1024, unrelated=10_000),
        }
        copy_dir = work / "files30" / "copies"
        copy_dir.mkdir()
        templates = " ".join(f"GEN/{name}.TMP" for name in names30)
        commands = {name: (binary, board) for name, board in boards.items()}
        commands["cp of the 30 templates"] = (f"cp {templates} copies", boards[
            "30 files, 8 KiB templates"])
        # The floors, each on a board of its own like the 30 files' one.
        for way, label in [("batched", "floor, batched syncs"),
                           ("parallel", "floor, parallel syncs"),
                           ("each", "floor, sync per file")]:
            board = make_board(work / f"floor-{way}", names30, 8192, 64 * 1024)
            commands[label] = (f"{floor} {way} GEN {' '.join(names30)}", board)

        # The boards take turns, a few runs each round, so that a busy or
        # throttled machine slows all of them alike and the ratios hold.
        rounds = max(1, args.runs // 5)
        times = {name: [] for name in commands}
        for _ in range(rounds):
            for name, (command, cwd) in commands.items():
                times[name] += timer(command, cwd, args.runs // rounds)

        print(f"timing with {timer.__name__.split('_')[-1]}: {rounds} rounds of "
              f"{args.runs // rounds} runs per board\n")
        print(f"{'board':32} {'median ms':>10} {'q1 ms':>8} {'q3 ms':>8} {'peak KiB':>9}")
        medians, peaks = {}, {}
        for name, (command, cwd) in commands.items():
            median, q1, q3 = summary(times[name])
            medians[name] = median
            peak = peaks[name] = peak_kib(command, cwd)
            print(f"{name:32} {median * 1e3:10.3f} {q1 * 1e3:8.3f} {q3 * 1e3:8.3f} "
                  f"{peak:>9}")

        rebuild = medians["30 files, 8 KiB templates"]
        ratios = [
            ("caller log 1 GiB / 64 KiB",
             medians["log 1 GiB (sparse front)"] / medians["log 64 KiB"], "<=", 1.05),
            ("30 rebuilds / cp of 30 templates", rebuild / medians["cp of the 30 templates"],
             None, None),
            ("30 rebuilds / floor, batched syncs", rebuild / medians["floor, batched syncs"],
             "<=", 1.2),
            ("30 rebuilds / floor, parallel syncs", rebuild / medians["floor, parallel syncs"],
             "<=", 1.1),
            ("30 rebuilds / floor, sync per file", rebuild / medians["floor, sync per file"],
             "<", 1.0),
            ("10,000 unrelated files / none", medians["30 files, 10,000 unrelated"] / rebuild,
             "<=", 1.05),
        ]
        cp_peak = peaks["cp of the 30 templates"]
        peak, peak_board = max((peaks[name], name) for name in boards)
        print()
        for label, ratio, relation, target in ratios:
            if relation is None:
                print(f"{label + ':':38} {ratio:6.2f}   (for comparison: cp syncs nothing)")
                continue
            met = ratio <= target if relation == "<=" else ratio < target
            print(f"{label + ':':38} {ratio:6.2f}   (target {relation} {target:<4}) "
                  f"{'met' if met else 'MISSED'}")
        print(f"{'peak memory, tovrin / cp:':38} {peak:6d} / {cp_peak} KiB "
              f"(target: tovrin below cp) {'met' if peak < cp_peak else 'MISSED'}"
              f" (tovrin's peak: {peak_board})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
