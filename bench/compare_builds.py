#!/usr/bin/env python3
"""Compares the same benchmark programs of two build trees, run in alternation.

    bench/compare_builds.py BUILD_A BUILD_B [--programs output_bench threads_bench]
                            [--rounds 8] [--repetitions 5] [--tmpdir DIR]

Two builds of the library cannot share one process, so their programs run in turns:
round by round, A then B, then B then A in the next round, so that a slow spell of the
machine falls on both alike. Each run does the program's benchmarks in REPETITIONS
rounds shuffled together (Google Benchmark's random interleaving) and gives their median
time per iteration. A row shows, for one benchmark, the median over the rounds of A and
of B, their ratio A/B (above 1: A is slower), and the smallest and largest ratio of a
single round, the noise that the ratio is to be read against. TMPDIR (--tmpdir) is where
the programs keep their logs: a directory on disk, or on tmpfs (/dev/shm).

An example: the hardened build (preset bench) against one without hardening:
    cmake --preset bench -B build/bench-noharden -DVESKLIB_HARDEN=OFF
    cmake --build build/bench-noharden -j 8
    bench/compare_builds.py build/bench build/bench-noharden --tmpdir /dev/shm \
        --ratio BM_OutputCall BM_OpenWriteClose --ratio BM_Lines8Threads BM_Lines1Thread
Such a ratio of two benchmarks of one run is measured side by side in one process, and is
what to read on a noisy machine; the times of the two builds come from different runs.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run(build, program, repetitions, tmpdir):
    """The median real time per iteration of each benchmark of one run, in ns."""
    path = os.path.join(build, "bench", program)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = dict(os.environ, TMPDIR=tmpdir)
        subprocess.run([path, f"--benchmark_repetitions={repetitions}",
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_report_aggregates_only=true",
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data = json.load(open(out.name))
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    medians = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
    return medians


def show(ns):
    for unit, factor in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= factor:
            return f"{ns / factor:.3g} {unit}"
    return f"{ns:.3g} ns"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--programs", nargs="+", default=["output_bench", "threads_bench"])
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--tmpdir", default=os.environ.get("TMPDIR", "/tmp"))
    parser.add_argument("--ratio", nargs=2, action="append", default=[],
                        metavar=("NUMERATOR", "DENOMINATOR"),
                        help="also the ratio of two benchmarks of one program, taken in each "
                             "run (one process), e.g. BM_OutputCall BM_OpenWriteClose")
    args = parser.parse_args()

    times = {}  # (program, benchmark) -> {"a": [...], "b": [...]}
    in_process = {}  # (numerator, denominator) -> {"a": [...], "b": [...]}
    for round_ in range(args.rounds):
        order = ("a", "b") if round_ % 2 == 0 else ("b", "a")
        for program in args.programs:
            for side in order:
                build = args.a if side == "a" else args.b
                medians = run(build, program, args.repetitions, args.tmpdir)
                for name, ns in medians.items():
                    times.setdefault((program, name), {"a": [], "b": []})[side].append(ns)
                by_short = {name.split("/")[0]: ns for name, ns in medians.items()}
                for num, den in args.ratio:
                    if num in by_short and den in by_short:
                        in_process.setdefault((num, den), {"a": [], "b": []})[side].append(
                            by_short[num] / by_short[den])
        sys.stderr.write(f"round {round_ + 1} of {args.rounds} done\n")

    print(f"A = {args.a}, B = {args.b}; TMPDIR {args.tmpdir}; {args.rounds} rounds of "
          f"{args.repetitions} repetitions each")
    table("benchmark", {f"{program} {name.split('/')[0]}": sides
                        for (program, name), sides in times.items()}, show)
    if in_process:
        table("ratio in one process", {f"{num} / {den}": sides
                                       for (num, den), sides in in_process.items()},
              lambda x: f"{x:.3f}")


def table(title, rows, shown):
    """Prints a row per name: the medians of A and B, their ratio, and the smallest and
    largest ratio of one round."""
    print()
    print(f"| {title} | A | B | A/B | per round: min | max |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, sides in rows.items():
        a, b = sides["a"], sides["b"]
        ratios = [x / y for x, y in zip(a, b)]
        print(f"| {name} | {shown(statistics.median(a))} | {shown(statistics.median(b))} | "
              f"{statistics.median(a) / statistics.median(b):.3f} | {min(ratios):.3f} | "
              f"{max(ratios):.3f} |")

if __name__ == "__main__":
    main()
