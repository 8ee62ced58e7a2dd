#!/usr/bin/env python3
"""The collector of the tests of vesklog --forward: an rsyslogd of its own on loopback ports.

    forward_collector.py start DIR [--owner PID] [--fresh]
                                    starts it (again, on the same ports; --fresh: with
                                    nothing received yet)
    forward_collector.py stop DIR   stops it by its pid, and waits for it

DIR holds everything it uses: the configuration (rsyslog.conf), the pid file, rsyslogd's
work directory, and what it received (received.log, one message a line in rsyslog's
RSYSLOG_SyslogProtocol23Format). The first start picks two free ports of 127.0.0.1, one for
imtcp and one for imrelp, and writes them with the pid to DIR/collector: "TCP RELP PID".
Later starts listen on the same ports, so that a collector stopped and started again is the
same URL. Nothing of the machine's own rsyslog is used: no /etc/rsyslog.conf, no /dev/log,
no kernel log.

With --owner, a watcher stops rsyslogd once process PID has ended, also when the test that
started it crashed.
"""

import os
import signal
import socket
import subprocess
import sys
import time

CONFIG = """\
global(workDirectory="{dir}/work" maxMessageSize="64k")
module(load="imtcp")
module(load="imrelp")
input(type="imtcp" port="{tcp}" address="127.0.0.1" ruleset="received")
input(type="imrelp" port="{relp}" address="127.0.0.1" ruleset="received")
ruleset(name="received") {{
    action(type="omfile" file="{dir}/received.log" template="RSYSLOG_SyslogProtocol23Format")
}}
"""

WAIT_SECONDS = 20


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_state(directory):
    try:
        with open(os.path.join(directory, "collector")) as f:
            tcp, relp, pid = f.read().split()
            return int(tcp), int(relp), int(pid)
    except (OSError, ValueError):
        return None


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A process that ended and was not waited for yet is a zombie: gone.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def watch(owner, pid):
    """Forks a watcher that ends rsyslogd (pid) once the owner has ended."""
    if os.fork() != 0:
        return
    os.setsid()
    if os.fork() != 0:
        os._exit(0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    while alive(pid):
        if not alive(owner):
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
            break
        time.sleep(0.5)
    os._exit(0)


def start(directory, owner, fresh):
    os.makedirs(os.path.join(directory, "work"), exist_ok=True)
    if fresh and os.path.exists(os.path.join(directory, "received.log")):
        os.unlink(os.path.join(directory, "received.log"))
    state = read_state(directory)
    if state and alive(state[2]):
        sys.exit("forward_collector: already running in %s (pid %d)" % (directory, state[2]))
    tcp, relp = (state[0], state[1]) if state else (free_port(), free_port())
    config = os.path.join(directory, "rsyslog.conf")
    with open(config, "w") as f:
        f.write(CONFIG.format(dir=directory, tcp=tcp, relp=relp))
    pid_file = os.path.join(directory, "rsyslogd.pid")
    if os.path.exists(pid_file):
        os.unlink(pid_file)
    output = open(os.path.join(directory, "rsyslogd.out"), "a")
    # In the foreground (-n), as a process of its own session, so that it outlives this
    # script and a terminal's signals do not reach it.
    process = subprocess.Popen(["rsyslogd", "-n", "-f", config, "-i", pid_file],
                               stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                               start_new_session=True)
    with open(os.path.join(directory, "collector"), "w") as f:
        f.write("%d %d %d\n" % (tcp, relp, process.pid))
    if owner:
        watch(owner, process.pid)
    deadline = time.monotonic() + WAIT_SECONDS
    while not (accepts(tcp) and accepts(relp)):
        if process.poll() is not None:
            sys.exit("forward_collector: rsyslogd ended with status %d, see %s/rsyslogd.out"
                     % (process.returncode, directory))
        if time.monotonic() > deadline:
            process.kill()
            sys.exit("forward_collector: rsyslogd does not listen on %d and %d" % (tcp, relp))
        time.sleep(0.02)
    print("%d %d %d" % (tcp, relp, process.pid))


def stop(directory):
    state = read_state(directory)
    if not state:
        return
    pid = state[2]
    if alive(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + WAIT_SECONDS
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        if alive(pid):
            os.kill(pid, signal.SIGKILL)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    directory = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "start":
        options = sys.argv[3:]
        owner = 0
        if "--owner" in options:
            owner = int(options[options.index("--owner") + 1])
        start(directory, owner, "--fresh" in options)
    else:
        stop(directory)


if __name__ == "__main__":
    main()
