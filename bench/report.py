#!/usr/bin/env python3
"""The table of ratios of `make bench`, from the JSON output of the benchmark programs.

    report.py RESULTS_DIR [--svg FILE] [--markdown FILE] [--label TEXT]

RESULTS_DIR holds one <program>.json per program (Google Benchmark's --benchmark_out
format; the Windows program writes the same). Every row of the table compares two
benchmarks of one program, run in the same process in interleaved rounds: the median of
each over its rounds, their ratio, the spread of the rounds (the larger coefficient of
variation of the two), the issue that set the row's goal, the figure that issue measured
before its work, the goal and whether it is met. A goal is a bound, or the ratio of another
row (named by its key) to exceed, or both. The allocation rows give a count per call
instead of a ratio, the rows of seconds a median time (the chart leaves them out).
--svg writes a chart of the same rows, --markdown the table as Markdown. The exit status
is 1 when a benchmark of the table is missing from the results (a goal not met is no
failure: these are measurements, not tests).

Python 3 standard library only.
"""

import argparse
import html
import json
import math
import os
import statistics
import sys


class Row:
    """One line of the table: A against B (kind "time" or "rate"), or a count of A.

    goal: (operator, target) or a list of them, or None; a target is a number, or the key of
    an earlier row whose ratio this row's must exceed. issue: the issue that measured now
    and set the goal. key: the name other rows' goals use for this one.
    """

    def __init__(self, label, program, a, b, kind, goal=None, now=None, issue=None, key=None):
        self.label, self.program, self.a, self.b, self.kind = label, program, a, b, kind
        self.goals = [] if goal is None else goal if isinstance(goal, list) else [goal]
        self.now, self.issue, self.key = now, issue, key
        self.a_value = self.b_value = self.value = self.noise = None


ROWS = [
    Row("output call / open(O_APPEND)+write+close", "output_bench", "BM_OutputCall",
        "BM_OpenWriteClose", "time", ("<=", 1.10), "1.62", 11),
    Row("output call / open+flock(LOCK_EX)+write+close", "output_bench", "BM_OutputCall",
        "BM_OpenFlockWriteClose", "time", ("<=", 1.10), "1.17", 21),
    Row("output call / write on an open descriptor", "output_bench", "BM_OutputCall",
        "BM_WriteOpenFd", "time"),
    Row("filtered call / spdlog formatting the line into memory", "filtered_bench",
        "BM_FilteredCall", "BM_SpdlogFormat", "time", ("<=", 1.0), "3.38", 11),
    Row("filtered call / glog LOG(INFO) below minloglevel", "filtered_bench",
        "BM_FilteredCall", "BM_GlogFiltered", "time"),
    Row("closed gate / uncontended std::mutex lock+unlock", "gate_bench", "BM_ClosedGate",
        "BM_MutexLockUnlock", "time", ("<=", 1.0), "3.18", 11),
    Row("2 threads, lines/s / 1 thread, lines/s", "threads_bench", "BM_Lines2Threads",
        "BM_Lines1Thread", "rate", (">", 1.0), None, 21, key="2 threads"),
    Row("4 threads, lines/s / 1 thread, lines/s", "threads_bench", "BM_Lines4Threads",
        "BM_Lines1Thread", "rate", (">", "2 threads"), None, 21, key="4 threads"),
    Row("8 threads, lines/s / 1 thread, lines/s", "threads_bench", "BM_Lines8Threads",
        "BM_Lines1Thread", "rate", [(">=", 3.0), (">", "4 threads")], "0.75", 21),
    Row("8 threads, lines/s / spdlog from 8 threads, flush every line", "threads_bench",
        "BM_Lines8Threads", "BM_SpdlogLines8Threads", "rate", (">=", 1.0), None, 21),
    Row("spdlog, flush every line: 8 threads / 1 thread, lines/s", "threads_bench",
        "BM_SpdlogLines8Threads", "BM_SpdlogLines1Thread", "rate", None, "0.58", 21),
    Row("output call / spdlog file sink, flush every line", "peers_bench", "BM_OutputCall",
        "BM_SpdlogFile", "time"),
    Row("output call / glog to file, logbufsecs=0", "peers_bench", "BM_OutputCall",
        "BM_GlogFile", "time"),
    Row("wine: output call / CreateFileW+SetFilePointer+WriteFile+CloseHandle",
        "output_wine_bench", "BM_OutputCall", "BM_CreateWriteClose", "time", ("<=", 1.10),
        "1.22", 11),
    Row("wine: output call / WriteFile on an open handle", "output_wine_bench",
        "BM_OutputCall", "BM_WriteOpenHandle", "time"),
    Row("wine: 8 threads, lines/s / 1 thread, lines/s", "output_wine_bench",
        "BM_Lines8Threads", "BM_Lines1Thread", "rate", (">=", 3.0), None, 21),
    Row("line with a size check / line without", "size_bench", "BM_LineWithCheck",
        "BM_LineWithoutCheck", "time", ("<=", 1.3), "2.13", 21),
    Row("line that trims a 1 MiB log / in-place trim floor", "size_bench", "BM_TrimOf1MiB",
        "BM_TrimFloorOf1MiB", "time"),
    Row("1 thread, lines/s with vesklog -f following / alone (disk)", "follow_bench",
        "BM_LinesFollowedDisk", "BM_LinesAloneDisk", "rate", (">=", 0.8), "0.38", 26),
    Row("1 thread, lines/s with vesklog -f following / alone (tmpfs)", "follow_bench",
        "BM_LinesFollowedTmpfs", "BM_LinesAloneTmpfs", "rate", (">=", 0.8), None, 26),
    Row("vesklog LOG / grep -c, the same log", "reader_bench", "BM_ReadPlain", "BM_GrepCount",
        "time", ("<=", 4.0), "21", 26),
    Row("vesklog --level WARN LOG / grep -c", "reader_bench", "BM_ReadLevel", "BM_GrepCount",
        "time", ("<=", 4.0), None, 26),
    Row("vesklog --grep 'timeout|refused' LOG / grep -c", "reader_bench", "BM_ReadGrep",
        "BM_GrepCount", "time", ("<=", 6.0), "31", 26),
    Row("vesklog --json LOG / grep -c", "reader_bench", "BM_ReadJson", "BM_GrepCount", "time",
        ("<=", 8.0), "64", 26),
    Row("vesklog -f LOG: its first line, seconds", "reader_bench", "BM_FollowStart", None,
        "seconds", ("<=", 0.1), "8.5", 26),
    Row("vesklog -n 10 LOG: to its end, seconds", "reader_bench", "BM_LastRecords", None,
        "seconds", ("<=", 0.1), None, 26),
    Row("heap allocations per output call", "alloc_bench", "BM_OutputCallAllocs", None,
        "count", ("<=", 1), "10.5", 11),
    Row("heap allocations per filtered call", "alloc_bench", "BM_FilteredCallAllocs", None,
        "count", ("<=", 1), "3", 11),
    Row("heap allocations per closed gate", "alloc_bench", "BM_ClosedGateAllocs", None,
        "count", ("<=", 0), "0", 11),
]

ROWS_BY_KEY = {row.key: row for row in ROWS if row.key}

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def base_name(run_name):
    """BM_X/min_time:0.100/real_time -> BM_X."""
    return run_name.split("/")[0]


def load(results_dir):
    """{program: {benchmark: {"time": [ns...], "rate": [...], counters..., "median_*": x}}}."""
    data, contexts = {}, {}
    for entry in sorted(os.listdir(results_dir)):
        if not entry.endswith(".json"):
            continue
        program = entry[: -len(".json")]
        with open(os.path.join(results_dir, entry), encoding="utf-8") as f:
            doc = json.load(f)
        contexts[program] = doc.get("context", {})
        benchmarks = data.setdefault(program, {})
        for run in doc.get("benchmarks", []):
            name = base_name(run.get("run_name", run["name"]))
            bench = benchmarks.setdefault(name, {"time": [], "rate": [], "counters": {}})
            if run.get("error_occurred"):
                bench["error"] = run.get("error_message", "error")
                continue
            scale = UNIT_NS.get(run.get("time_unit", "ns"), 1.0)
            if run.get("run_type") == "aggregate":
                if run.get("aggregate_name") == "median":
                    bench["median_time"] = run["real_time"] * scale
                    if "items_per_second" in run:
                        bench["median_rate"] = run["items_per_second"]
                    for key, value in run.items():
                        if key == "allocs_per_call":
                            bench["median_allocs"] = value
                continue
            bench["time"].append(run["real_time"] * scale)
            if "items_per_second" in run:
                bench["rate"].append(run["items_per_second"])
            if "allocs_per_call" in run:
                bench["counters"].setdefault("allocs_per_call", []).append(run["allocs_per_call"])
    return data, contexts


def median_of(bench, kind):
    """The median of a benchmark's rounds: its time in ns, its rate, or its count."""
    if kind == "count":
        values = bench["counters"].get("allocs_per_call", [])
        return bench.get("median_allocs", statistics.median(values) if values else None)
    key = "rate" if kind == "rate" else "time"
    if "median_" + key in bench:
        return bench["median_" + key]
    return statistics.median(bench[key]) if bench[key] else None


def spread(bench, kind):
    """The coefficient of variation of the rounds, or None for fewer than two."""
    values = bench["rate" if kind == "rate" else "time"]
    if len(values) < 2 or statistics.mean(values) == 0:
        return None
    return statistics.stdev(values) / statistics.mean(values)


def target_value(target):
    """A goal's target as a number: itself, or the ratio of the row it names (None if
    that is missing)."""
    return ROWS_BY_KEY[target].value if isinstance(target, str) else target


def met(row):
    if not row.goals or row.value is None:
        return None
    for op, target in row.goals:
        value = target_value(target)
        if value is None:
            return None
        if op == "<=":
            ok = row.value <= value + 1e-9
        elif op == ">=":
            ok = row.value >= value - 1e-9
        else:
            ok = row.value > value
        if not ok:
            return False
    return True


def evaluate(data):
    missing = []
    for row in ROWS:
        benches = data.get(row.program, {})
        names = [row.a] + ([row.b] if row.b else [])
        found = []
        for name in names:
            bench = benches.get(name)
            if bench is None or "error" in bench:
                why = bench["error"] if bench else "not in the results"
                missing.append(f"{row.program}: {name}: {why}")
                found.append(None)
            else:
                found.append(bench)
        if None in found:
            continue
        if row.kind == "count":
            row.value = median_of(found[0], "count")
            continue
        if row.kind == "seconds":
            row.a_value = median_of(found[0], "time")
            row.value = row.a_value / 1e9 if row.a_value is not None else None
            row.noise = spread(found[0], "time")
            continue
        row.a_value = median_of(found[0], row.kind)
        row.b_value = median_of(found[1], row.kind)
        if row.a_value and row.b_value:
            row.value = row.a_value / row.b_value
        noises = [n for n in (spread(found[0], row.kind), spread(found[1], row.kind)) if n]
        row.noise = max(noises) if noises else None
    return missing


def format_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def format_measure(row, value):
    if value is None:
        return "-"
    if row.kind == "rate":
        return f"{value / 1000:.1f}k lines/s"
    return format_time(value)


def format_value(row):
    if row.value is None:
        return "missing"
    if row.kind == "seconds":
        return f"{row.value:.3f} s"
    if row.kind == "count":
        return f"{row.value:.4f}".rstrip("0").rstrip(".") if row.value % 1 else f"{row.value:.0f}"
    return f"{row.value:.2f}" + ("" if row.kind == "rate" else "x")


def format_goal(row):
    if not row.goals:
        return "-"
    suffix = {"rate": "", "count": "", "seconds": " s"}.get(row.kind, "x")
    return ", ".join(f"{op} {target}" if isinstance(target, str) else f"{op} {target:g}{suffix}"
                     for op, target in row.goals)


def format_met(row):
    verdict = met(row)
    return "-" if verdict is None else ("yes" if verdict else "no")


def table_cells(row):
    noise = f"{row.noise * 100:.0f}%" if row.noise is not None else "-"
    return [
        row.label,
        format_measure(row, row.a_value) if row.kind != "count" else "-",
        format_measure(row, row.b_value) if row.kind not in ("count", "seconds") else "-",
        format_value(row),
        noise,
        str(row.issue) if row.issue else "-",
        row.now or "-",
        format_goal(row),
        format_met(row),
    ]


HEADER = ["comparison (A / B)", "A", "B", "A/B", "spread", "issue", "now", "goal", "met"]


def print_table(out):
    rows = [HEADER] + [table_cells(row) for row in ROWS]
    widths = [max(len(r[i]) for r in rows) for i in range(len(HEADER))]
    for n, cells in enumerate(rows):
        line = "  ".join(
            c.ljust(widths[i]) if i == 0 else c.rjust(widths[i]) for i, c in enumerate(cells)
        )
        out.write(line.rstrip() + "\n")
        if n == 0:
            out.write("  ".join("-" * w for w in widths) + "\n")


def write_markdown(path):
    with open(path, "w", encoding="utf-8") as f:
        f.write("| " + " | ".join(HEADER) + " |\n")
        f.write("|" + "|".join(["---"] + ["---:"] * (len(HEADER) - 1)) + "|\n")
        for row in ROWS:
            f.write("| " + " | ".join(table_cells(row)) + " |\n")


def goal_values(row):
    """The targets of a row's goals that are known, as numbers."""
    values = [target_value(target) for _, target in row.goals]
    return [v for v in values if v]


def write_svg(path, label):
    """Ratios on a log axis around 1 (bars from 1 to the ratio), then the counts."""
    # Rows of seconds are in the table only: they are no ratio and no count.
    ratio_rows = [r for r in ROWS if r.kind not in ("count", "seconds")]
    count_rows = [r for r in ROWS if r.kind == "count"]
    left, right, row_h, top = 500, 70, 24, 56
    width = 1160
    plot_w = width - left - right
    values = [r.value for r in ratio_rows if r.value] + [
        v for r in ratio_rows for v in goal_values(r)]
    lo = min([0.5] + values) / 1.2
    hi = max([2.0] + values) * 1.2
    log_lo, log_hi = math.log10(lo), math.log10(hi)

    def x_ratio(v):
        return left + (math.log10(v) - log_lo) / (log_hi - log_lo) * plot_w

    ratio_h = row_h * len(ratio_rows)
    counts_top = top + ratio_h + 70
    max_count = max([1.0] + [r.value for r in count_rows if r.value is not None]
                    + [v for r in count_rows for v in goal_values(r)]) * 1.15

    def x_count(v):
        return left + v / max_count * plot_w

    height = counts_top + row_h * len(count_rows) + 50
    colours = {True: "#2e7d32", False: "#c62828", None: "#78909c"}
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" font-family="DejaVu Sans, Arial, sans-serif" '
        f'font-size="12">',
        f'<rect width="{width}" height="{height}" fill="white"/>',
        f'<text x="12" y="22" font-size="15" font-weight="bold">VeskLib benchmarks: '
        f"A/B of the medians of interleaved rounds</text>",
        f'<text x="12" y="40" fill="#555">{html.escape(label)}  (bar: from 1 to the ratio, '
        f"log scale; black tick: the goal; green: met, red: not met, grey: no goal)</text>",
    ]
    # Grid of the ratio axis.
    for tick in (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100):
        if lo <= tick <= hi:
            x = x_ratio(tick)
            stroke = "#444" if tick == 1 else "#ddd"
            parts.append(f'<line x1="{x:.1f}" y1="{top - 4}" x2="{x:.1f}" '
                         f'y2="{top + ratio_h}" stroke="{stroke}"/>')
            parts.append(f'<text x="{x:.1f}" y="{top + ratio_h + 14}" text-anchor="middle" '
                         f'fill="#555">{tick:g}</text>')
    for i, row in enumerate(ratio_rows):
        y = top + i * row_h
        parts.append(f'<text x="{left - 8}" y="{y + 16}" text-anchor="end">'
                     f"{html.escape(row.label)}</text>")
        if row.value:
            x0, x1 = x_ratio(1.0), x_ratio(row.value)
            parts.append(f'<rect x="{min(x0, x1):.1f}" y="{y + 5}" width="{abs(x1 - x0):.1f}" '
                         f'height="{row_h - 10}" fill="{colours[met(row)]}"/>')
            tx = max(x0, x1) + 4
            parts.append(f'<text x="{tx:.1f}" y="{y + 16}">{format_value(row)}</text>')
        for value in goal_values(row):
            gx = x_ratio(value)
            parts.append(f'<line x1="{gx:.1f}" y1="{y + 2}" x2="{gx:.1f}" y2="{y + row_h - 2}" '
                         f'stroke="black" stroke-width="3"/>')
    parts.append(f'<text x="12" y="{counts_top - 16}" font-weight="bold">Heap allocations '
                 f"per call (count, linear scale)</text>")
    for i, row in enumerate(count_rows):
        y = counts_top + i * row_h
        parts.append(f'<text x="{left - 8}" y="{y + 16}" text-anchor="end">'
                     f"{html.escape(row.label)}</text>")
        if row.value is not None:
            x1 = x_count(row.value)
            parts.append(f'<rect x="{left}" y="{y + 5}" width="{max(x1 - left, 1):.1f}" '
                         f'height="{row_h - 10}" fill="{colours[met(row)]}"/>')
            parts.append(f'<text x="{max(x1, left + 1) + 4:.1f}" y="{y + 16}">'
                         f"{format_value(row)}</text>")
        for value in goal_values(row):
            gx = x_count(value)
            parts.append(f'<line x1="{gx:.1f}" y1="{y + 2}" x2="{gx:.1f}" y2="{y + row_h - 2}" '
                         f'stroke="black" stroke-width="3"/>')
    axis_y = counts_top + row_h * len(count_rows)
    parts.append(f'<line x1="{left}" y1="{axis_y}" x2="{left + plot_w}" y2="{axis_y}" '
                 f'stroke="#444"/>')
    for tick in range(0, int(max_count) + 1, max(1, int(max_count) // 10)):
        x = x_count(tick)
        parts.append(f'<text x="{x:.1f}" y="{axis_y + 14}" text-anchor="middle" '
                     f'fill="#555">{tick}</text>')
    parts.append("</svg>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results_dir")
    parser.add_argument("--svg", help="write the chart to this file")
    parser.add_argument("--markdown", help="write the table as Markdown to this file")
    parser.add_argument("--label", default="", help="a note for the chart (commit, machine)")
    args = parser.parse_args()
    data, contexts = load(args.results_dir)
    missing = evaluate(data)
    context = next(iter(contexts.values()), {})
    label = args.label or context.get("date", "")
    print()
    print("A/B: medians of each side's rounds (21 interleaved rounds unless told otherwise);")
    print("spread: the larger coefficient of variation of the two sides' rounds.")
    print()
    print_table(sys.stdout)
    if args.markdown:
        write_markdown(args.markdown)
    if args.svg:
        write_svg(args.svg, label)
        print(f"\nchart: {args.svg}")
    for problem in missing:
        print(f"error: {problem}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
