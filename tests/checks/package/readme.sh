# shellcheck shell=bash
# Sourced by the package checks: the commands and files of README.md as they are written.
# A block is the fenced code block that directly follows a line "<!-- check: NAME -->",
# so that the checks run the README's own text and the two cannot drift apart.

# readme_block README NAME: prints the block's lines; fails when there is no such block.
readme_block() {
    awk -v marker="<!-- check: $2 -->" '
        found == 0 && $0 == marker { found = 1; next }
        found == 1 && /^```/ { found = 2; next }
        found == 1 { exit 1 }
        found == 2 && /^```/ { done = 1; exit }
        found == 2 { print }
        END { if (!done) exit 1 }' "$1" || {
        echo "error: $1 has no block marked \"<!-- check: $2 -->\"" >&2
        return 1
    }
}

# readme_file README NAME DIR: writes the block NAME as the file DIR/NAME.
readme_file() {
    readme_block "$1" "$2" >"$3/$2"
}

# readme_run README NAME DIR OUT: runs the block NAME as a shell script in DIR, each command
# shown as it runs (on standard error), its standard output both shown and kept in OUT.
# Fails with the block's first failing command.
readme_run() {
    local script
    script=$(mktemp)
    readme_block "$1" "$2" >"$script" || { rm -f "$script"; return 1; }
    echo "== README block \"$2\", in $3:"
    sed 's/^/   | /' "$script"
    local status=0
    # pipefail (set by the checks) makes the pipe fail with the block.
    if ! (cd "$3" && bash -e -x "$script") | tee "$4"; then status=1; fi
    rm -f "$script"
    if [ $status -ne 0 ]; then
        echo "error: the README block \"$2\" failed" >&2
        return 1
    fi
}

# count_lines FILE PATTERN: the number of lines of FILE that match the extended regular
# expression PATTERN (carriage returns at line ends removed first).
count_lines() {
    tr -d '\r' <"$1" | grep -cE "$2" || true
}

# expect_count WHAT FILE PATTERN N: fails unless FILE has N lines that match PATTERN.
expect_count() {
    local n
    n=$(count_lines "$2" "$3")
    if [ "$n" -ne "$4" ]; then
        echo "error: $1: $n lines match '$3' in $2, expected $4:" >&2
        cat "$2" >&2
        return 1
    fi
    echo "ok: $1 ($4 lines)"
}

# The line a logger "[Pump]" writes for the message MESSAGE at level LEVEL, as a pattern.
line_pattern() {
    echo "^[A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}	$1	\[Pump\] $2\$"
}

fail() {
    echo "error: $*" >&2
    exit 1
}
