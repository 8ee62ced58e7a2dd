#!/bin/sh
# Runs a Windows program under wine for the tests of the Windows builds:
#     wine-run.sh [--win64] WINEPREFIX PROGRAM [ARGUMENTS...]
#     wine-run.sh [--win64] WINEPREFIX --init      (only creates the prefix)
# The wine prefix is private to the build tree and created on first use: a 32-bit prefix
# (WINEARCH=win32) for the 32-bit build, a 64-bit one (WINEARCH=win64) with --win64 for
# the 64-bit build. A prefix keeps the architecture it was created with, and wine refuses
# to use it under the other one, so each build tree has its own. The same `wine` runs
# both kinds of program: it hands a 64-bit one to Debian's wine64. Wine's own messages are
# silenced; the program's output and exit code are passed through unchanged.
#
# Test programs start in parallel, so the two steps that must happen once are made under
# a lock: creating the prefix, and starting the wine server with the session's services.
# The server is started apart from the caller's output pipes and kept 20 s past the last
# program, so that the programs of a run share it; a caller that waits for the pipes to
# close (CTest's test discovery does) then waits for the program alone.
set -eu

WINEARCH=win32
if [ "${1:-}" = --win64 ]; then
    WINEARCH=win64
    shift
fi
if [ $# -lt 2 ]; then
    echo "usage: $0 [--win64] WINEPREFIX PROGRAM [ARGUMENTS...] | $0 [--win64] WINEPREFIX --init" >&2
    exit 2
fi
WINEPREFIX=$1
shift

export WINEPREFIX
export WINEARCH
export WINEDEBUG=-all
# No Mono and no Gecko: the prefix is created without asking to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A fixed locale: the ANSI code page is 1252 and file names are UTF-8 on the Unix side,
# whatever the caller's environment says.
export LC_ALL=C.UTF-8
export LANG=C.UTF-8
# The tests open no windows; without a display wine never tries to reach one.
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/.vesk-ready" ]; then
        if ! wineboot -i >"$WINEPREFIX.boot.log" 2>&1 9>&-; then
            echo "error: creating the wine prefix $WINEPREFIX failed:" >&2
            cat "$WINEPREFIX.boot.log" >&2
            exit 1
        fi
        touch "$WINEPREFIX/.vesk-ready"
    fi
    if [ "$1" != --init ]; then
        # Exit status 0: a new server. Its first program starts the session's services,
        # which keep the standard handles they inherit: make that one a program of ours
        # with none. Neither the server nor the services may inherit the lock.
        if wineserver -p20 </dev/null >/dev/null 2>&1 9>&-; then
            wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
        fi
    fi
) 9>"$WINEPREFIX.lock"

[ "$1" = --init ] && exit 0
exec wine "$@"
