#!/usr/bin/env python3
"""The table of "Shipping the log" for vesklog --forward, measured as the shippers were.

    bench/forward_table.py [BUILD_DIR] [--lines N] [--rows tcp,relp] [--markdown FILE]

For tcp:// and relp://, with 1 and 4 writer threads, at 5,000 lines a second and as fast
as the writer can: the library (apps/vesklog/tests/log_writer.cpp, mode "threads") writes
N numbered lines (200,000) with the size control at 128 KB and 25 per cent; vesklog
--forward follows the log into an rsyslogd of its own on loopback ports
(apps/vesklog/tests/forward_collector.py), and the lines it wrote are counted as received
once, twice or more, or missing, together with the gap messages. The writer's lines per
second are shown beside, and the same writer alone, to see what following costs it.

BUILD_DIR is a native build tree (default build/native) with vesklog and vesklog_writer.
Every run has a directory of its own under BUILD_DIR/forward-table. Nothing of the
machine's own rsyslog is used. Takes a few minutes.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COLLECTOR = os.path.join(ROOT, "apps", "vesklog", "tests", "forward_collector.py")
LINE = re.compile(r"^<\d+>1 \S+ \S+ (\S+) \S+ \S+ (\[.*?\]|-) ?t(\d+) line (\d+)")


def collector(command, directory):
    out = subprocess.run([sys.executable, COLLECTOR, command, directory] +
                         (["--fresh"] if command == "start" else []),
                         check=True, capture_output=True, text=True).stdout.split()
    return (int(out[0]), int(out[1])) if command == "start" else None


def wait_for(path, text, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(path, "rb") as f:
                if text.encode() in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.01)
    return False


def wait_quiet(path, quiet, seconds):
    deadline = time.monotonic() + seconds
    size, changed = -1, time.monotonic()
    while time.monotonic() < deadline:
        now_size = os.path.getsize(path) if os.path.exists(path) else 0
        if now_size != size:
            size, changed = now_size, time.monotonic()
        elif time.monotonic() - changed >= quiet:
            return
        time.sleep(0.05)


def run(build, work, scheme, threads, rate, lines, forward=True):
    """One row: returns (once, twice+, missing, gaps, writer lines per second)."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    log, go = os.path.join(work, "load.log"), os.path.join(work, "go")
    received = os.path.join(work, "collector", "received.log")
    writer = subprocess.Popen([os.path.join(build, "apps/vesklog/tests/vesklog_writer"),
                               "threads", log, str(lines), str(threads), "128", str(rate), go])
    try:
        return measure(build, work, scheme, lines, forward, writer, log, go, received)
    finally:
        # A run that failed leaves no writer (nor collector) behind.
        if writer.poll() is None:
            writer.kill()
            writer.wait()
        collector("stop", os.path.join(work, "collector"))


def measure(build, work, scheme, lines, forward, writer, log, go, received):
    wait_for(log, "start", 30)
    forwarder = None
    if forward:
        tcp, relp = collector("start", os.path.join(work, "collector"))
        url = "%s://127.0.0.1:%d" % (scheme, relp if scheme == "relp" else tcp)
        forwarder = subprocess.Popen(
            [os.path.join(build, "apps/vesklog/vesklog"), "--forward", url, "--pid",
             str(writer.pid), "--stats", log],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if not wait_for(received, "start", 30):
            sys.exit("forward_table: nothing received at %s" % url)
    start = time.monotonic()
    with open(go, "w") as f:
        f.write("go")
    writer.wait()
    elapsed = time.monotonic() - start
    if not forward:
        return None, None, None, None, lines / elapsed
    forwarder.communicate(timeout=600)
    wait_quiet(received, 1.0, 60)
    counts = {}
    gaps = 0
    with open(received, errors="replace") as f:
        for text in f:
            if "[gap@32473" in text:
                gaps += 1
                continue
            m = LINE.match(text)
            if m:
                key = (int(m.group(3)), int(m.group(4)))
                counts[key] = counts.get(key, 0) + 1
    once = sum(1 for c in counts.values() if c == 1)
    twice = sum(1 for c in counts.values() if c > 1)
    return once, twice, lines - once - twice, gaps, lines / elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "native"))
    parser.add_argument("--lines", type=int, default=200000)
    parser.add_argument("--rows", default="tcp,relp")
    parser.add_argument("--markdown")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    base = os.path.join(args.build, "forward-table")
    table = ["| `vesklog --forward` | threads | lines a second | once | twice+ | missing | "
             "gap messages | writer lines/s (alone) |",
             "|---|---|---|---|---|---|---|---|"]
    alone = {}
    for threads in (1, 4):
        for rate in (5000, 0):
            alone[(threads, rate)] = run(args.build, os.path.join(base, "alone"), None,
                                         threads, rate, args.lines, forward=False)[4]
    for scheme in args.rows.split(","):
        for threads in (1, 4):
            for rate in (5000, 0):
                once, twice, missing, gaps, speed = run(
                    args.build, os.path.join(base, "%s-%d-%d" % (scheme, threads, rate)), scheme,
                    threads, rate, args.lines)
                row = "| %s:// | %d | %s | %s | %s | %s | %d | %s (%s) |" % (
                    scheme, threads, "5,000" if rate else "full speed", format(once, ","),
                    format(twice, ","), format(missing, ","), gaps,
                    format(int(speed), ","), format(int(alone[(threads, rate)]), ","))
                table.append(row)
                print(row, flush=True)
    text = "\n".join(table) + "\n"
    print()
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
