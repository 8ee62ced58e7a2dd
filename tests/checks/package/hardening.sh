#!/usr/bin/env bash
# The binaries are hardened as the build's flags make them: hardening-check (devscripts)
# passes on each, and says "yes" for the stack protector, FORTIFY, read-only relocations
# and immediate binding, and for the position independence of an executable.
#
#     hardening.sh BINARY...
#
# Control-flow protection (-fcf-protection) shows as the x86 feature note "IBT, SHSTK",
# which the linker gives a binary only when every object in it has the note. Where the
# C library's start files lack it (Debian 12's crti.o and crtn.o), no binary of this
# machine can show it: the check then asks hardening-check to leave it out and instead
# looks for the marks of the protected code itself, endbr64 at the functions' entries
# (at least 50: the library and vesklog have hundreds).
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 BINARY..." >&2; exit 2; }
fail() {
    echo "error: $*" >&2
    exit 1
}
command -v hardening-check >/dev/null || fail "hardening-check (Debian's devscripts) is not installed"

options=()
cet_by_code=0
if [ "$(uname -m)" = x86_64 ]; then
    crti=$(${CC:-gcc} -print-file-name=crti.o)
    if ! readelf -n "$crti" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
        echo "note: $crti has no control-flow note: the binaries cannot carry one;" \
            "their code is checked for endbr64 instead"
        options+=(--nocfprotection)
        cet_by_code=1
    fi
else
    options+=(--nocfprotection)
fi

for binary in "$@"; do
    [ -f "$binary" ] || fail "no binary $binary"
    if ! report=$(hardening-check "${options[@]}" "$binary"); then
        echo "$report" >&2
        fail "hardening-check fails on $binary"
    fi
    echo "$report"
    wanted=("Stack protected: yes" "Fortify Source functions: yes" "Read-only relocations: yes"
        "Immediate binding: yes")
    if ! readelf -h "$binary" | grep -q 'Type:.*DYN' || readelf -l "$binary" | grep -q 'INTERP'; then
        wanted+=("Position Independent Executable: yes")
    fi
    if [ "${#options[@]}" -eq 0 ]; then
        wanted+=("Control flow integrity: yes")
    fi
    for line in "${wanted[@]}"; do
        grep -qF " $line" <<<"$report" || fail "$binary: hardening-check does not say '$line'"
    done
    if [ $cet_by_code -eq 1 ]; then
        marks=$(objdump -d --no-show-raw-insn "$binary" | grep -c 'endbr64' || true)
        # The C start files bring a few of their own (2 in a binary built without the flag);
        # protected code has one at every function that may be called indirectly.
        [ "$marks" -ge 50 ] || fail "$binary: $marks endbr64 in its code: built without -fcf-protection"
        echo " Control-flow protection of the code: $marks endbr64"
    fi
done
echo "ok: hardened: $*"
