#!/usr/bin/env python3
"""The lnav format of the VeskLib line (apps/vesklog/lnav/vesklib.json) as it is installed.

Usage: lnav_check.py BUILD_DIR WORK_DIR WRITER

Installs the build into a prefix of its own, has the library write a log (vesklog_writer
levels: a trimmed log, then a line at each level from loggers with and without prefixes,
one message with a line break), and reads it with lnav headless, with the installed
configuration directory (<prefix>/etc/lnav, where formats/vesklib/vesklib.json is) and a
home of its own. Checks the levels, that the timestamps are in order, the prefixes with
component and logger, the message with a line break as one entry, and the notices as
lines of their own. Prints the query and lnav's answer.
"""
import json
import os
import shutil
import subprocess
import sys

build_dir, work_dir, writer = sys.argv[1:4]
shutil.rmtree(work_dir, ignore_errors=True)
prefix = os.path.join(work_dir, "prefix")
subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], check=True,
               stdout=subprocess.DEVNULL)
config = os.path.join(prefix, "etc", "lnav")
installed = os.path.join(config, "formats", "vesklib", "vesklib.json")
if not os.path.isfile(installed):
    sys.exit(f"the lnav format is not installed: no {installed}")

log = os.path.join(work_dir, "levels.log")
subprocess.run([writer, "levels", log], check=True)

query = ("SELECT log_line, log_time, log_level, prefix, component, logger, log_body "
         "FROM vesklib_log ORDER BY log_line")
home = os.path.join(work_dir, "home")
os.makedirs(home)
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TERM="dumb")
command = ["lnav", "-I", config, "-n", "-c", ";" + query, "-c", ":write-json-to -", log]
answer = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
print("$ lnav -I <prefix>/etc/lnav -n -c ';" + query + "' -c ':write-json-to -' levels.log")
if answer.returncode != 0 or not answer.stdout.strip():
    sys.exit(f"lnav failed ({answer.returncode}): {answer.stderr}")
rows = json.loads(answer.stdout)
table = subprocess.run(["lnav", "-I", config, "-n", "-c", ";" + query, log], env=env,
                       capture_output=True, text=True, timeout=120).stdout
print(table)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


bodies = [row["log_body"].rstrip("\r") for row in rows]
# The notices: the first two lines, of their own, before the first message.
NOTICE_1 = "Automatic log file size control keeps log size below [4] KBytes"
check(len(rows) > 8, f"too few entries: {len(rows)}")
check(bodies[0] == NOTICE_1, f"the first line is not the first notice: {bodies[0]!r}")
check(bodies[1].startswith("Log info was reduced from [") and bodies[1].endswith("] KBytes"),
      f"the second line is not the second notice: {bodies[1]!r}")
check(all(row["log_level"] == "unknown" and row["prefix"] is None for row in rows[:2]),
      "the notices carry fields of a message")
check(not any("KBytes" in body for body in bodies[3:]), "a notice is part of a message")

# The last six messages: one at each level, in the order logged.
last = rows[-6:]
check([row["log_level"] for row in last] ==
      ["critical", "error", "warning", "info", "debug", "debug2"],
      f"levels: {[row['log_level'] for row in last]}")
check([row["prefix"] for row in last] ==
      ["Pump", "Motor - Axis1", None, "Pump", "Motor - Axis1", "Motor - Axis1"],
      f"prefixes: {[row['prefix'] for row in last]}")
check(last[1]["component"] == "Motor" and last[1]["logger"] == "Axis1",
      f"component and logger: {last[1]['component']!r} {last[1]['logger']!r}")
# The message with a line break: one entry, two lines of the file.
check(last[1]["log_body"].replace("\r", "") == "first part\nsecond part with timeout",
      f"the message with a line break: {last[1]['log_body']!r}")
check(last[2]["log_line"] == last[1]["log_line"] + 2, "the continuation line is an entry of its own")
check(not any(body.startswith("second part") for body in bodies),
      "the continuation line is an entry of its own")
# Timestamps in order, from the line's own time (the year is lnav's guess).
times = [row["log_time"] for row in rows[3:]]
check(times == sorted(times), "timestamps out of order")
check(all(len(t) == 23 and t[4] == "-" for t in times), f"timestamps: {times[:3]}")

if failures:
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    sys.exit(1)
print(f"lnav reads the log: {len(rows)} entries, levels, prefixes, the multi-line message "
      "and the notices as expected")
