#!/usr/bin/env python3
"""Benchmark of whole tovrin runs.

Builds tovrin (Release, in build-bench/ unless --binary is given), makes
boards in a temporary directory and times complete runs, several each, with
hyperfine when it is installed and with a timing loop of its own otherwise.
Prints median and spread per board and the three figures the updater is
held to:

  caller log:  run time with a 1 GiB log over run time with a 64 KiB log
               (the scan reads only the newest entry; target <= 1.05)
  rebuild:     30 security files from 8 KiB templates, each replaced whole,
               over one `cp` copying the same 30 templates (target <= 1.0)
  memory:      peak resident set of a run, from /usr/bin/time -v, beside that
               of the `cp` (target: below the `cp`'s)

Usage: bench/run.py [--binary PATH] [--runs N]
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


def make_board(directory, names, template_size, log_size, sparse=False):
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
    parser.add_argument("--runs", type=int, default=40)
    args = parser.parse_args()

    binary = args.binary
    if binary is None:
        build = ROOT / "build-bench"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DTOVRIN_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(build), "--target", "tovrin", "-j4"], check=True,
                       stdout=subprocess.DEVNULL)
        binary = str(build / "tovrin")
    binary = os.path.abspath(binary)
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("bench: /usr/bin/time is missing (apt-get install time)")
    timer = time_with_hyperfine if shutil.which("hyperfine") else time_with_loop

    work = pathlib.Path(tempfile.mkdtemp(prefix="tovrin-bench-"))
    try:
        boards = {
            "log 64 KiB": make_board(work / "log64k", ["10"], 2048, 64 * 1024),
            "log 2 MiB": make_board(work / "log2m", ["10"], 2048, 2 * 1024 * 1024),
            "log 1 GiB (sparse front)": make_board(work / "log1g", ["10"], 2048, 1 << 30, True),
            "30 files, 8 KiB templates": make_board(
                work / "files30", [str(10 * (i + 1)) for i in range(30)], 8192, 64 * 1024),
        }
        copy_dir = work / "files30" / "copies"
        copy_dir.mkdir()
        templates = " ".join(f"GEN/{10 * (i + 1)}.TMP" for i in range(30))
        commands = {name: (binary, board) for name, board in boards.items()}
        commands["cp of the 30 templates"] = (f"cp {templates} copies", boards[
            "30 files, 8 KiB templates"])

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

        log_ratio = medians["log 1 GiB (sparse front)"] / medians["log 64 KiB"]
        cp_ratio = medians["30 files, 8 KiB templates"] / medians["cp of the 30 templates"]
        cp_peak = peaks.pop("cp of the 30 templates")
        peak = max(peaks.values())
        print()
        print(f"caller log 1 GiB / 64 KiB:         {log_ratio:5.2f}   (target <= 1.05)")
        print(f"30 rebuilds / cp of 30 templates:  {cp_ratio:5.2f}   (target <= 1.0)")
        print(f"peak memory, tovrin / cp:          {peak:5d} / {cp_peak} KiB "
              f"(target: tovrin below cp)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
