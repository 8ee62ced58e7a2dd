#!/usr/bin/env bash
# Runs fuzz targets side by side for a given time each, from the committed seed corpus
# (fuzz/corpus/<target>/) and a working corpus in the build tree, where new inputs go.
# Usage: fuzz/run.sh BUILD_DIR SECONDS TARGET...
# Prints per target the executions, the executions per second and the coverage (libFuzzer's
# cov and ft). Fails when a target fails (a crash, a leak, a timeout, memory beyond the
# limit, a check of the harness); the input is kept in BUILD_DIR/fuzz-artifacts/<target>/
# and the target's output in BUILD_DIR/fuzz-<target>.log.
set -euo pipefail
build=$1
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")" && pwd)

pids=()
# Targets still running when this script ends (interrupted) are stopped with it.
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

for target in "$@"; do
    work="$build/fuzz-work/$target"
    artifacts="$build/fuzz-artifacts/$target/"
    mkdir -p "$work" "$artifacts"
    "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
        -rss_limit_mb=4096 -dict="$source_dir/${target%_fuzzer}.dict" \
        -artifact_prefix="$artifacts" "$work" "$source_dir/corpus/$target" \
        >"$build/fuzz-$target.log" 2>&1 &
    pids+=($!)
done

status=0
i=0
for target in "$@"; do
    log="$build/fuzz-$target.log"
    if wait "${pids[$i]}"; then
        done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
        ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
        printf '%-14s %4ss: %10s executions, %6s/s, cov: %s ft: %s\n' \
            "$target" "$seconds" "$execs" "$rate" "$cov" "$ft"
    else
        status=1
        echo "error: $target failed; its output ($log) ends:" >&2
        tail -n 60 "$log" >&2
        echo "error: the input is in $build/fuzz-artifacts/$target/" >&2
    fi
    i=$((i + 1))
done
pids=()
exit $status
